#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// Every value of the settings page's shell that depends on its inputs: the sidebar rows, the
// category header and the unsaved-changes banner. Texts take the interface language only so
// that a binding to them is evaluated again when it changes.
class SettingsLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int categoryCount READ categoryCount CONSTANT)
    Q_PROPERTY(qreal sidebarWidth READ sidebarWidth CONSTANT)
    Q_PROPERTY(QColor bannerFill READ bannerFill CONSTANT)
    Q_PROPERTY(QColor bannerStroke READ bannerStroke CONSTANT)

public:
    using QObject::QObject;

    static int categoryCount();
    static qreal sidebarWidth() { return 148; }
    static QColor bannerFill();
    static QColor bannerStroke();

    Q_INVOKABLE static QString categorySymbol(int category);
    Q_INVOKABLE static QString categoryTitle(int category, const QString& language = {});
    Q_INVOKABLE static QString categorySummary(int category, const QString& language = {});
    // Icon and title: white at 0.98 selected, 0.8 hovered, else 0.55.
    Q_INVOKABLE static qreal rowForeground(bool selected, bool hovered);
    // The row's fill: white at 0.13 selected, 0.06 hovered, else none.
    Q_INVOKABLE static qreal rowFill(bool selected, bool hovered);
    Q_INVOKABLE static QString unsavedText(const QString& language = {});
};

} // namespace vorlex
