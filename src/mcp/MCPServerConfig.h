#pragma once

#include "foundation/JSONValue.h"

#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

namespace vorlex {

// One configured MCP server: remote when it has a url (Streamable HTTP), else a local command
// spoken to over its standard input and output.
struct MCPServerConfig {
    // Unique in the registry: the server's identity.
    QString name;
    std::optional<QString> url;
    QString command;
    QStringList arguments;
    // Environment variables whose values live in the Keychain ("mcp-env-" + name + "-" + key).
    QStringList environmentKeys;
    // HTTP headers a remote server is sent, their values in the Keychain (MCPSecrets).
    QStringList headerKeys;
    // Values written into the server file by hand that the keyring could not take: they stay
    // in the file as they stand, and are used like the stored ones.
    QMap<QString, QString> plainEnvironment;
    QMap<QString, QString> plainHeaders;
    bool enabled = true;
    // Server-side tool names the agent may call.
    QSet<QString> allowedTools;
    // The allow-list was seeded on a first successful connect.
    bool didSeedTools = false;
    // Came in with a data import, off: the user has not turned it on since.
    bool imported = false;

    bool operator==(const MCPServerConfig&) const = default;

    // The line under the server's name: the url's host (its whole text when it has none), or
    // for a local server or an unparsable url the command and its arguments joined by blanks.
    QString summary() const;

    // An object keyed by the field names, "url" and "headerKeys" only when present,
    // "allowedTools" an array (sorted, so the same set always reads the same); the plain
    // values never.
    JSONValue toJSON() const;
    // "url" and "headerKeys" may be missing; every other key is required and of its type, else
    // nothing.
    static std::optional<MCPServerConfig> fromJSON(const JSONValue& value);
};

// The url when it is present and parses as a URL with a scheme: what makes a server remote.
std::optional<QUrl> remoteEndpoint(const MCPServerConfig& config);

} // namespace vorlex
