#pragma once

#include "outcome/ToolOutcome.h"
#include "foundation/JSONValue.h"
#include "llm/ToolDefinition.h"
#include "mcp/MCPConnectionPrompt.h"
#include "mcp/MCPServerConfig.h"
#include "mcp/MCPServerStatus.h"
#include "mcp/MCPTool.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorlex {

class MCPConnection;
class MCPTokenSource;
class SerialQueue;

// The one owner of the user's MCP servers: their list in "mcp-servers.json", a connection per
// enabled server, each server's status and tools for the screens, and the agent's side of it
// (the allowed tools as tool definitions, calls routed with their arguments cleaned, the
// allow-list seeded with the read-only tools on a first connection). After every wait it acts
// only for the connection still current under a name, so a newer connect wins over an older
// one that ends later. Secrets never enter the file: environment values, tokens and client
// registrations live in the keyring. Main thread only; the file is written on its own queue.
class MCPRegistry : public QObject {
    Q_OBJECT
public:
    using Secrets = QMap<QString, QString>;

    // Loads path (see the file rules in load()); tokens is what HTTP servers sign in with.
    MCPRegistry(QString filePath, std::shared_ptr<MCPTokenSource> tokens);
    ~MCPRegistry() override;

    // The registry of $XDG_DATA_HOME/Vorlex/mcp-servers.json, signing in through MCPOAuth.
    static MCPRegistry& shared();
    static QString defaultFilePath();

    const QList<MCPServerConfig>& servers() const { return m_servers; }
    const QMap<QString, MCPServerStatus>& statuses() const { return m_statuses; }
    const QMap<QString, QList<MCPTool>>& discoveredTools() const { return m_discoveredTools; }
    int count() const { return int(m_servers.size()); }
    // The live connection of a server, when it has one.
    MCPConnection* connection(const QString& name) const;
    // The file could not be read or moved aside, so nothing is written over it.
    bool savesRefused() const { return m_savesRefused; }

    // Called when an interactive first connection left some tools switched off.
    std::function<void(const MCPConnectionPrompt&)> onConnected;

    // Drops dead connections, connects every enabled server without one (one after another,
    // without asking the user) and closes those of removed or disabled servers.
    QCoro::Task<void> connectAll();
    // One attempt; never fails, the outcome is in statuses().
    QCoro::Task<void> connect(MCPServerConfig config, bool interactive);
    QCoro::Task<void> setEnabled(const QString& name, bool enabled);
    void disconnect(const QString& name);
    // Stores the secrets (portable keys only), inserts or replaces the entry (keeping its
    // allow-list and seed flag), saves, and connects when enabled.
    QCoro::Task<void> addOrUpdate(MCPServerConfig config, Secrets secrets, bool interactive);
    // Disconnects, deletes the server's keyring items and its entry, saves.
    void remove(const QString& name);
    QCoro::Task<void> useClientID(const QString& clientID, const QString& server);
    bool hasStoredSecret(const QString& key, const MCPServerConfig& config) const;
    // A pasted configuration ({"mcpServers": {...}} or the servers object itself), by name.
    static QList<std::pair<MCPServerConfig, Secrets>> parseImport(const QString& text);
    void save();
    // Completes once every save asked for so far is on disk.
    QCoro::Task<void> flush();

    // The agent's side.
    // The allowed tools of the running servers as function tools named "<server>__<tool>",
    // sorted by name, for the agent to append to its own.
    std::vector<ToolDefinition> agentToolDefinitions() const;
    std::optional<std::pair<MCPServerConfig, MCPTool>> toolNamed(const QString& qualifiedName) const;
    // Never fails: every problem is a failure outcome the model reads.
    QCoro::Task<ToolOutcome> callTool(const QString& qualifiedName, JSONValue arguments);
    void setTool(const QString& tool, const QString& server, bool allowed);
    // All discovered tools, or only the read-only ones.
    void allowTools(const QString& server, bool all);
    // The read-only tools, on a server's first successful connection; true when it seeded.
    bool seedAllowList(const QString& server, const QList<MCPTool>& tools);
    void offerPrompt(const QString& server, const QList<MCPTool>& tools);

    // Drops the members the schema does not list, enum values outside their enum and
    // placeholder strings, never a required member. The notes say what went.
    static std::pair<JSONValue, QStringList> pruneArguments(const JSONValue& arguments, const JSONValue& schema);
    static bool isPlaceholderValue(const QString& text);
    static QString outcomeSummary(const ToolOutcome& outcome);
    // [A-Za-z_][A-Za-z0-9_]*: the names whose keyring account cannot be read as another
    // server's ("mcp-env-" + server + "-" + key).
    static bool isPortableKey(const QString& key);

    // The file's text for a list: indented, keys sorted, secrets never.
    static QByteArray encodeFile(const QList<MCPServerConfig>& servers);
    // The list a file holds, or the reason it cannot be read as one.
    static std::pair<std::optional<QList<MCPServerConfig>>, QString> decodeFile(const QByteArray& bytes);

Q_SIGNALS:
    void serversChanged();
    void statusesChanged();
    void discoveredToolsChanged();

private:
    void load();
    void setStatus(const QString& name, MCPServerStatus status);
    void setTools(const QString& name, std::optional<QList<MCPTool>> tools);
    MCPServerConfig* find(const QString& name);
    const MCPServerConfig* find(const QString& name) const;
    void connectionClosed(const QString& name, const std::shared_ptr<MCPConnection>& connection);
    // Closes and forgets a connection; it is destroyed later, never inside its own callback.
    void drop(const QString& name, const MCPServerStatus& status);

    QString m_filePath;
    std::shared_ptr<MCPTokenSource> m_tokens;
    QList<MCPServerConfig> m_servers;
    QMap<QString, MCPServerStatus> m_statuses;
    QMap<QString, QList<MCPTool>> m_discoveredTools;
    QMap<QString, std::shared_ptr<MCPConnection>> m_connections;
    QSet<QString> m_schemaLogged;
    bool m_savesRefused = false;
    std::unique_ptr<SerialQueue> m_io;
};

} // namespace vorlex
