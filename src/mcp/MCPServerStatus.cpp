/*
 * Turns a server's state into a line of localized text; only the running state adds a value, its
 * tool count.
 */
#include "mcp/MCPServerStatus.h"

#include "foundation/Localization.h"

namespace vorlex {

QString MCPServerStatus::text() const
{
    const Localization& texts = Localization::shared();
    switch (kind) {
    case Case::running: return texts.format(QStringLiteral("mcp.status.running"), {qlonglong(toolCount)});
    case Case::failed: return texts.string(QStringLiteral("mcp.status.failed"));
    case Case::stopped: return texts.string(QStringLiteral("mcp.status.stopped"));
    case Case::starting: return texts.string(QStringLiteral("mcp.status.starting"));
    case Case::needsAuthorization: return texts.string(QStringLiteral("mcp.status.needsAuth"));
    case Case::needsClientID: return texts.string(QStringLiteral("mcp.status.needsClientID"));
    }
    // Reached only if kind holds a value outside the enumeration; without a default label,
    // compilers can warn about a case left out.
    return {};
}

} // namespace vorlex
