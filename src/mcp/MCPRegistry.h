#pragma once

#include "outcome/ToolOutcome.h"
#include "foundation/CancelToken.h"
#include "foundation/JSONValue.h"
#include "foundation/OneShot.h"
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
// one that ends later. The registry never writes a secret into the file: environment values,
// header values, tokens and client registrations live in the keyring (values the user wrote
// into the file by hand stay there only while the keyring cannot take them). Main thread only; the file is written on its own queue.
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
    // What the user is told about the stored list on the connections page: the file could not
    // be read or decoded, or the secrets written into it by hand stay there. Empty when all is
    // well; set at load, once.
    const QString& notice() const { return m_notice; }

    // Called when an interactive first connection left some tools switched off.
    std::function<void(const MCPConnectionPrompt&)> onConnected;

    // Drops dead connections, connects every enabled server without one (one after another,
    // without asking the user) and closes those of removed or disabled servers. A cancelled
    // token starts no further server.
    QCoro::Task<void> connectAll(CancelToken token = {});
    // One attempt; never fails, the outcome is in statuses().
    QCoro::Task<void> connect(MCPServerConfig config, bool interactive);
    QCoro::Task<void> setEnabled(const QString& name, bool enabled);
    void disconnect(const QString& name);
    // Stores the secrets (portable keys only), inserts or replaces the entry (keeping its
    // allow-list, seed flag and headers), saves, and connects when enabled. Fails with
    // MCPError serverError, storing nothing, for a name isUsableServerName() refuses or when
    // the keyring does not take the secrets.
    QCoro::Task<void> addOrUpdate(MCPServerConfig config, Secrets secrets, bool interactive);
    // Disconnects, deletes the server's keyring items and its entry, saves.
    void remove(const QString& name);
    // Forgets a remote server's sign-in: disconnects it, says at once that it needs one, and
    // deletes its tokens and client registration off the main thread; a connect of that
    // server waits until they are gone, so it cannot sign in with the old token.
    void signOut(const QString& name);
    QCoro::Task<void> useClientID(const QString& clientID, const QString& server);
    bool hasStoredSecret(const QString& key, const MCPServerConfig& config) const;
    // A pasted configuration ({"mcpServers": {...}} or the servers object itself), by name.
    // Members that give no server (not an object, neither url nor command, an environment key
    // that is not portable) go into skipped, in the text's order.
    static QList<std::pair<MCPServerConfig, Secrets>> parseImport(const QString& text, QStringList* skipped = nullptr);
    void save();
    // Completes once every save asked for so far is on disk.
    QCoro::Task<void> flush();

    // The values written into the file by hand have gone to the keyring, or stay in the file
    // since it did not take them; true at once when there were none.
    bool fileSecretsSettled() const { return m_fileSecretsSettled; }

    // The agent's side.
    // The allowed tools of the running servers as function tools named "<prefix>__<tool>",
    // sorted by name, for the agent to append to its own; a name two tools share is offered
    // for neither.
    std::vector<ToolDefinition> agentToolDefinitions() const;
    // The server's part of its tools' names: its name in lower case, sanitized; a server whose
    // part an earlier one in the list already has gets a short hash of its own name added.
    QString toolPrefix(const QString& server) const;
    // Refused: a name whose tool prefix is empty, holds "__" or ends in "_", since a qualified
    // name could then read as another server's.
    static bool isUsableServerName(const QString& name);
    std::optional<std::pair<MCPServerConfig, MCPTool>> toolNamed(const QString& qualifiedName) const;
    // Never fails: every problem is a failure outcome the model reads.
    QCoro::Task<ToolOutcome> callTool(const QString& qualifiedName, JSONValue arguments);
    void setTool(const QString& tool, const QString& server, bool allowed);
    // All discovered tools, or only the read-only ones; a server without discovered tools
    // keeps its list, since an empty one would switch every tool off.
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

    // The file's text for a list: indented, keys sorted, no secret but those written by hand.
    static QByteArray encodeFile(const QList<MCPServerConfig>& servers);
    // The list a file holds, or the reason it cannot be read as one.
    static std::pair<std::optional<QList<MCPServerConfig>>, QString> decodeFile(const QByteArray& bytes);

Q_SIGNALS:
    void serversChanged();
    void statusesChanged();
    void discoveredToolsChanged();
    void noticeChanged();

private:
    void load();
    // Once after the load: where the keyring takes the values written into the file by hand,
    // they move there and the file keeps their names; where it does not, they stay and
    // notice() says so.
    QCoro::Task<void> moveFileSecrets();
    void setStatus(const QString& name, MCPServerStatus status);
    void setNotice(QString text);
    // The tools as the agent names them: this server's prefix before each.
    QList<MCPTool> qualified(const QString& server, QList<MCPTool> tools) const;
    void setTools(const QString& name, std::optional<QList<MCPTool>> tools);
    MCPServerConfig* find(const QString& name);
    const MCPServerConfig* find(const QString& name) const;
    void connectionClosed(const QString& name, const std::shared_ptr<MCPConnection>& connection);
    // Closes and forgets a connection; it is destroyed later, never inside its own callback.
    void drop(const QString& name, const MCPServerStatus& status);
    void signedOut(const QString& name);

    QString m_filePath;
    std::shared_ptr<MCPTokenSource> m_tokens;
    QList<MCPServerConfig> m_servers;
    QMap<QString, MCPServerStatus> m_statuses;
    QMap<QString, QList<MCPTool>> m_discoveredTools;
    QMap<QString, std::shared_ptr<MCPConnection>> m_connections;
    // The sign-outs whose keyring deletions still run, by server, and the connects waiting
    // for them.
    struct SignOut {
        int running = 0;
        QList<OneShot<>> waiting;
    };
    QMap<QString, SignOut> m_signingOut;
    QSet<QString> m_schemaLogged;
    bool m_savesRefused = false;
    QString m_notice;
    bool m_fileSecretsSettled = true;
    std::unique_ptr<SerialQueue> m_io;
};

} // namespace vorlex
