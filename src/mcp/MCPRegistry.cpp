#include "mcp/MCPRegistry.h"

#include "foundation/AppError.h"
#include "foundation/AtomicFile.h"
#include "foundation/CorruptFile.h"
#include "foundation/Executor.h"
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SerialQueue.h"
#include "llm/BackgroundWork.h"
#include "mcp/MCPConnection.h"
#include "mcp/MCPError.h"
#include "mcp/MCPOAuth.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace vorlex {
namespace {

QString envAccount(const QString& server, const QString& key) { return QStringLiteral("mcp-env-") + server + QLatin1Char('-') + key; }

// Keyring writes block on D-Bus: off the main thread, in the order asked for.
void forgetSecretsLater(QStringList accounts)
{
    BackgroundWork::start([accounts] {
        for (const QString& account : accounts)
            Keychain::remove(account);
    });
}

// Not a coroutine, so the lambda is no temporary of a co_await expression.
QCoro::Task<bool> forgetSecret(const QString& account)
{
    return BackgroundWork::run([account](const CancelToken&) { return Keychain::remove(account); }, CancelToken());
}

QCoro::Task<bool> storeClientID(const QString& clientID, const QString& server)
{
    return BackgroundWork::run([clientID, server](const CancelToken&) { return MCPOAuth::setManualClientID(clientID, server); },
                               CancelToken());
}

QCoro::Task<bool> storeSecrets(QList<std::pair<QString, QString>> items)
{
    return BackgroundWork::run(
        [items](const CancelToken&) {
            bool stored = true;
            for (const auto& [account, value] : items)
                stored = Keychain::write(account, value) && stored;
            return stored;
        },
        CancelToken());
}

QJsonArray jsonStrings(QStringList list)
{
    QJsonArray array;
    for (const QString& item : list)
        array.append(item);
    return array;
}

// A member that must be of one type when present and not null.
struct StrictReader {
    QString& failure;
    QString where;

    bool wrong(const char* key, const char* type)
    {
        failure = where + QLatin1Char('.') + QString::fromLatin1(key) + QStringLiteral(": not ") + QString::fromLatin1(type);
        return false;
    }
    bool string(const JSONValue& entry, const char* key, QString& out)
    {
        const JSONValue* member = entry.member(key);
        if (!member || member->isNull())
            return true;
        if (!member->isString())
            return wrong(key, "a string");
        out = member->toQString();
        return true;
    }
    bool strings(const JSONValue& entry, const char* key, QStringList& out)
    {
        const JSONValue* member = entry.member(key);
        if (!member || member->isNull())
            return true;
        if (!member->isArray())
            return wrong(key, "an array of strings");
        for (const JSONValue& item : *member->arrayValue()) {
            if (!item.isString())
                return wrong(key, "an array of strings");
            out.append(item.toQString());
        }
        return true;
    }
    bool boolean(const JSONValue& entry, const char* key, bool& out)
    {
        const JSONValue* member = entry.member(key);
        if (!member || member->isNull())
            return true;
        if (!member->isBool())
            return wrong(key, "a boolean");
        out = *member->boolValue();
        return true;
    }
};

void logBadKey(const QString& server, const QString& key)
{
    logError(QStringLiteral("MCP ortam anahtarı geçersiz, atlandı (") + server + QStringLiteral("): ") + key);
}

} // namespace

MCPRegistry::MCPRegistry(QString filePath, std::shared_ptr<MCPTokenSource> tokens)
    : m_filePath(std::move(filePath)), m_tokens(std::move(tokens))
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    load();
}

MCPRegistry::~MCPRegistry()
{
    for (const std::shared_ptr<MCPConnection>& connection : std::as_const(m_connections))
        connection->transport().close();
}

MCPRegistry& MCPRegistry::shared()
{
    // Lives as long as the process; the application reaches it from every screen.
    static MCPRegistry* registry = new MCPRegistry(defaultFilePath(), MCPOAuth::shared());
    return *registry;
}

