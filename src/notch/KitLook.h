#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// Every value of the island's widget kit that depends on a widget's inputs or its hover state:
// the kit's QML files only lay these out and animate between them. The functions that return
// texts take the interface language (Texts.language) only so that a binding to them is
// evaluated again when it changes.
class KitLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor granted READ granted CONSTANT)
    Q_PROPERTY(QColor missing READ missing CONSTANT)
    Q_PROPERTY(qreal badgeOffset READ badgeOffset CONSTANT)

public:
    using QObject::QObject;

    // Status colours of the permission chips and their tips; the stop button's red is missing().
    static QColor granted() { return QColor::fromRgbF(0.35f, 0.82f, 0.47f); }
    static QColor missing() { return QColor::fromRgbF(0.95f, 0.40f, 0.36f); }
    // Puts a 7-point badge's centre on a 34-point disc's rim at the 45° point, up and right.
    static qreal badgeOffset();

    Q_INVOKABLE static qreal brandForeground(bool hovering) { return hovering ? 1.0 : 0.92; }
    Q_INVOKABLE static qreal backForeground(bool hovering) { return hovering ? 1.0 : 0.82; }
    Q_INVOKABLE static qreal wingSymbolSize(const QString& symbol);
    Q_INVOKABLE static qreal wingForeground(bool active, bool hovering);
    Q_INVOKABLE static qreal stopOpacity(bool hovering) { return hovering ? 1.0 : 0.85; }
    Q_INVOKABLE static QString pinSymbol(bool pinned);
    Q_INVOKABLE static qreal pinForeground(bool pinned, bool hovering) { return wingForeground(pinned, hovering); }
    Q_INVOKABLE static QString pinHelp(bool pinned, const QString& language = {});
    Q_INVOKABLE static qreal tileDisc(bool hovering) { return hovering ? 0.22 : 0.10; }
    Q_INVOKABLE static qreal tileTitle(bool hovering) { return hovering ? 0.95 : 0.7; }
    Q_INVOKABLE static qreal pillFill(bool hovering) { return hovering ? 0.2 : 0.1; }
    Q_INVOKABLE static qreal pillTitle(bool hovering) { return hovering ? 0.95 : 0.75; }
    // The update button's capsule: white at 0.9 (1 under the pointer) when prominent, else at
    // 0.12 (0.18); its title black on the prominent one, else white at 0.9.
    Q_INVOKABLE static QColor updateButtonFill(bool prominent, bool hovering);
    Q_INVOKABLE static QColor updateButtonTitle(bool prominent);
    // The status chips: at rest an 18-wide slot, under the pointer the content padded 8 a side.
    Q_INVOKABLE static qreal statusChipWidth(bool hovering, qreal contentWidth);
    Q_INVOKABLE static qreal statusChipFill(bool hovering) { return hovering ? 0.2 : 0; }
    Q_INVOKABLE static QColor permissionColor(bool isGranted) { return isGranted ? granted() : missing(); }
    // Amber while quests remain, green once all are done.
    Q_INVOKABLE static QColor checklistColor(int completed);
    // "notch.permission.granted" or ".missing" with the chip's label.
    Q_INVOKABLE static QString permissionHelp(const QString& label, bool isGranted, const QString& language = {});
    Q_INVOKABLE static QString permissionTipText(bool isGranted, const QString& language = {});
    // "checklist.chip" with the done count and the total.
    Q_INVOKABLE static QString checklistProgress(int completed, const QString& language = {});

    // Centre of the permission tip bubble of the given size in the island root's space: above
    // the chip by gap, held margin inside the root's edges, centred when it cannot fit.
    Q_INVOKABLE static QPointF tipCentre(const QRectF& target, const QSizeF& bounds, const QSizeF& size, qreal gap,
                                         qreal margin);
};

} // namespace vorlex
