/*
 * Turns a constant table of remote servers into catalogue entries. catalog() copies the literals
 * of each row, looks up its description in the current language, and fills the OAuth fields for
 * the one row that needs them. Both the texts and the client id setting are read during the call,
 * so a list built earlier does not follow later changes.
 */
#include "mcp/MCPCatalogEntry.h"

#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"

namespace vorlex {
namespace {

// Holds only pointers to literals, which lets the table be constexpr; the OAuth fields are absent
// here and are set in catalog().
struct Row {
    const char* name;
    const char* displayName;
    const char* url;
    const char* symbol;
};

// The providers' public MCP endpoints, each over https.
constexpr Row kRows[] = {
    {"notion", "Notion", "https://mcp.notion.com/mcp", "doc.text"},
    {"linear", "Linear", "https://mcp.linear.app/mcp", "checklist"},
    {"github", "GitHub", "https://api.githubcopilot.com/mcp/", "chevron.left.forwardslash.chevron.right"},
    {"slack", "Slack", "https://mcp.slack.com/mcp", "bubble.left.and.bubble.right"},
    {"atlassian", "Jira & Confluence", "https://mcp.atlassian.com/v1/mcp", "square.stack.3d.up"},
    {"asana", "Asana", "https://mcp.asana.com/sse", "list.bullet.clipboard"},
    {"sentry", "Sentry", "https://mcp.sentry.dev/mcp", "exclamationmark.triangle"},
    {"stripe", "Stripe", "https://mcp.stripe.com", "creditcard"},
    {"intercom", "Intercom", "https://mcp.intercom.com/mcp", "person.2.wave.2"},
    {"canva", "Canva", "https://mcp.canva.com/mcp", "paintbrush"},
    {"cloudflare", "Cloudflare", "https://bindings.mcp.cloudflare.com/mcp", "cloud"},
    {"paypal", "PayPal", "https://mcp.paypal.com/mcp", "dollarsign.circle"},
};

constexpr const char* kSlackScope = "channels:read,channels:history,groups:read,groups:history,im:read,im:history,"
                                    "mpim:read,mpim:history,users:read,search:read.public,chat:write";

} // namespace

QList<MCPCatalogEntry> MCPCatalogEntry::catalog()
{
    const Localization& texts = Localization::shared();
    QList<MCPCatalogEntry> entries;
    for (const Row& row : kRows) {
        MCPCatalogEntry entry;
        entry.name = QString::fromLatin1(row.name);
        entry.displayName = QString::fromUtf8(row.displayName);
        entry.url = QString::fromLatin1(row.url);
        entry.symbol = QString::fromLatin1(row.symbol);
        // The key follows from the name: "notion" reads "mcp.catalog.notion". Renaming a row
        // therefore also needs a text under the new key.
        entry.detail = texts.string(QStringLiteral("mcp.catalog.") + entry.name);
        if (entry.name == QLatin1String("slack")) {
            // Trimming makes a setting of spaces alone count as empty, so clientID then stays
            // unset instead of holding a blank id.
            const QString clientID =
                AppSettings::shared().defaults().string(QStringLiteral("mcpSlackClientID")).value_or(QString()).trimmed();
            if (!clientID.isEmpty())
                entry.clientID = clientID;
            // Scope and redirect address are set even when no client id is configured.
            entry.scope = QString::fromLatin1(kSlackScope);
            entry.redirectURI = QStringLiteral("vorlex://oauth/callback");
        }
        entries.append(entry);
    }
    return entries;
}

} // namespace vorlex
