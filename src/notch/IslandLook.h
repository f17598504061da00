#pragma once

#include "notch/IslandGeometry.h"
#include "notch/NotchView.h"

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// The island's values for QML that belong to no one view model: the outline's limits, the page
// hosts' heights, the line of a page not in this version and the stand-ins of rows whose views
// come later.
class IslandLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static qreal limitedFlare(qreal width, qreal height, qreal flare)
    {
        return IslandGeometry::limitedFlare(QSizeF(width, height), flare);
    }
    Q_INVOKABLE static qreal limitedCorner(qreal width, qreal height, qreal corner)
    {
        return IslandGeometry::limitedCorner(QSizeF(width, height), corner);
    }
    Q_INVOKABLE static qreal hostHeight(int page, qreal dh, const QString& detail = {})
    {
        return NotchView::hostHeight(page, dh, detail);
    }
    Q_INVOKABLE static QString pendingText(int page, const QString& language = {})
    {
        return NotchView::pendingText(page, language);
    }
    Q_INVOKABLE static QString standInName(int page) { return NotchView::standInName(NotchView::Page(page)); }
    Q_INVOKABLE static bool darkScheme(int page) { return NotchView::darkScheme(NotchView::Page(page)); }
};

} // namespace vorlex
