#include "mcp/MCPTool.h"

#include "foundation/Graphemes.h"

namespace vorlex {

QString MCPTool::sanitizeNamePart(const QString& text)
{
    QString sanitized;
    sanitized.reserve(text.size());
    for (const QString& character : Graphemes::split(text)) {
        const QChar c = character.size() == 1 ? character.front() : QChar();
        const bool kept = c.unicode() < 128
                          && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                              || c == u'_' || c == u'-');
        sanitized += kept ? c : QChar(u'_');
    }
    return sanitized;
}

QString MCPTool::qualifiedNameFor(const QString& serverName, const QString& toolName)
{
    return sanitizeNamePart(serverName.toLower()) + QStringLiteral("__") + sanitizeNamePart(toolName);
}

} // namespace vorlex
