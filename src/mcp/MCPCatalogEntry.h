#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace vorlex {

// One ready-made remote server that the connections screen offers.
struct MCPCatalogEntry {
    // The name the server is added under; rows are looked up by it, exactly.
    QString name;
    QString displayName;
    // The provider's hosted endpoint (Streamable HTTP, https).
    QString url;
    // The symbol shown beside the row.
    QString symbol;
    // The row's text ("mcp.catalog." + name) in the interface language of the moment.
    QString detail;
    // A client id registered for this program: sign-in uses it instead of registering one.
    std::optional<QString> clientID;
    // The OAuth scopes to ask for, comma-separated as the provider expects.
    std::optional<QString> scope;
    // The redirect address registered with clientID.
    std::optional<QString> redirectURI;

    bool operator==(const MCPCatalogEntry&) const = default;

    // The twelve rows in display order, built anew on each call. Slack's client id is the
    // setting "mcpSlackClientID"; while it is empty the row carries no client id.
    static QList<MCPCatalogEntry> catalog();
};

} // namespace vorlex
