/*
 * Reads the alert slot of AppState afresh in each getter and passes button presses on as callbacks
 * with the reminder's id. Nothing is cached, so the one changed() signal is enough to make QML
 * read the texts again. The button titles and the button actions branch on the same condition,
 * whether the reminder has a task prompt, and must be changed together.
 */
#include "reminders/views/ReminderAlarmCard.h"

#include "foundation/Localization.h"
#include "reminders/DateFormatter.h"
#include "reminders/Reminder.h"
#include "state/AppState.h"

namespace vorlex {

namespace {

QString cardText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

} // namespace

// The state is kept as a reference and has to outlive the card. A language change is forwarded
// too, because the getters look their texts up at each read.
ReminderAlarmCard::ReminderAlarmCard(AppState& state, NotchActions actions, QObject* parent)
    : QObject(parent), m_state(state), m_actions(std::move(actions))
{
    connect(&state, &AppState::reminderAlertChanged, this, &ReminderAlarmCard::changed);
    connect(&Localization::shared(), &Localization::languageChanged, this, &ReminderAlarmCard::changed);
}

bool ReminderAlarmCard::shown() const { return m_state.reminderAlert().has_value(); }

QString ReminderAlarmCard::timeLine() const
{
    const std::optional<Reminder>& r = m_state.reminderAlert();
    if (!r)
        return {};
    // The time of the ring comes first, since fireDate of a repeating reminder has already moved
    // to its next occurrence. Snoozed from 09:00 to 09:10, the card says 09:10.
    const QString time = templateDateFormatter(QStringLiteral("HH:mm")).format(r->firedAt.value_or(r->fireDate));
    return Localization::shared().format(QStringLiteral("reminders.alert.title"), {time});
}

QString ReminderAlarmCard::title() const
{
    const std::optional<Reminder>& r = m_state.reminderAlert();
    return r ? r->title : QString();
}

QString ReminderAlarmCard::note() const
{
    const std::optional<Reminder>& r = m_state.reminderAlert();
    return r ? r->note.value_or(QString()) : QString();
}

bool ReminderAlarmCard::hasTask() const
{
    const std::optional<Reminder>& r = m_state.reminderAlert();
    return r && r->taskPrompt;
}

// The mark is set in the store before fire() fills the slot, so a result that was ready in time
// shows as ready from the start.
bool ReminderAlarmCard::resultReady() const
{
    const std::optional<Reminder>& r = m_state.reminderAlert();
    return r && r->resultAnnouncedAt;
}

QString ReminderAlarmCard::taskSymbol() const
{
    return resultReady() ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("sparkles");
}

QString ReminderAlarmCard::taskText() const
{
    return cardText(resultReady() ? "reminders.alert.ready" : "reminders.alert.preparing");
}

QString ReminderAlarmCard::firstTitle() const { return cardText(hasTask() ? "common.ok" : "reminders.alert.snooze"); }

QString ReminderAlarmCard::secondTitle() const { return cardText(hasTask() ? "common.open" : "common.ok"); }

void ReminderAlarmCard::reportContentHeight(qreal height)
{
    // A height that arrives after the alarm has gone is dropped, so it does not overwrite the
    // state without a card to belong to.
    if (shown())
        m_state.setReminderAlertContentHeight(height);
}

void ReminderAlarmCard::close()
{
    // A copy of the id: the callback clears the slot the reminder lives in.
    if (const std::optional<Reminder>& r = m_state.reminderAlert())
        NotchActions::call(m_actions.closeReminderAlarm, QUuid(r->id));
}

// With a task this is OK and dismisses; without one it snoozes. The id is passed as a copy for the
// same reason as in close().
void ReminderAlarmCard::pressFirst()
{
    const std::optional<Reminder>& r = m_state.reminderAlert();
    if (!r)
        return;
    NotchActions::call(r->taskPrompt ? m_actions.dismissReminderAlarm : m_actions.snoozeReminder, QUuid(r->id));
}

// With a task this opens the result, and without one it dismisses, so the dismissal changes sides
// between the two layouts.
void ReminderAlarmCard::pressSecond()
{
    const std::optional<Reminder>& r = m_state.reminderAlert();
    if (!r)
        return;
    NotchActions::call(r->taskPrompt ? m_actions.openReminderResult : m_actions.dismissReminderAlarm, QUuid(r->id));
}

} // namespace vorlex
