/*
 * Turns a widget's inputs and hover state into the numbers, colours, symbol names and texts of the
 * widget kit. No function here keeps state: results depend on the arguments and, for texts, on the
 * shared Localization. The language arguments are unnamed because no body reads them.
 */
#include "notch/KitLook.h"

#include "foundation/Localization.h"
#include "guides/ChecklistQuest.h"

#include <algorithm>
#include <cmath>

namespace vorlex {

// The rim's 45° point lies 17/√2 ≈ 12.02 from the disc's centre on each axis, so 4.98 inside its
// bounding box; taking off half the badge, 3.5, leaves about 1.48.
qreal KitLook::badgeOffset() { return 17.0 - 17.0 / std::sqrt(2.0) - 3.5; }

qreal KitLook::wingSymbolSize(const QString& symbol)
{
    if (symbol == QLatin1String("plus"))
        return 14;
    if (symbol == QLatin1String("command"))
        return 12.5;
    return 11.5;
}

qreal KitLook::wingForeground(bool active, bool hovering)
{
    if (active)
        return 1.0;
    return hovering ? 0.9 : 0.5;
}

qreal KitLook::statusChipWidth(bool hovering, qreal contentWidth)
{
    // Content wider than 18 keeps its width at rest: 30 stays 30 and becomes 46 under the pointer,
    // while 12 goes from 18 to 28.
    return hovering ? contentWidth + 16 : std::max<qreal>(18, contentWidth);
}

QColor KitLook::updateButtonFill(bool prominent, bool hovering)
{
    const float opacity = prominent ? (hovering ? 1.0f : 0.9f) : (hovering ? 0.18f : 0.12f);
    return QColor::fromRgbF(1, 1, 1, opacity);
}

QColor KitLook::updateButtonTitle(bool prominent)
{
    return prominent ? QColor(Qt::black) : QColor::fromRgbF(1, 1, 1, 0.9f);
}

QString KitLook::pinSymbol(bool pinned) { return pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"); }

QString KitLook::pinHelp(bool pinned, const QString&)
{
    return pinned ? Localization::shared().string(QStringLiteral("notch.help.unpin"))
                  : Localization::shared().string(QStringLiteral("notch.help.pin"));
}

QColor KitLook::checklistColor(int completed)
{
    return completed < ChecklistQuest::total ? QColor::fromRgbF(1.0f, 0.8f, 0.3f)
                                             : QColor::fromRgbF(0.42f, 0.86f, 0.55f);
}

QString KitLook::permissionHelp(const QString& label, bool isGranted, const QString&)
{
    return isGranted ? Localization::shared().format(QStringLiteral("notch.permission.granted"), {label})
                     : Localization::shared().format(QStringLiteral("notch.permission.missing"), {label});
}

QString KitLook::permissionTipText(bool isGranted, const QString&)
{
    return isGranted ? Localization::shared().string(QStringLiteral("notch.permission.tip.granted"))
                     : Localization::shared().string(QStringLiteral("notch.permission.tip.missing"));
}

QString KitLook::checklistProgress(int completed, const QString&)
{
    return Localization::shared().format(QStringLiteral("checklist.chip"), {completed, ChecklistQuest::total});
}

QPointF KitLook::tipCentre(const QRectF& target, const QSizeF& bounds, const QSizeF& size, qreal gap, qreal margin)
{
    // lo and hi bound the bubble's centre: 400-wide bounds, a 120-wide bubble and margin 8 give 68
    // to 332, so a chip centred at 20 gets its tip at 68.
    const qreal lo = size.width() / 2 + margin;
    const qreal hi = bounds.width() - margin - size.width() / 2;
    const qreal x = lo < hi ? std::min(hi, std::max(lo, target.center().x())) : bounds.width() / 2;
    // The top margin wins over the gap: with gap 6, margin 8 and height 24, a target top of 40
    // gives 22, but 30 gives 20 instead of 12.
    const qreal y = std::max(margin + size.height() / 2, target.top() - gap - size.height() / 2);
    return {x, y};
}

} // namespace vorlex
