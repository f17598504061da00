#include "platform/quick/ScreenRect.h"

#include <QtQuick/QQuickItem>

namespace vorlex {

QRectF ScreenRect::of(QQuickItem* item)
{
    if (!item || !item->window())
        return {};
    return QRectF(item->mapToGlobal(QPointF(0, 0)), item->size());
}

} // namespace vorlex
