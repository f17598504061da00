#pragma once

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// The colours of the reminders panel, its rows and the alarm card, in one table, and what each
// follows (a row's kind and hover, the composer's text, a button's hover). Kinds are
// ReminderRowModel::Kind values.
class RemindersLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor reminderAccent READ reminderAccent CONSTANT)
    Q_PROPERTY(QColor reminderOverdueTint READ reminderOverdueTint CONSTANT)
    Q_PROPERTY(QColor reminderUpcomingTint READ reminderUpcomingTint CONSTANT)
    Q_PROPERTY(QColor reminderDoneTint READ reminderDoneTint CONSTANT)
    Q_PROPERTY(QColor deleteTint READ deleteTint CONSTANT)
    Q_PROPERTY(QColor preparingTint READ preparingTint CONSTANT)

public:
    using QObject::QObject;

    static QColor reminderAccent() { return QColor::fromRgbF(1.0f, 0.72f, 0.30f); }
    static QColor reminderOverdueTint() { return QColor::fromRgbF(1.0f, 0.62f, 0.31f); }
    static QColor reminderUpcomingTint() { return QColor::fromRgbF(1.0f, 0.78f, 0.40f); }
    static QColor reminderDoneTint() { return QColor::fromRgbF(0.42f, 0.86f, 0.55f); }
    static QColor deleteTint() { return QColor::fromRgbF(1.0f, 0.55f, 0.45f); }
    static QColor preparingTint() { return QColor::fromRgbF(0.55f, 0.72f, 1.0f); }

    // colour at an opacity; white when colour is invalid.
    Q_INVOKABLE static QColor alpha(const QColor& colour, qreal opacity);
    Q_INVOKABLE static QColor white(qreal opacity) { return alpha(Qt::white, opacity); }

    // A row's chrome by kind and hover.
    Q_INVOKABLE static QColor rowFill(int kind, bool hovering);
    Q_INVOKABLE static QColor rowBorder(int kind, bool hovering);
    // The completion circle's colour (overdue and upcoming rows) and its ring.
    Q_INVOKABLE static QColor markColor(int kind);
    Q_INVOKABLE static QColor markRing(int kind, bool hovering);
    Q_INVOKABLE static QColor titleColor(int kind);
    Q_INVOKABLE static QColor dueColor(int kind);
    // Icon buttons brighten under the pointer, without animation.
    Q_INVOKABLE static qreal iconButtonOpacity(bool hovering) { return hovering ? 1.0 : 0.8; }

    // The composer card follows whether the draft holds text.
    Q_INVOKABLE static QColor composerFill(bool hasText);
    Q_INVOKABLE static QColor composerBorder(bool hasText);
    Q_INVOKABLE static QColor bellColor(bool hasText);
    Q_INVOKABLE static QColor sendColor(bool hasText);
    // The repeat chip: accent once a rule repeats.
    Q_INVOKABLE static QColor repeatChipText(bool repeating);
    Q_INVOKABLE static QColor repeatChipFill(bool repeating);
    // A section's tint (ReminderRowModel::Kind) and its count's capsule.
    Q_INVOKABLE static QColor sectionTint(int kind);
    Q_INVOKABLE static QColor countFill(const QColor& tint) { return alpha(tint, 0.18); }

    // The alarm card's capsule buttons and task line.
    Q_INVOKABLE static QColor alarmButtonFill(bool prominent, bool hovering);
    Q_INVOKABLE static QColor alarmButtonText(bool prominent);
    Q_INVOKABLE static QColor taskLineColor(bool ready) { return ready ? reminderDoneTint() : preparingTint(); }
};

} // namespace vorlex
