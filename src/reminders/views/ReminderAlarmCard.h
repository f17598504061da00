#pragma once

#include "notch/actions/NotchActions.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

class AppState;

// The alarm card of the reminder in AppState.reminderAlert: the time it rang, its title and
// note, the state of the task prepared for it, and its two capsule buttons (OK and Open with a
// task prompt, snooze and OK without). It follows the slot, so a fresh copy there (the
// prepared result came in) redraws it. Every button goes through NotchActions.
class ReminderAlarmCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the island with the state and the actions.")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString timeLine READ timeLine NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool hasTask READ hasTask NOTIFY changed)
    Q_PROPERTY(bool resultReady READ resultReady NOTIFY changed)
    Q_PROPERTY(QString taskSymbol READ taskSymbol NOTIFY changed)
    Q_PROPERTY(QString taskText READ taskText NOTIFY changed)
    Q_PROPERTY(QString firstTitle READ firstTitle NOTIFY changed)
    Q_PROPERTY(QString secondTitle READ secondTitle NOTIFY changed)

public:
    ReminderAlarmCard(AppState& state, NotchActions actions, QObject* parent = nullptr);

    bool shown() const;
    QString timeLine() const;
    QString title() const;
    QString note() const;
    bool hasTask() const;
    bool resultReady() const;
    QString taskSymbol() const;
    QString taskText() const;
    // The plain capsule, then the prominent one.
    QString firstTitle() const;
    QString secondTitle() const;

    // The card's measured height, from which the island sizes itself (while an alarm shows).
    Q_INVOKABLE void reportContentHeight(qreal height);
    Q_INVOKABLE void close();
    Q_INVOKABLE void pressFirst();
    Q_INVOKABLE void pressSecond();

Q_SIGNALS:
    void changed();

private:
    AppState& m_state;
    NotchActions m_actions;
};

} // namespace vorlex
