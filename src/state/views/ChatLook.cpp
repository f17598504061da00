/*
 * Computes the chat page's colours, opacities and bubble measurements from the arguments alone,
 * and builds the history line from the shared localization. The width functions belong together:
 * textLimit is the widest text that bubbleWidth can still wrap without cutting into its padding,
 * so both must use the same two constants.
 */
#include "state/views/ChatLook.h"

#include "foundation/Localization.h"
#include "foundation/LocalizedDate.h"

#include <algorithm>

namespace vorlex {

QColor ChatLook::messageTextColor(bool isUser, bool isError)
{
    if (isError)
        return QColor::fromRgbF(1.0f, 0.78f, 0.6f);
    return isUser ? QColor::fromRgbF(1, 1, 1, 1) : QColor::fromRgbF(1, 1, 1, 0.92f);
}

QColor ChatLook::bubbleColor(bool isUser, bool isError)
{
    if (isError)
        return QColor::fromRgbF(0.55f, 0.25f, 0.15f, 0.55f);
    return isUser ? QColor::fromRgbF(0.2f, 0.45f, 1.0f, 0.85f) : QColor::fromRgbF(1, 1, 1, 0.12f);
}

namespace {

constexpr qreal farSide = 48;
constexpr qreal bubblePadding = 11;

} // namespace

// A row of 300 leaves 300 - 48 - 22 = 230 for text; bubbleWidth then gives 230 + 22 = 252, exactly
// its own cap. Rows too narrow for this give 0, not a negative width.
qreal ChatLook::textLimit(qreal rowWidth) { return std::max<qreal>(0, rowWidth - farSide - 2 * bubblePadding); }

qreal ChatLook::textOffset(int alignment, qreal frameWidth, qreal layoutWidth)
{
    // Only the right-aligned bit moves the text: a layout of 200 in a frame of 252 starts at 52,
    // and any other alignment starts at 0.
    return alignment & Qt::AlignRight ? frameWidth - layoutWidth : 0;
}

qreal ChatLook::bubbleWidth(qreal rowWidth, qreal attachmentsWidth, qreal textWidth)
{
    return std::min(std::max<qreal>(0, rowWidth - farSide), std::max(attachmentsWidth, textWidth) + 2 * bubblePadding);
}

qreal ChatLook::iconButtonOpacity(bool active, bool hovering)
{
    if (active)
        return 1.0;
    return hovering ? 0.95 : 0.55;
}

QColor ChatLook::sendColor(bool enabled, bool hovering)
{
    // A disabled button ignores hovering.
    if (!enabled)
        return QColor::fromRgbF(1, 1, 1, 0.25f);
    return QColor::fromRgbF(0.35f, 0.55f, 1.0f, hovering ? 1.0f : 0.9f);
}

QString ChatLook::historyDetail(const QDateTime& updatedAt, qint64 messageCount)
{
    Localization& localization = Localization::shared();
    return LocalizedDate::format(updatedAt, QStringLiteral("dMMMHHmm"), localization.languageCode()) + QStringLiteral(" \u00B7 ") +
           localization.format(QStringLiteral("chat.history.messages"), {messageCount});
}

} // namespace vorlex
