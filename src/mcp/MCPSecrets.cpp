/*
 * Builds keyring account names and runs each batch of keyring reads or writes as one background
 * job, so a caller awaits a single result per batch.
 */
#include "mcp/MCPSecrets.h"

#include "foundation/Keychain.h"
#include "llm/BackgroundWork.h"

namespace vorlex {

QString MCPSecrets::environmentAccount(const QString& server, const QString& key)
{
    return QStringLiteral("mcp-env-") + server + QLatin1Char('-') + key;
}

QString MCPSecrets::headerAccount(const QString& server, const QString& header)
{
    // Header names may hold "-", so ":" separates here: server "a" with "X-Key" gives
    // "mcp-header-a:X-Key".
    return QStringLiteral("mcp-header-") + server + QLatin1Char(':') + header;
}

// Not coroutines, so the lambdas are no temporaries of a co_await expression (which g++ 12
// destroys twice).
QCoro::Task<std::vector<std::optional<QString>>> MCPSecrets::read(QStringList accounts)
{
    // The lambda owns a copy of the list, since the parameter is gone once this function has
    // returned the task.
    return BackgroundWork::run(
        [accounts](const CancelToken&) {
            std::vector<std::optional<QString>> found;
            for (const QString& account : accounts)
                found.push_back(Keychain::read(account));
            return found;
        },
        CancelToken());
}

QCoro::Task<bool> MCPSecrets::write(QList<std::pair<QString, QString>> items)
{
    return BackgroundWork::run(
        [items](const CancelToken&) {
            bool stored = true;
            // The write stands before "&& stored", so one failure does not skip later items: true,
            // false, true still attempts all three and yields false.
            for (const auto& [account, value] : items)
                stored = Keychain::write(account, value) && stored;
            return stored;
        },
        CancelToken());
}

} // namespace vorlex