QString MCPRegistry::defaultFilePath() { return Paths::dataDir() + QStringLiteral("/mcp-servers.json"); }

MCPConnection* MCPRegistry::connection(const QString& name) const
{
    const auto found = m_connections.constFind(name);
    return found == m_connections.constEnd() ? nullptr : found->get();
}

bool MCPRegistry::isPortableKey(const QString& key)
{
    static const QRegularExpression portable(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return portable.match(key).hasMatch();
}

QByteArray MCPRegistry::encodeFile(const QList<MCPServerConfig>& servers)
{
    QJsonObject entries;
    for (const MCPServerConfig& config : servers) {
        QJsonObject entry;
        if (config.url)
            entry.insert(QStringLiteral("url"), *config.url);
        if (!config.command.isEmpty())
            entry.insert(QStringLiteral("command"), config.command);
        if (!config.arguments.isEmpty())
            entry.insert(QStringLiteral("args"), jsonStrings(config.arguments));
        if (!config.environmentKeys.isEmpty())
            entry.insert(QStringLiteral("envKeys"), jsonStrings(config.environmentKeys));
        entry.insert(QStringLiteral("enabled"), config.enabled);
        QStringList allowed(config.allowedTools.begin(), config.allowedTools.end());
        allowed.sort();
        entry.insert(QStringLiteral("allowedTools"), jsonStrings(allowed));
        entry.insert(QStringLiteral("didSeedTools"), config.didSeedTools);
        if (config.imported)
            entry.insert(QStringLiteral("imported"), true);
        // A later entry of the same name wins.
        entries.insert(config.name, entry);
    }
    // QJsonObject keeps its keys sorted, so the servers and their members come out in order.
    return QJsonDocument(QJsonObject{{QStringLiteral("mcpServers"), entries}}).toJson(QJsonDocument::Indented);
}

std::pair<std::optional<QList<MCPServerConfig>>, QString> MCPRegistry::decodeFile(const QByteArray& bytes)
{
    const JSONValue root = JSONValue::parse(bytes);
    if (!root.isObject())
        return {std::nullopt, QStringLiteral("not a JSON object")};
    const JSONValue* servers = root.member("mcpServers");
    if (!servers || !servers->isObject())
        return {std::nullopt, QStringLiteral("mcpServers: missing or not an object")};
    QList<MCPServerConfig> list;
    QString failure;
    for (const auto& [key, entry] : *servers->objectValue()) {
        MCPServerConfig config;
        config.name = QString::fromStdString(key);
        if (!entry.isObject())
            return {std::nullopt, config.name + QStringLiteral(": not an object")};
        StrictReader read{failure, config.name};
        QString url;
        QStringList allowed;
        const bool ok = read.string(entry, "url", url) && read.string(entry, "command", config.command)
                        && read.strings(entry, "args", config.arguments) && read.strings(entry, "envKeys", config.environmentKeys)
                        && read.boolean(entry, "enabled", config.enabled) && read.strings(entry, "allowedTools", allowed)
                        && read.boolean(entry, "didSeedTools", config.didSeedTools)
                        && read.boolean(entry, "imported", config.imported);
        if (!ok)
            return {std::nullopt, failure};
        if (const JSONValue* member = entry.member("url"); member && member->isString())
            config.url = url;
        config.allowedTools = QSet<QString>(allowed.begin(), allowed.end());
        list.append(config);
    }
    std::sort(list.begin(), list.end(), [](const MCPServerConfig& a, const MCPServerConfig& b) { return a.name < b.name; });
    return {list, {}};
}

void MCPRegistry::load()
{
    std::optional<QByteArray> bytes;
    try {
        bytes = AtomicFile::read(m_filePath);
    } catch (const AppError&) {
        // There but unreadable: it is left alone, and so never written over.
        m_savesRefused = true;
        return;
    }
    if (!bytes)
        return;
    auto [list, failure] = decodeFile(*bytes);
    if (!list) {
        logError(QStringLiteral("MCP yapılandırması okunamadı: ") + failure);
        // One wrong-typed member must not cost the whole list at the next save: the file is
        // kept aside, or, when it cannot be moved, never written over.
        try {
            moveCorruptFileAside(m_filePath);
        } catch (const AppError& error) {
            logError(QStringLiteral("MCP yapılandırması kenara alınamadı: ") + error.message());
            m_savesRefused = true;
        }
        return;
    }
    m_servers = std::move(*list);
    Q_EMIT serversChanged();
    for (const MCPServerConfig& config : std::as_const(m_servers))
        if (config.enabled)
            m_statuses.insert(config.name, MCPServerStatus::stopped());
    if (!m_statuses.isEmpty())
        Q_EMIT statusesChanged();
}

void MCPRegistry::save()
{
    if (m_savesRefused) {
        logError(QStringLiteral("MCP yapılandırması kaydedilemedi: ") + m_filePath
                 + QStringLiteral(" okunamayan bir dosyanın üstüne yazılmıyor."));
        return;
    }
    if (!m_io)
        m_io = std::make_unique<SerialQueue>(QStringLiteral("com.kestrova.vorlex.mcp.io"));
    m_io->post([path = m_filePath, servers = m_servers] {
        try {
            AtomicFile::write(path, encodeFile(servers));
        } catch (...) {
            logError(QStringLiteral("MCP yapılandırması kaydedilemedi: ") + errorDescription(std::current_exception()));
        }
    });
}

QCoro::Task<void> MCPRegistry::flush()
{
    if (m_io)
        co_await m_io->drain();
}

MCPServerConfig* MCPRegistry::find(const QString& name)
{
    const auto found = std::find_if(m_servers.begin(), m_servers.end(), [&](const MCPServerConfig& c) { return c.name == name; });
    return found == m_servers.end() ? nullptr : &*found;
}

const MCPServerConfig* MCPRegistry::find(const QString& name) const { return const_cast<MCPRegistry*>(this)->find(name); }

void MCPRegistry::setStatus(const QString& name, MCPServerStatus status)
{
    m_statuses.insert(name, std::move(status));
    Q_EMIT statusesChanged();
}

void MCPRegistry::setTools(const QString& name, std::optional<QList<MCPTool>> tools)
{
    if (tools)
        m_discoveredTools.insert(name, std::move(*tools));
    else if (!m_discoveredTools.remove(name))
        return;
    Q_EMIT discoveredToolsChanged();
}

void MCPRegistry::drop(const QString& name, const MCPServerStatus& status)
{
    if (std::shared_ptr<MCPConnection> connection = m_connections.take(name)) {
        connection->transport().close();
        connection->clearTools();
        // The transport may be calling back into us right now.
        postTo(mainThreadContext(), [connection] {});
    }
    setTools(name, std::nullopt);
    setStatus(name, status);
}

QCoro::Task<void> MCPRegistry::connect(MCPServerConfig config, bool interactive)
{
    QPointer<MCPRegistry> self(this);
    const QString name = config.name;
    if (const std::shared_ptr<MCPConnection> existing = m_connections.value(name)) {
        existing->transport().close();
        existing->clearTools();
    }
    setStatus(name, MCPServerStatus::starting());
    const auto connection = std::make_shared<MCPConnection>(config, interactive, m_tokens);
    m_connections.insert(name, connection);
    connection->transport().onClosed = [self, weak = std::weak_ptr<MCPConnection>(connection), name] {
        const std::shared_ptr<MCPConnection> closed = weak.lock();
        if (self && closed)
            self->connectionClosed(name, closed);
    };
    std::exception_ptr failure;
    try {
        co_await connection->start();
    } catch (...) {
        failure = std::current_exception();
    }
    // A connection replaced or dropped in the meantime changes nothing.
    if (!self || m_connections.value(name) != connection)
        co_return;
    if (!failure) {
        const QList<MCPTool> tools = connection->tools();
        setTools(name, tools);
        setStatus(name, MCPServerStatus::running(tools.size()));
        if (seedAllowList(name, tools) && interactive)
            offerPrompt(name, tools);
        logInfo(QStringLiteral("MCP sunucusu bağlandı: ") + name + QStringLiteral(" — ") + QString::number(tools.size())
                + QStringLiteral(" araç (") + connection->serverInfo().value_or(QStringLiteral("?")) + QLatin1Char(')'));
        co_return;
    }
    m_connections.remove(name);
    setTools(name, std::nullopt);
    try {
        std::rethrow_exception(failure);
    } catch (const MCPError& error) {
        if (error.kind() == MCPError::Case::needsAuthorization) {
            setStatus(name, MCPServerStatus::needsAuthorization());
            co_return;
        }
        if (error.kind() == MCPError::Case::needsClientID) {
            setStatus(name, MCPServerStatus::needsClientID());
            co_return;
        }
    } catch (...) {
    }
    const QString text = errorDescription(failure);
    setStatus(name, MCPServerStatus::failed(text));
    logError(QStringLiteral("MCP sunucusu bağlanamadı (") + name + QStringLiteral("): ") + text);
}

void MCPRegistry::connectionClosed(const QString& name, const std::shared_ptr<MCPConnection>& connection)
{
    if (m_connections.value(name) != connection || connection->transport().isOpen())
        return;
    logError(QStringLiteral("MCP sunucusu beklenmedik şekilde kapandı: ") + name + QStringLiteral(" — bağlantı düşürüldü."));
    drop(name, MCPServerStatus::failed(Localization::shared().string(QStringLiteral("mcp.error.notRunning"))));
}

QCoro::Task<void> MCPRegistry::connectAll()
{
    QPointer<MCPRegistry> self(this);
    for (const QString& name : m_connections.keys())
        if (const std::shared_ptr<MCPConnection> connection = m_connections.value(name); connection && !connection->transport().isOpen()) {
            logError(QStringLiteral("MCP sunucusu beklenmedik şekilde kapandı: ") + name + QStringLiteral(" — bağlantı düşürüldü."));
            drop(name, MCPServerStatus::failed(Localization::shared().string(QStringLiteral("mcp.error.notRunning"))));
        }
    // A copy: the list may change while a server starts.
    const QList<MCPServerConfig> servers = m_servers;
    for (const MCPServerConfig& config : servers) {
        if (!self)
            co_return;
        if (config.enabled && !m_connections.contains(config.name))
            co_await connect(config, false);
    }
    if (!self)
        co_return;
    for (const QString& name : m_connections.keys()) {
        const MCPServerConfig* config = find(name);
        if (!config || !config->enabled)
            drop(name, MCPServerStatus::stopped());
    }
}

QCoro::Task<void> MCPRegistry::setEnabled(const QString& name, bool enabled)
{
    MCPServerConfig* config = find(name);
    if (!config)
        co_return;
    config->enabled = enabled;
    if (enabled)
        config->imported = false;
    const MCPServerConfig stored = *config;
    Q_EMIT serversChanged();
    save();
    if (!enabled)
        disconnect(name);
    else
        co_await connect(stored, false);
}

void MCPRegistry::disconnect(const QString& name) { drop(name, MCPServerStatus::stopped()); }

QCoro::Task<void> MCPRegistry::addOrUpdate(MCPServerConfig config, Secrets secrets, bool interactive)
{
    QPointer<MCPRegistry> self(this);
    QStringList keys;
    QList<std::pair<QString, QString>> items;
    for (auto secret = secrets.constBegin(); secret != secrets.constEnd(); ++secret) {
        if (!isPortableKey(secret.key())) {
            logBadKey(config.name, secret.key());
            continue;
        }
        keys.append(secret.key());
        items.append({envAccount(config.name, secret.key()), secret.value()});
    }
    keys.sort();
    config.environmentKeys = keys;
    if (!items.isEmpty())
        co_await storeSecrets(items);
    if (!self)
        co_return;
    // Tokens were given for the old address; they go nowhere else.
    if (const MCPServerConfig* previous = find(config.name); previous && previous->url && previous->url != config.url) {
        co_await forgetSecret(MCPOAuth::tokenAccount(config.name));
        if (!self)
            co_return;
    }
    if (MCPServerConfig* existing = find(config.name)) {
        config.allowedTools = existing->allowedTools;
        config.didSeedTools = existing->didSeedTools;
        *existing = config;
    } else {
        m_servers.append(config);
    }
    Q_EMIT serversChanged();
    save();
    if (config.enabled)
        co_await connect(config, interactive);
}

void MCPRegistry::remove(const QString& name)
{
    disconnect(name);
    if (const MCPServerConfig* config = find(name)) {
        QStringList accounts;
        for (const QString& key : config->environmentKeys)
            accounts.append(envAccount(name, key));
        if (remoteEndpoint(*config))
            accounts << MCPOAuth::tokenAccount(name) << MCPOAuth::clientAccount(name);
        if (!accounts.isEmpty())
            forgetSecretsLater(accounts);
    }
    m_servers.removeIf([&](const MCPServerConfig& c) { return c.name == name; });
    Q_EMIT serversChanged();
    save();
}

QCoro::Task<void> MCPRegistry::useClientID(const QString& clientID, const QString& server)
{
    QPointer<MCPRegistry> self(this);
    const bool stored = co_await storeClientID(clientID, server);
    if (!self)
        co_return;
    if (!stored) {
        setStatus(server, MCPServerStatus::failed(Localization::shared().string(QStringLiteral("mcp.error.keyringWrite"))));
        co_return;
    }
    if (const MCPServerConfig* config = find(server))
        co_await connect(*config, true);
}

bool MCPRegistry::hasStoredSecret(const QString& key, const MCPServerConfig& config) const
{
    return !Keychain::read(envAccount(config.name, key)).value_or(QString()).isEmpty();
}

QList<std::pair<MCPServerConfig, MCPRegistry::Secrets>> MCPRegistry::parseImport(const QString& text)
{
    const JSONValue root = JSONValue::parse(text);
    const JSONValue* servers = nullptr;
    if (const JSONValue* nested = root.member("mcpServers"); nested && nested->isObject())
        servers = nested;
    else if (root.isObject())
        servers = &root;
    QList<std::pair<MCPServerConfig, Secrets>> found;
    if (!servers)
        return found;
    for (const auto& [key, entry] : *servers->objectValue()) {
        if (!entry.isObject())
            continue;
        MCPServerConfig config;
        config.name = QString::fromStdString(key);
        Secrets secrets;
        const JSONValue* url = entry.member("url");
        const JSONValue* command = entry.member("command");
        if (url && url->isString() && !url->toQString().isEmpty()) {
            config.url = url->toQString();
        } else if (command && command->isString() && !command->toQString().isEmpty()) {
            config.command = command->toQString();
            if (const JSONValue* args = entry.member("args"); args && args->isArray())
                for (const JSONValue& item : *args->arrayValue())
                    if (item.isString())
                        config.arguments.append(item.toQString());
            if (const JSONValue* env = entry.member("env"); env && env->isObject())
                for (const auto& [name, value] : *env->objectValue()) {
                    const QString envKey = QString::fromStdString(name);
                    if (!isPortableKey(envKey)) {
                        logBadKey(config.name, envKey);
                        continue;
                    }
                    secrets.insert(envKey, value.isString() ? value.toQString() : QString());
                }
        } else {
            continue;
        }
        found.append({config, secrets});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first.name < b.first.name; });
    return found;
}

} // namespace vorlex
