/*
 * Checks the wording of reminder times in English, Turkish and Brazilian Portuguese. The label
 * functions take neither a language nor the current time: they depend on the shared Localization,
 * the local zone and the clock, so the fixture fixes the last two and each test calls speak before
 * it asks for text. Expected strings are exact, down to the kind of space before AM.
 */
#include "reminders/ReminderLabels.h"
#include "foundation/Localization.h"
#include "reminders/DateFormatter.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

// Noon on Wednesday 5 August 2026 in Istanbul, a zone without summer time.
class ReminderLabelsTest : public testing::Test {
protected:
    // The language is shared by the whole process, so the one found here is put back in the
    // destructor; otherwise later tests would run in whichever language came last.
    ReminderLabelsTest() : m_before(Localization::shared().current()) {}
    ~ReminderLabelsTest() override { Localization::shared().setLanguage(m_before); }

    static void speak(AppLanguage language) { Localization::shared().setLanguage(language); }
    QDateTime local(int dayOffset, int hour, int minute) const
    {
        return QDateTime(QDate(2026, 8, 5).addDays(dayOffset), QTime(hour, minute), QTimeZone("Europe/Istanbul"));
    }

    test::ScopedTimeZone zone {"Europe/Istanbul"};
    // Istanbul is three hours ahead of UTC, so 09:00 UTC is noon there.
    test::ManualClock clock {QDateTime(QDate(2026, 8, 5), QTime(9, 0), Qt::UTC)};

private:
    AppLanguage m_before;
};

TEST_F(ReminderLabelsTest, TheDueLabelNamesNearDaysAndWritesOthersByTemplateWithTheTime)
{
    // A narrow no-break space stands before AM. It looks like an ordinary space but does not
    // compare equal to one, so it is spelled by its code.
    const QString narrowSpace = QString(QChar(0x202F));
    struct Case {
        AppLanguage language;
        int dayOffset;
        QString label;
    };
    // Names reach one day either way; at two days the date template takes over, and its order
    // follows the language: Fri, Aug 7 but 7 Ağustos Cum.
    const Case cases[] = {
        {AppLanguage::english, -1, QStringLiteral("yesterday 9:30") + narrowSpace + QStringLiteral("AM")},
        {AppLanguage::english, 0, QStringLiteral("today 9:30") + narrowSpace + QStringLiteral("AM")},
        {AppLanguage::english, 1, QStringLiteral("tomorrow 9:30") + narrowSpace + QStringLiteral("AM")},
        {AppLanguage::english, 2, QStringLiteral("Fri, Aug 7 9:30") + narrowSpace + QStringLiteral("AM")},
        {AppLanguage::english, -2, QStringLiteral("Mon, Aug 3 9:30") + narrowSpace + QStringLiteral("AM")},
        {AppLanguage::turkish, -1, QStringLiteral("dün 09:30")},
        {AppLanguage::turkish, 0, QStringLiteral("bugün 09:30")},
        {AppLanguage::turkish, 2, QStringLiteral("7 Ağustos Cum 09:30")},
        {AppLanguage::portugueseBrazil, -1, QStringLiteral("ontem 09:30")},
        {AppLanguage::portugueseBrazil, 2, QStringLiteral("sex., 7 de ago. 09:30")},
    };
    for (const Case& c : cases) {
        speak(c.language);
        EXPECT_EQ(reminderDueLabel(local(c.dayOffset, 9, 30)), c.label) << c.language.rawValue().toStdString();
    }

    // The day ends at local midnight, not at UTC's.
    speak(AppLanguage::english);
    // 00:30 on 6 August in Istanbul is 21:30 UTC on the 5th, so counting days in UTC would call it
    // today.
    EXPECT_TRUE(reminderDueLabel(local(1, 0, 30)).startsWith(QStringLiteral("tomorrow ")));
    EXPECT_TRUE(reminderDueLabel(local(0, 23, 59)).startsWith(QStringLiteral("today ")));
}

TEST_F(ReminderLabelsTest, TheDueTimeFollowsTheLanguagesClockAndTheAlarmTimeIsAlwaysTwentyFourHour)
{
    speak(AppLanguage::english);
    // The j in the template leaves the choice of a 12-hour or 24-hour clock to the language, while
    // HH below forces 24 hours even in English.
    EXPECT_EQ(templateDateFormatter(QStringLiteral("jmm")).pattern(), QStringLiteral("h:mm\u202Fa"));
    EXPECT_EQ(templateDateFormatter(QStringLiteral("HH:mm")).format(local(0, 21, 5)), QStringLiteral("21:05"));
    speak(AppLanguage::turkish);
    EXPECT_EQ(templateDateFormatter(QStringLiteral("jmm")).pattern(), QStringLiteral("HH:mm"));
    // The pattern need not repeat the template's widths: the short month asked for becomes the
    // full name in Turkish.
    EXPECT_EQ(templateDateFormatter(QStringLiteral("d MMM EEE")).pattern(), QStringLiteral("d MMMM EEE"));
    // A cached formatter of the old language is not handed out after a change.
    speak(AppLanguage::english);
    EXPECT_EQ(templateDateFormatter(QStringLiteral("d MMM EEE")).pattern(), QStringLiteral("EEE, MMM d"));
}

TEST_F(ReminderLabelsTest, TheRelativeTextCountsTheLargestWholeUnitInTheInterfaceLanguage)
{
    const QDateTime now = clock.now();
    struct Case {
        AppLanguage language;
        qint64 seconds;
        QString text;
    };
    // Units are cut off, not rounded: one second short of three hours is 2 hours, and 400 days are
    // 1 year with the rest dropped. A negative number of seconds lies in the past.
    const Case cases[] = {
        {AppLanguage::english, 3 * 3600, QStringLiteral("in 3 hours")},
        {AppLanguage::english, 3 * 3600 - 1, QStringLiteral("in 2 hours")},
        {AppLanguage::english, -5 * 60, QStringLiteral("5 minutes ago")},
        {AppLanguage::english, -2 * 86400, QStringLiteral("2 days ago")},
        {AppLanguage::english, 45, QStringLiteral("in 45 seconds")},
        {AppLanguage::english, 400 * 86400, QStringLiteral("in 1 year")},
        {AppLanguage::turkish, 3 * 3600, QStringLiteral("3 saat sonra")},
        {AppLanguage::turkish, -3 * 3600, QStringLiteral("3 saat önce")},
        {AppLanguage::portugueseBrazil, 3 * 3600, QStringLiteral("em 3 horas")},
    };
    for (const Case& c : cases) {
        speak(c.language);
        EXPECT_EQ(relativeTimeLabel(now.addSecs(c.seconds)), c.text) << c.seconds;
    }
}

} // namespace
