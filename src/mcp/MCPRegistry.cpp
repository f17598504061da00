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
#include "mcp/MCPSecrets.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace vorlex {
namespace {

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

QJsonArray jsonStrings(QStringList list)
{
    QJsonArray array;
    for (const QString& item : list)
        array.append(item);
    return array;
}

QJsonObject jsonTable(const QMap<QString, QString>& table)
{
    QJsonObject object;
    for (auto item = table.constBegin(); item != table.constEnd(); ++item)
        object.insert(item.key(), item.value());
    return object;
}

QStringList merged(QStringList list, const QStringList& more)
{
    for (const QString& item : more)
        if (!list.contains(item))
            list.append(item);
    list.sort();
    return list;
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
    bool table(const JSONValue& entry, const char* key, QMap<QString, QString>& out)
    {
        const JSONValue* member = entry.member(key);
        if (!member || member->isNull())
            return true;
        if (!member->isObject())
            return wrong(key, "an object of strings");
        for (const auto& [name, value] : *member->objectValue()) {
            if (!value.isString())
                return wrong(key, "an object of strings");
            out.insert(QString::fromStdString(name), value.toQString());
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
    if (!m_fileSecretsSettled)
        moveFileSecrets();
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
        if (!config.headerKeys.isEmpty())
            entry.insert(QStringLiteral("headerKeys"), jsonStrings(config.headerKeys));
        // Only what the user wrote here and the keyring would not take.
        if (!config.plainEnvironment.isEmpty())
            entry.insert(QStringLiteral("env"), jsonTable(config.plainEnvironment));
        if (!config.plainHeaders.isEmpty())
            entry.insert(QStringLiteral("headers"), jsonTable(config.plainHeaders));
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
                        && read.boolean(entry, "imported", config.imported)
                        && read.strings(entry, "headerKeys", config.headerKeys) && read.table(entry, "env", config.plainEnvironment)
                        && read.table(entry, "headers", config.plainHeaders);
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
    } catch (const AppError& error) {
        // There but unreadable: it is left alone, and so never written over.
        logError(QStringLiteral("MCP yapılandırması okunamadı: ") + error.message());
        m_savesRefused = true;
        setNotice(Localization::shared().format(QStringLiteral("mcp.notice.unreadable"), {m_filePath, error.message()}));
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
            setNotice(Localization::shared().format(QStringLiteral("mcp.notice.corrupt"), {m_filePath, failure}));
        } catch (const AppError& error) {
            logError(QStringLiteral("MCP yapılandırması kenara alınamadı: ") + error.message());
            m_savesRefused = true;
            setNotice(Localization::shared().format(QStringLiteral("mcp.notice.unreadable"), {m_filePath, failure}));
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
    m_fileSecretsSettled = std::none_of(m_servers.begin(), m_servers.end(), [](const MCPServerConfig& config) {
        return !config.plainEnvironment.isEmpty() || !config.plainHeaders.isEmpty();
    });
}

QCoro::Task<void> MCPRegistry::moveFileSecrets()
{
    QPointer<MCPRegistry> self(this);
    bool kept = false;
    bool moved = false;
    // A copy: the list may change while the keyring answers.
    const QList<MCPServerConfig> servers = m_servers;
    for (const MCPServerConfig& found : servers) {
        QList<std::pair<QString, QString>> items;
        QStringList environmentKeys;
        for (auto value = found.plainEnvironment.constBegin(); value != found.plainEnvironment.constEnd(); ++value) {
            // Its account could read as another server's: it stays where the user wrote it.
            if (!isPortableKey(value.key())) {
                logBadKey(found.name, value.key());
                continue;
            }
            environmentKeys.append(value.key());
            items.append({MCPSecrets::environmentAccount(found.name, value.key()), value.value()});
        }
        for (auto value = found.plainHeaders.constBegin(); value != found.plainHeaders.constEnd(); ++value)
            items.append({MCPSecrets::headerAccount(found.name, value.key()), value.value()});
        if (items.isEmpty())
            continue;
        const bool stored = co_await MCPSecrets::write(items);
        if (!self)
            co_return;
        MCPServerConfig* config = find(found.name);
        // Changed meanwhile: what the user set since then stands.
        if (!config || config->plainEnvironment != found.plainEnvironment || config->plainHeaders != found.plainHeaders)
            continue;
        if (!stored) {
            kept = true;
            continue;
        }
        config->environmentKeys = merged(config->environmentKeys, environmentKeys);
        config->headerKeys = merged(config->headerKeys, found.plainHeaders.keys());
        for (const QString& key : environmentKeys)
            config->plainEnvironment.remove(key);
        config->plainHeaders.clear();
        moved = true;
        logInfo(QStringLiteral("MCP yapılandırmasındaki gizli değerler anahtarlığa taşındı: ") + found.name);
    }
    if (moved) {
        Q_EMIT serversChanged();
        save();
    }
    if (kept) {
        logError(QStringLiteral("MCP yapılandırmasındaki gizli değerler anahtarlığa taşınamadı — dosyada kalıyorlar."));
        setNotice(Localization::shared().format(QStringLiteral("mcp.notice.secretsInFile"), {m_filePath}));
    }
    m_fileSecretsSettled = true;
}

void MCPRegistry::setNotice(QString text)
{
    m_notice = std::move(text);
    Q_EMIT noticeChanged();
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
    if (!isUsableServerName(name)) {
        const QString text = Localization::shared().format(QStringLiteral("mcp.error.serverName"), {name});
        setStatus(name, MCPServerStatus::failed(text));
        logError(QStringLiteral("MCP sunucusu bağlanamadı (") + name + QStringLiteral("): ") + text);
        co_return;
    }
    // An old token could still be read while a sign-out deletes it.
    while (m_signingOut.contains(name)) {
        OneShot<> deleted;
        m_signingOut[name].waiting.append(deleted);
        co_await deleted;
        if (!self)
            co_return;
    }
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
        const QList<MCPTool> tools = qualified(name, connection->tools());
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

QCoro::Task<void> MCPRegistry::connectAll(CancelToken token)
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
        if (!self || token.isCancelled())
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
    if (!isUsableServerName(config.name))
        throw MCPError(MCPError::Case::serverError, Localization::shared().format(QStringLiteral("mcp.error.serverName"), {config.name}));
    QStringList keys;
    QList<std::pair<QString, QString>> items;
    for (auto secret = secrets.constBegin(); secret != secrets.constEnd(); ++secret) {
        if (!isPortableKey(secret.key())) {
            logBadKey(config.name, secret.key());
            continue;
        }
        keys.append(secret.key());
        items.append({MCPSecrets::environmentAccount(config.name, secret.key()), secret.value()});
    }
    keys.sort();
    config.environmentKeys = keys;
    // The secrets table is the whole environment now.
    config.plainEnvironment.clear();
    if (!items.isEmpty()) {
        const bool isNew = !find(config.name);
        const bool stored = co_await MCPSecrets::write(items);
        if (!stored) {
            // Nothing of a server that was not there stays behind.
            if (isNew) {
                QStringList accounts;
                for (const auto& item : items)
                    accounts.append(item.first);
                forgetSecretsLater(accounts);
            }
            logError(QStringLiteral("MCP sunucusunun gizli değerleri anahtarlığa yazılamadı (") + config.name
                     + QStringLiteral(") — sunucu kaydedilmedi."));
            throw MCPError(MCPError::Case::serverError, Localization::shared().string(QStringLiteral("mcp.error.keyringWrite")));
        }
    }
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
        // The headers are set in the file only; an edit of the rest keeps them.
        if (config.headerKeys.isEmpty() && config.plainHeaders.isEmpty()) {
            config.headerKeys = existing->headerKeys;
            config.plainHeaders = existing->plainHeaders;
        }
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
            accounts.append(MCPSecrets::environmentAccount(name, key));
        for (const QString& key : config->headerKeys)
            accounts.append(MCPSecrets::headerAccount(name, key));
        if (remoteEndpoint(*config))
            accounts << MCPOAuth::tokenAccount(name) << MCPOAuth::clientAccount(name);
        if (!accounts.isEmpty())
            forgetSecretsLater(accounts);
    }
    m_servers.removeIf([&](const MCPServerConfig& c) { return c.name == name; });
    Q_EMIT serversChanged();
    save();
}

void MCPRegistry::signOut(const QString& name)
{
    disconnect(name);
    setStatus(name, MCPServerStatus::needsAuthorization());
    ++m_signingOut[name].running;
    QPointer<MCPRegistry> self(this);
    const QStringList accounts{MCPOAuth::tokenAccount(name), MCPOAuth::clientAccount(name)};
    BackgroundWork::start([self, name, accounts] {
        for (const QString& account : accounts)
            Keychain::remove(account);
        postTo(mainThreadContext(), [self, name] {
            if (self)
                self->signedOut(name);
        });
    });
}

void MCPRegistry::signedOut(const QString& name)
{
    SignOut& signOut = m_signingOut[name];
    if (--signOut.running > 0)
        return;
    const QList<OneShot<>> waiting = m_signingOut.take(name).waiting;
    for (OneShot<> shot : waiting)
        shot.resume();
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
    return !Keychain::read(MCPSecrets::environmentAccount(config.name, key)).value_or(QString()).isEmpty();
}

QList<std::pair<MCPServerConfig, MCPRegistry::Secrets>> MCPRegistry::parseImport(const QString& text, QStringList* skipped)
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
    const auto skip = [skipped](const QString& name) {
        if (skipped)
            skipped->append(name);
    };
    for (const auto& [key, entry] : *servers->objectValue()) {
        if (!entry.isObject()) {
            skip(QString::fromStdString(key));
            continue;
        }
        MCPServerConfig config;
        config.name = QString::fromStdString(key);
        bool badKey = false;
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
                        badKey = true;
                        continue;
                    }
                    secrets.insert(envKey, value.isString() ? value.toQString() : QString());
                }
        } else {
            skip(config.name);
            continue;
        }
        // Started without one of its variables, the server would fail in a way that names
        // nothing; the user is told instead.
        if (badKey) {
            skip(config.name);
            continue;
        }
        found.append({config, secrets});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first.name < b.first.name; });
    return found;
}

} // namespace vorlex
