/*
 * Computes colours, neighbour indexes and a scroll offset for the QML pages from the arguments
 * alone, keeping no state; the colours are white at an opacity chosen by selection or hover.
 */
#include "settings/sections/SectionsLook.h"

#include <QtGui/QFont>

#include <algorithm>

namespace vorlex {

namespace {

QColor white(qreal opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

} // namespace

QColor SectionsLook::chipContent(bool selected) { return white(selected ? 0.95 : 0.65); }

QColor SectionsLook::chipFill(bool selected) { return white(selected ? 0.18 : 0.07); }

QColor SectionsLook::chipStroke(bool selected) { return white(selected ? 0.28 : 0.12); }

// Adding count - 1 instead of subtracting 1 keeps the left side of % from going negative: from 0
// of 4 it gives 3 % 4 = 3. An empty list gives 0 and avoids a division by zero.
int SectionsLook::previousIndex(int index, int count) { return count < 1 ? 0 : (index + count - 1) % count; }

int SectionsLook::nextIndex(int index, int count) { return count < 1 ? 0 : (index + 1) % count; }

QColor SectionsLook::capsuleTitle(bool selected) { return white(selected ? 0.95 : 0.55); }

int SectionsLook::capsuleWeight(bool selected) { return selected ? QFont::DemiBold : QFont::Normal; }

qreal SectionsLook::centredScroll(qreal itemX, qreal itemWidth, qreal viewWidth, qreal contentWidth)
{
    // Never below zero, so that the clamp's bounds stay in order when the content is narrower than
    // the view. With an item at 200 of width 40, a view of 200 and content of 500, the result is
    // 200 + 20 - 100 = 120, within 0 to 300.
    const qreal most = std::max<qreal>(0, contentWidth - viewWidth);
    return std::clamp(itemX + itemWidth / 2 - viewWidth / 2, qreal(0), most);
}

QColor SectionsLook::voiceRowSymbol(bool hovered) { return white(hovered ? 0.7 : 0.35); }

QColor SectionsLook::voiceRowName(bool hovered) { return white(hovered ? 0.95 : 0.8); }

QColor SectionsLook::voiceRowMeta(bool hovered) { return white(hovered ? 0.6 : 0.45); }

QColor SectionsLook::voiceRowFill(bool hovered) { return white(hovered ? 0.1 : 0.04); }

} // namespace vorlex
