#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// The chat page's colours and hover values, and its one formatted line: what the page's QML
// lays out and animates between. The text functions take the interface language only so that
// a binding to them is evaluated again when it changes.
class ChatLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor amber READ amber CONSTANT)
    Q_PROPERTY(QColor allowTint READ allowTint CONSTANT)
    Q_PROPERTY(QColor denyTint READ denyTint CONSTANT)
    Q_PROPERTY(QColor trash READ trash CONSTANT)

public:
    using QObject::QObject;

    static QColor accent() { return QColor::fromRgbF(0.45f, 0.65f, 1.0f); }
    static QColor amber() { return QColor::fromRgbF(1.0f, 0.75f, 0.3f); }
    static QColor allowTint() { return QColor::fromRgbF(0.32f, 0.72f, 0.42f); }
    static QColor denyTint() { return QColor::fromRgbF(0.88f, 0.40f, 0.34f); }
    static QColor trash() { return QColor::fromRgbF(1.0f, 0.55f, 0.45f, 0.9f); }

    // Bubbles: an error takes the error colours whatever its role.
    static QColor messageTextColor(bool isUser, bool isError);
    static QColor bubbleColor(bool isUser, bool isError);

    // A bubble hugs its content (the widest of its attachments and its text, padded 11 a side)
    // and never comes closer than 48 to the far side of its row; its text may run that wide.
    Q_INVOKABLE static qreal bubbleWidth(qreal rowWidth, qreal attachmentsWidth, qreal textWidth);
    Q_INVOKABLE static qreal textLimit(qreal rowWidth);
    // Where text laid out at layoutWidth sits in a bubble frameWidth wide: flush with the side
    // its lines align to (a TextEdit's effectiveHorizontalAlignment).
    Q_INVOKABLE static qreal textOffset(int alignment, qreal frameWidth, qreal layoutWidth);

    Q_INVOKABLE static qreal iconButtonOpacity(bool active, bool hovering);
    Q_INVOKABLE static QColor sendColor(bool enabled, bool hovering);
    Q_INVOKABLE static qreal chipRemoveOpacity(bool hovering) { return hovering ? 0.9 : 0.45; }
    Q_INVOKABLE static qreal decisionFill(bool hovering) { return hovering ? 1.0 : 0.82; }
    Q_INVOKABLE static qreal newChatForeground(bool hovering) { return hovering ? 1.0 : 0.85; }
    Q_INVOKABLE static qreal newChatFill(bool hovering) { return hovering ? 0.2 : 0.12; }
    Q_INVOKABLE static qreal sessionFill(bool hovering) { return hovering ? 0.12 : 0.05; }

    // A history row's second line: the date in the interface language's own arrangement of
    // day, short month, 24-hour time, " · ", and the localized message count.
    static QString historyDetail(const QDateTime& updatedAt, qint64 messageCount);
};

} // namespace vorlex
