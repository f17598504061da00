#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace vorlex {

// Where the values of a server's environment variables and HTTP headers live in the keyring,
// and the blocking keyring calls run off the main thread, each resuming the caller on its own.
class MCPSecrets {
public:
    // "mcp-env-" + server + "-" + key; keys are portable names, so no account reads as another
    // server's.
    static QString environmentAccount(const QString& server, const QString& key);
    // "mcp-header-" + server + ":" + header; a header name holds no ":", so the last one
    // separates them.
    static QString headerAccount(const QString& server, const QString& header);

    // The stored values, in the order asked for; nothing where an account has none.
    static QCoro::Task<std::vector<std::optional<QString>>> read(QStringList accounts);
    // (account, value) pairs, an empty value deleting; true when the keyring took every one.
    static QCoro::Task<bool> write(QList<std::pair<QString, QString>> items);
};

} // namespace vorlex
