#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// The colours, sizes and fixed texts of the connections screen, its pill buttons and the
// connect card. Text functions take the interface language only so that a binding to them is
// evaluated again when it changes.
class MCPLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor accentBlue READ accentBlue CONSTANT)
    Q_PROPERTY(QColor warningAmber READ warningAmber CONSTANT)
    Q_PROPERTY(QColor dangerSalmon READ dangerSalmon CONSTANT)
    Q_PROPERTY(QColor connectedGreen READ connectedGreen CONSTANT)
    Q_PROPERTY(QColor slate READ slate CONSTANT)
    Q_PROPERTY(QColor closedListColor READ closedListColor CONSTANT)
    Q_PROPERTY(QColor closedListBorder READ closedListBorder CONSTANT)
    Q_PROPERTY(QString sample READ sample CONSTANT)
    Q_PROPERTY(QString redirectAddress READ redirectAddress CONSTANT)

public:
    using QObject::QObject;

    static QColor accentBlue() { return QColor::fromRgbF(0.45f, 0.65f, 1.0f); }
    static QColor warningAmber() { return QColor::fromRgbF(0.95f, 0.75f, 0.31f); }
    static QColor dangerSalmon() { return QColor::fromRgbF(1.0f, 0.55f, 0.45f); }
    static QColor connectedGreen() { return QColor::fromRgbF(0.32f, 0.72f, 0.42f); }
    static QColor slate() { return QColor::fromRgbF(0.35f, 0.42f, 0.55f); }
    static QColor closedListColor() { return QColor::fromRgbF(1.0f, 0.72f, 0.35f); }
    static QColor closedListBorder() { return QColor::fromRgbF(1.0f, 0.75f, 0.3f, 0.22f); }

    // The pill's label and capsule, first matching rule: disabled, prominent (white stands
    // for the accent), white, any other tint.
    Q_INVOKABLE static QColor pillLabel(const QColor& tint, bool prominent, bool disabled, bool hovering);
    Q_INVOKABLE static QColor pillFill(const QColor& tint, bool prominent, bool disabled, bool hovering);

    // MCPServerStatus::Case values.
    Q_INVOKABLE static QColor statusColor(int status, qreal opacity = 1);

    // The first eight names joined by ", ", "…" straight after the eighth when there are more.
    Q_INVOKABLE static QString closedList(const QStringList& names);
    // The address as it fits into two lines of width at that monospaced size: whole, or cut
    // in the middle.
    Q_INVOKABLE static QString twoLineAddress(const QString& address, qreal size, qreal width);
    // The pasted format, shown under an empty editor.
    static QString sample();
    static QString redirectAddress();
};

} // namespace vorlex
