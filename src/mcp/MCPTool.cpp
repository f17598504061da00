/*
 * Builds the tool names the agent sees from a server's name and a tool's own, within the allowed
 * characters and length.
 */
#include "mcp/MCPTool.h"

#include "foundation/Graphemes.h"

#include <QtCore/QCryptographicHash>

namespace vorlex {

QString MCPTool::sanitizeNamePart(const QString& text)
{
    QString sanitized;
    sanitized.reserve(text.size());
    for (const QString& character : Graphemes::split(text)) {
        // A character of more than one code unit becomes a null QChar, which is not kept, so it
        // yields one "_" and not several.
        const QChar c = character.size() == 1 ? character.front() : QChar();
        const bool kept = c.unicode() < 128
                          && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                              || c == u'_' || c == u'-');
        sanitized += kept ? c : QChar(u'_');
    }
    return sanitized;
}

QString MCPTool::shortHash(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(6));
}

QString MCPTool::qualifiedNameFor(const QString& serverName, const QString& toolName)
{
    // Sanitized, every character is one ASCII code unit.
    const QString name = sanitizeNamePart(serverName.toLower()) + QStringLiteral("__") + sanitizeNamePart(toolName);
    if (name.size() <= nameLimit)
        return name;
    const QString hash = shortHash(name);
    // 57 characters, "_" and 6 digits make 64. The hash covers the whole name, so long names that
    // share their first 57 characters still end differently, barring a collision.
    return name.left(nameLimit - hash.size() - 1) + QLatin1Char('_') + hash;
}

} // namespace vorlex
