/*
 * Drives the alarm card in a real QML view: a reminder is put in the state's alert slot, the card
 * reads it from there, and the view draws what the card reports. The tests find items by name and
 * compare texts, symbols, colours and the content height that ends up in the state. Clicks run
 * from a button through the card to actions that are merely recorded. A changed reminder takes
 * effect once it is put in the slot again.
 */
#include "reminders/views/ReminderAlarmCard.h"
#include "reminders/views/RemindersLook.h"

#include "RemindersFixture.h"

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

class ReminderAlarmTest : public test::RemindersTest {
protected:
    void TearDown() override
    {
        // The view holds a plain pointer to the card, and a derived class's members are destroyed
        // before the fixture's view harness. Unloading here keeps the QML from outliving the card.
        views.unload();
        test::RemindersTest::TearDown();
    }

    Reminder rang(const QString& title = QStringLiteral("Call Ada"))
    {
        Reminder r;
        r.id = QUuid::createUuid();
        r.title = title;
        // Due at 09:00 but rang at 09:30:20, so the text shows which of the two times the card
        // used.
        r.fireDate = QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::LocalTime);
        r.firedAt = QDateTime(QDate(2026, 3, 10), QTime(9, 30, 20), Qt::LocalTime);
        r.createdAt = r.fireDate.addDays(-1);
        return r;
    }

    void show(const Reminder& r)
    {
        // The slot is filled before the view loads, so the first bindings already find a reminder.
        // Tooltips are held back after loading, since the search for them starts at the view's
        // root.
        state.setReminderAlert(r);
        views.loadSource(QStringLiteral("import Vorlex.Reminders\nReminderAlarmView {}\n"),
                         {{QStringLiteral("card"), QVariant::fromValue(&card)}}, 380);
        holdToolTips();
        views.advance(200ms);
    }

    QString textOf(const char* name) const
    {
        QQuickItem* item = views.find(QString::fromLatin1(name));
        // Some items carry their words in "title", others in "text"; the title wins where an item
        // has both. The name must exist in the loaded view.
        return item->property(item->property("title").isValid() ? "title" : "text").toString();
    }
    QString colourOf(const char* name) const
    {
        // HexArgb keeps the alpha, so tints that differ in opacity alone do not compare equal.
        return views.find(QString::fromLatin1(name))->property("color").value<QColor>().name(QColor::HexArgb);
    }
    static QString hex(const QColor& colour) { return colour.name(QColor::HexArgb); }

    ReminderAlarmCard card{state, calls.actions(state)};
};

TEST_F(ReminderAlarmTest, APlainReminderShowsWhenItRangWithSnoozeAndOK)
{
    Reminder r = rang();
    show(r);
    EXPECT_EQ(textOf("alarmTime"), Localization::shared().format(QStringLiteral("reminders.alert.title"), {QStringLiteral("09:30")}))
        << "the time it rang, not the time it was due";
    EXPECT_EQ(textOf("alarmTitle"), QStringLiteral("Call Ada"));
    EXPECT_FALSE(shows(QStringLiteral("alarmNote")));
    EXPECT_FALSE(shows(QStringLiteral("alarmTask")));
    EXPECT_EQ(textOf("alarmFirst"), Localization::shared().string(QStringLiteral("reminders.alert.snooze")));
    EXPECT_EQ(textOf("alarmSecond"), Localization::shared().string(QStringLiteral("common.ok")));
    EXPECT_EQ(views.find(QStringLiteral("alarmSecond"))->property("prominent").toBool(), true);
    EXPECT_EQ(state.reminderAlertContentHeight(), views.root()->implicitHeight()) << "the island sizes itself by it";
    views.checkGeometry(QStringLiteral("plain"));
    views.savePng(png(QStringLiteral("reminder-alarm-plain")));

    // The buttons call their actions with the reminder's id; closing changes nothing else.
    views.click(views.find(QStringLiteral("alarmFirst")));
    views.click(views.find(QStringLiteral("alarmSecond")));
    views.click(views.find(QStringLiteral("alarmClose")));
    EXPECT_EQ(calls.calls, (QStringList{call("snoozeReminder", r.id), call("dismissReminderAlarm", r.id),
                                        call("closeReminderAlarm", r.id)}));
    // The recorded actions do nothing but note the call, so an unchanged slot shows that the card
    // itself does not clear the alert.
    EXPECT_EQ(*state.reminderAlert(), r);

    // Without a firing time, the due time.
    r.firedAt.reset();
    state.setReminderAlert(r);
    EXPECT_EQ(card.timeLine(), Localization::shared().format(QStringLiteral("reminders.alert.title"), {QStringLiteral("09:00")}));
}

TEST_F(ReminderAlarmTest, ATaskLineTurnsFromPreparingToReadyAndLongTextsStopAtThreeLines)
{
    Reminder r = rang(QStringLiteral("Summarise the technology news of the day, the markets, the weather, the traffic, the "
                                     "football results, the theatre programme and whatever else came up overnight"));
    r.note = QStringLiteral("One line\nTwo lines\nThree lines\nFour lines\nFive lines");
    r.taskPrompt = QStringLiteral("summarise the technology news");
    show(r);
    EXPECT_TRUE(shows(QStringLiteral("alarmTask")));
    EXPECT_EQ(views.find(QStringLiteral("alarmTaskSymbol"))->property("symbol").toString(), QStringLiteral("sparkles"));
    EXPECT_EQ(colourOf("alarmTaskText"), hex(RemindersLook::preparingTint()));
    // A task changes the buttons' roles: OK moves to the first place, where a plain reminder has
    // Snooze, and the second opens the result.
    EXPECT_EQ(textOf("alarmFirst"), Localization::shared().string(QStringLiteral("common.ok")));
    EXPECT_EQ(textOf("alarmSecond"), Localization::shared().string(QStringLiteral("common.open")));
    for (const char* name : {"alarmTitleLabel", "alarmNoteLabel"}) {
        QQuickItem* label = views.find(QString::fromLatin1(name));
        EXPECT_TRUE(label->property("truncated").toBool()) << name;
        EXPECT_EQ(label->property("lineCount").toInt(), 3) << name;
    }
    views.checkGeometry(QStringLiteral("preparing"));
    views.savePng(png(QStringLiteral("reminder-alarm-preparing")));
    views.click(views.find(QStringLiteral("alarmFirst")));
    views.click(views.find(QStringLiteral("alarmSecond")));
    EXPECT_EQ(calls.calls, (QStringList{call("dismissReminderAlarm", r.id), call("openReminderResult", r.id)}));

    // The center puts a fresh copy in the slot once the result is announced.
    const qreal before = state.reminderAlertContentHeight();
    r.resultAnnouncedAt = clock.now();
    state.setReminderAlert(r);
    views.advance(200ms);
    EXPECT_EQ(views.find(QStringLiteral("alarmTaskSymbol"))->property("symbol").toString(), QStringLiteral("checkmark.seal.fill"));
    EXPECT_EQ(textOf("alarmTaskText"), Localization::shared().string(QStringLiteral("reminders.alert.ready")));
    EXPECT_EQ(colourOf("alarmTaskText"), hex(RemindersLook::reminderDoneTint()));
    EXPECT_EQ(textOf("alarmSecond"), Localization::shared().string(QStringLiteral("common.open"))) << "the buttons stay";
    EXPECT_EQ(state.reminderAlertContentHeight(), before);
    views.checkGeometry(QStringLiteral("ready"));
    views.savePng(png(QStringLiteral("reminder-alarm-ready")));
}

} // namespace
