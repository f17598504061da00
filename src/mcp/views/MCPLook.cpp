/*
 * Works out the colours and shortened texts that the connection views show, from arguments alone
 * and without stored state. The pill functions apply their rules in the same order, so label and
 * capsule agree on which state wins. Opacity goes through withAlpha throughout, which lets a
 * caller fade a colour that is already translucent.
 */
#include "mcp/views/MCPLook.h"

#include "mcp/MCPOAuth.h"
#include "mcp/MCPServerStatus.h"
#include "platform/quick/Typography.h"

#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>

namespace vorlex {

namespace {

// Multiplies the alpha instead of replacing it: white at 0.25 faded by 0.5 ends at 0.125.
QColor withAlpha(QColor colour, qreal opacity)
{
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

// Alpha is part of the comparison, so a translucent white counts as an ordinary tint.
bool isWhite(const QColor& tint) { return tint.rgba() == QColor(Qt::white).rgba(); }

constexpr int closedListLimit = 8;

} // namespace

QColor MCPLook::pillLabel(const QColor& tint, bool prominent, bool disabled, bool hovering)
{
    // Tested before prominent, so a disabled prominent pill loses its tint along with its
    // emphasis.
    if (disabled)
        return withAlpha(Qt::white, 0.28);
    if (prominent)
        return Qt::black;
    return withAlpha(isWhite(tint) ? QColor(Qt::white) : tint, hovering ? 1.0 : 0.85);
}

QColor MCPLook::pillFill(const QColor& tint, bool prominent, bool disabled, bool hovering)
{
    if (disabled)
        return withAlpha(Qt::white, 0.05);
    if (prominent)
        return withAlpha(isWhite(tint) ? accentBlue() : tint, hovering ? 1.0 : 0.88);
    if (isWhite(tint))
        return withAlpha(Qt::white, hovering ? 0.16 : 0.09);
    return withAlpha(tint, hovering ? 0.24 : 0.14);
}

QColor MCPLook::statusColor(int status, qreal opacity)
{
    using Case = MCPServerStatus::Case;
    QColor colour;
    // The number comes from QML as a plain int; one that matches no case gets the faint white of a
    // stopped server.
    switch (Case(status)) {
    case Case::running: colour = connectedGreen(); break;
    case Case::failed: colour = QColor::fromRgbF(0.88f, 0.40f, 0.34f); break;
    case Case::starting: colour = QColor(255, 165, 0); break;
    case Case::needsAuthorization:
    case Case::needsClientID: colour = QColor::fromRgbF(0.95f, 0.75f, 0.30f); break;
    case Case::stopped:
    default: colour = withAlpha(Qt::white, 0.25); break;
    }
    return withAlpha(colour, opacity);
}

QString MCPLook::closedList(const QStringList& names)
{
    // mid() stops at the end of a shorter list, so an empty list gives an empty text.
    QString text = names.mid(0, closedListLimit).join(QStringLiteral(", "));
    if (names.size() > closedListLimit)
        text += QChar(0x2026);
    return text;
}

QString MCPLook::twoLineAddress(const QString& address, qreal size, qreal width)
{
    QFont font(Typography::monoFamily());
    // Qt accepts pixel sizes above zero only, hence the floor of 1 for a tiny or zero size.
    font.setPixelSize(qMax(1, qRound(size)));
    const QFontMetricsF metrics(font);
    // The lines break at any character, so two lines hold what one line twice as wide does,
    // less a character for where the break falls.
    const qreal room = 2 * width - metrics.horizontalAdvance(QLatin1Char('M'));
    // With a width of 200 and an "M" of 8, room is 392. A width too small to leave any room, as
    // before the first layout, returns the address uncut.
    if (room <= 0 || metrics.horizontalAdvance(address) <= room)
        return address;
    return metrics.elidedText(address, Qt::ElideMiddle, room);
}

QString MCPLook::sample()
{
    return QStringLiteral("{\n"
                          "  \"mcpServers\": {\n"
                          "    \"filesystem\": {\n"
                          "      \"command\": \"npx\",\n"
                          "      \"args\": [\"-y\", \"@modelcontextprotocol/server-filesystem\",\n"
                          "               \"/home/\u2026/Documents\"]\n"
                          "    }\n"
                          "  }\n"
                          "}");
}

QString MCPLook::redirectAddress() { return MCPOAuth::loopbackRedirectURI(MCPOAuth::loopbackPorts[0]); }

} // namespace vorlex
