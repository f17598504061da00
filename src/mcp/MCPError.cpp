/*
 * Composes the user's message for an MCP error when the error is constructed, so its language is
 * the one set at that moment.
 */
#include "mcp/MCPError.h"

#include "foundation/Localization.h"

namespace vorlex {
namespace {

QString describe(MCPError::Case kind, const QString& text)
{
    const auto filled = [&text](const char* key) {
        return Localization::shared().format(QString::fromLatin1(key), {text});
    };
    switch (kind) {
    case MCPError::Case::launchFailed: return filled("mcp.error.launchFailed");
    case MCPError::Case::timeout: return filled("mcp.error.timeout");
    case MCPError::Case::protocolError: return filled("mcp.error.protocol");
    // The text goes out without a template, so whoever throws serverError must supply a complete
    // message, as tooLarge() does.
    case MCPError::Case::serverError: return text;
    case MCPError::Case::needsAuthorization: return filled("mcp.error.needsAuth");
    case MCPError::Case::needsClientID: return filled("mcp.error.needsClientID");
    case MCPError::Case::notRunning: return Localization::shared().string(QStringLiteral("mcp.error.notRunning"));
    }
    // The switch has no default, which lets a compiler warn about a case left out; this line is
    // reached only by a value outside the enumeration.
    return text;
}

} // namespace

MCPError MCPError::tooLarge()
{
    return MCPError(Case::serverError, Localization::shared().format(QStringLiteral("mcp.error.tooLarge"), {QStringLiteral("64 MiB")}));
}

// The base class is initialized first, so describe() reads text before it is moved into m_text.
MCPError::MCPError(Case kind, QString text) : AppError(describe(kind, text)), m_case(kind), m_text(std::move(text)) {}

} // namespace vorlex
