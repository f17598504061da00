/*
 * Checks the reminder record, its repeat rules and the date parser as plain values, without a
 * store or a running center. Records go out through Reminder::write and come back through
 * JSONValue::parse and Reminder::read, and the helpers encode and decode are the two ends of that
 * path. Repeat rules come in through ReminderRepeat::validated, which answers a bad text with an
 * empty optional, while a bad stored record throws AppError. The label test switches the
 * process-wide Localization language and has to put it back for the tests that follow.
 */
#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "reminders/Reminder.h"
#include "support/CountingUuids.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"

#include <QtCore/QTimeZone>

using namespace vorlex;

namespace {

QDateTime utc(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

// A writer error is recorded as a failure but does not end the test; the caller still gets the
// bytes and compares them.
QByteArray encode(const Reminder& reminder)
{
    JSONWriter writer;
    reminder.write(writer);
    EXPECT_TRUE(writer.ok());
    return writer.takeBytes();
}

// Parsing and reading share one expression, so a throw from either step reaches the EXPECT_THROW
// around the call.
Reminder decode(const char* json) { return Reminder::read(JSONValue::parse(QByteArray(json))); }

TEST(ReminderRepeat, ValidatedKeepsValidTextsVerbatim)
{
    // Empty parts between colons are skipped and a plus sign is accepted, so "every::3:day" and
    // "every:3:day:" both count as three days. rawValue gives back the spelling it was handed, not
    // a tidied one: "every:+3:day" keeps its plus.
    for (const char* text : {"none", "daily", "weekdays", "weekly", "monthly", "every:999:year", "every::3:day",
                             "every:+3:day", "every:1:week", "every:3:day:"}) {
        const std::optional<ReminderRepeat> rule = ReminderRepeat::validated(QString::fromLatin1(text));
        ASSERT_TRUE(rule) << text;
        EXPECT_EQ(rule->rawValue(), QString::fromLatin1(text));
    }
    // With the list above this fixes the count at 1 to 999: 0 and 1000 fail where 1 and 999 pass.
    // Units are singular and case-sensitive, spaces are not trimmed, and a further non-empty part
    // such as "x" spoils the rule.
    for (const char* text : {"every:0:day", "every:1000:day", "every:3:days", "every:3:Day", "Every:3:day", "every:3",
                             "every:3:day:x", "every: 3:day", "Daily", "", "every:-3:day", "every:+:day"})
        EXPECT_FALSE(ReminderRepeat::validated(QString::fromLatin1(text))) << text;
    EXPECT_EQ(ReminderRepeat::parseEvery(QStringLiteral("every:3:week")), std::pair(3, ReminderRepeat::Unit::week));
    EXPECT_EQ(ReminderRepeat().rawValue(), QStringLiteral("none"));
}

TEST(ReminderRepeat, LabelsNameThePlainRulesByKeyAndTheEveryRulesByDuration)
{
    Localization& texts = Localization::shared();
    // Nothing between here and the restore can leave the test early, as the checks are EXPECTs, so
    // a failed label does not carry the changed language into later tests.
    const AppLanguage before = texts.current();
    texts.setLanguage(AppLanguage::english);
    struct Case {
        const char* rule;
        QString label;
    };
    // The last two labels are looked up while the table is built, so the language must already be
    // English at this point.
    const Case cases[] = {
        {"every:2:week", QStringLiteral("Every 2 weeks")},
        {"every:1:day", QStringLiteral("Every 1 day")},
        {"every:+3:month", QStringLiteral("Every 3 months")},
        {"every::1:year", QStringLiteral("Every 1 year")},
        {"weekly", texts.string(QStringLiteral("reminders.repeat.weekly"))},
        {"none", texts.string(QStringLiteral("reminders.repeat.none"))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReminderRepeat::validated(QString::fromLatin1(c.rule))->localizedLabel(), c.label) << c.rule;
    // The table compares one lookup with another for "weekly"; this literal proves that the key
    // leads to real English text.
    EXPECT_EQ(texts.string(QStringLiteral("reminders.repeat.weekly")), QStringLiteral("Every week"));

    texts.setLanguage(AppLanguage::turkish);
    EXPECT_EQ(ReminderRepeat::durationPhrase(2, ReminderRepeat::Unit::week), QStringLiteral("2 hafta"));
    texts.setLanguage(before);

    const std::vector<ReminderRepeat>& presets = ReminderRepeat::everyPresets();
    ASSERT_EQ(presets.size(), 10u);
    EXPECT_EQ(presets.front().rawValue(), QStringLiteral("every:2:day"));
    EXPECT_EQ(presets.back().rawValue(), QStringLiteral("every:1:year"));
    // A preset has to survive the trip through its own text, since rawValue is what a stored
    // reminder keeps of its rule.
    for (const ReminderRepeat& preset : presets)
        EXPECT_EQ(ReminderRepeat::validated(preset.rawValue()), preset);
}

TEST(Reminder, FromDraftTrimsTextsAndTakesTheAnchorDay)
{
    test::ManualClock clock;
    test::CountingUuids uuids;
    // Built in the system's zone, so day 31 and 12:00 are wall-clock values there, whichever zone
    // the test runs in.
    const QDateTime fire = QDateTime(QDate(2026, 1, 31), QTime(12, 0), QTimeZone::systemTimeZone());
    // The blank note and the empty task prompt both become absent values, not empty strings; the
    // title loses its outer spaces and line break.
    const Reminder r = Reminder::fromDraft({QStringLiteral("  Call mum \n"), fire, QStringLiteral("   "),
                                            *ReminderRepeat::validated(QStringLiteral("monthly")), QString()});
    // fromDraft draws one id from the counting source and reads the manual clock, which is why the
    // id and createdAt can be compared exactly.
    EXPECT_EQ(r.id, test::CountingUuids::number(1));
    EXPECT_EQ(r.title, QStringLiteral("Call mum"));
    EXPECT_FALSE(r.note);
    EXPECT_FALSE(r.taskPrompt);
    EXPECT_EQ(r.anchorDay, 31);
    EXPECT_EQ(r.anchorTime, QTime(12, 0));
    EXPECT_EQ(r.createdAt, clock.now());
    EXPECT_FALSE(r.firedAt || r.snoozedUntil || r.completedAt || r.preparedTaskID || r.preparedFor
                 || r.resultAnnouncedAt);
}

TEST(Reminder, OverdueOnlyWhenAOneShotReminderIsDueAndOpen)
{
    const QDateTime now = utc(2026, 8, 5, 12, 0);
    Reminder r;
    r.fireDate = now;
    // The boundary is inclusive: a reminder is overdue at the very second of its fire date, but
    // not one second earlier.
    EXPECT_TRUE(r.isOverdue(now));
    EXPECT_FALSE(r.isOverdue(now.addSecs(-1)));
    r.completedAt = now;
    EXPECT_FALSE(r.isOverdue(now));
    EXPECT_TRUE(r.isCompleted());
    // Open again, so the last check turns on the rule alone: a daily reminder three days past its
    // fire date is still not overdue.
    r.completedAt.reset();
    r.repeatRule = *ReminderRepeat::validated(QStringLiteral("daily"));
    EXPECT_FALSE(r.isOverdue(now.addDays(3)));
}

TEST(Reminder, StoredFormWritesPresentFieldsOnlyAndReadsBackEqual)
{
    Reminder r;
    r.id = test::CountingUuids::number(7);
    r.title = QStringLiteral("Standup");
    r.fireDate = utc(2026, 8, 5, 12, 0);
    r.createdAt = utc(2026, 8, 1, 9, 30);
    // The whole text is compared, which pins the key order and shows that an absent optional
    // leaves no key at all, not even a null.
    EXPECT_EQ(encode(r), QByteArray(R"({"id":"00000000-0000-4000-8000-000000000007","title":"Standup",)"
                                    R"("fireDate":"2026-08-05T12:00:00Z","repeatRule":"none",)"
                                    R"("createdAt":"2026-08-01T09:30:00Z"})"));
    EXPECT_EQ(Reminder::read(JSONValue::parse(encode(r))), r);

    // Fills in the optional fields as well, so the second round trip would lose equality if one of
    // them were dropped or changed on the way.
    r.note = QStringLiteral("Room 4");
    r.repeatRule = *ReminderRepeat::validated(QStringLiteral("every:2:week"));
    r.anchorDay = 5;
    r.anchorTime = QTime(2, 30, 15);
    r.taskPrompt = QStringLiteral("Summarise yesterday's notes");
    r.firedAt = utc(2026, 7, 22, 12, 0);
    r.snoozedUntil = utc(2026, 7, 22, 12, 10);
    r.completedAt = utc(2026, 7, 23, 8, 0);
    r.preparedTaskID = test::CountingUuids::number(9);
    r.preparedFor = r.fireDate;
    r.resultAnnouncedAt = utc(2026, 8, 5, 11, 56);
    // Pins the day as a bare number and the time as zero-padded hours, minutes and seconds, with
    // the two keys next to each other and before taskPrompt.
    EXPECT_TRUE(encode(r).contains(R"("anchorDay":5,"anchorTime":"02:30:15","taskPrompt")"));
    EXPECT_EQ(Reminder::read(JSONValue::parse(encode(r))), r);
}

TEST(Reminder, ReadingToleratesUnknownRulesAndKeysButNotBrokenFields)
{
    // One record holds three tolerated oddities: a null note reads as absent, the unknown rule
    // "hourly" falls back to "none", and the extra key "colour" is ignored.
    const Reminder r = decode(R"({"id":"00000000-0000-4000-8000-000000000001","title":"T","note":null,
        "fireDate":"2026-08-05T12:00:00Z","repeatRule":"hourly","createdAt":"2026-08-01T09:30:00Z","colour":"red"})");
    EXPECT_EQ(r.repeatRule.rawValue(), QStringLiteral("none"));
    EXPECT_FALSE(r.note);
    EXPECT_EQ(r.fireDate, utc(2026, 8, 5, 12, 0));
    EXPECT_FALSE(r.anchorTime) << "files from before the anchor time still load";

    // Each object has one thing wrong, so a throw can be traced to it: createdAt missing or null,
    // a malformed id, a date without a time, a day given as a string, a note given as a number, an
    // hour of 25, an hour of one digit. The last text has an array at its root.
    for (const char* broken : {
             R"({"id":"00000000-0000-4000-8000-000000000001","title":"T","fireDate":"2026-08-05T12:00:00Z","repeatRule":"none"})",
             R"({"id":"00000000-0000-4000-8000-000000000001","title":"T","fireDate":"2026-08-05T12:00:00Z","repeatRule":"none","createdAt":null})",
             R"({"id":"x","title":"T","fireDate":"2026-08-05T12:00:00Z","repeatRule":"none","createdAt":"2026-08-01T09:30:00Z"})",
             R"({"id":"00000000-0000-4000-8000-000000000001","title":"T","fireDate":"2026-08-05","repeatRule":"none","createdAt":"2026-08-01T09:30:00Z"})",
             R"({"id":"00000000-0000-4000-8000-000000000001","title":"T","fireDate":"2026-08-05T12:00:00Z","repeatRule":"none","createdAt":"2026-08-01T09:30:00Z","anchorDay":"5"})",
             R"({"id":"00000000-0000-4000-8000-000000000001","title":"T","fireDate":"2026-08-05T12:00:00Z","repeatRule":"none","createdAt":"2026-08-01T09:30:00Z","note":3})",
             R"({"id":"00000000-0000-4000-8000-000000000001","title":"T","fireDate":"2026-08-05T12:00:00Z","repeatRule":"none","createdAt":"2026-08-01T09:30:00Z","anchorTime":"25:00:00"})",
             R"({"id":"00000000-0000-4000-8000-000000000001","title":"T","fireDate":"2026-08-05T12:00:00Z","repeatRule":"none","createdAt":"2026-08-01T09:30:00Z","anchorTime":"9:30"})",
             R"([])"})
        EXPECT_THROW(decode(broken), AppError) << broken;
}

} // namespace

TEST(Reminder, ParsesTheDatesTheModelWrites)
{
    // A text without an offset is read in the system's zone, so its expected value is built there
    // too and not with utc().
    const QDateTime local = QDateTime(QDate(2026, 8, 5), QTime(14, 0), QTimeZone::systemTimeZone());
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    // An offset is applied: 14:00 at +03:00 is 11:00 UTC. Outer white space and milliseconds are
    // accepted, and so is a space in place of the T, but a date without a time, a month of 13 and
    // free prose give no value.
    const Case cases[] = {
        {"2026-08-05T14:00:00+03:00", utc(2026, 8, 5, 11, 0)},
        {" 2026-08-05T11:00:00Z\n", utc(2026, 8, 5, 11, 0)},
        {"2026-08-05T11:00:00.750Z", utc(2026, 8, 5, 11, 0).addMSecs(750)},
        {"2026-08-05T14:00:00", local},
        {"2026-08-05T14:00", local},
        {"2026-08-05 14:00", local},
        {"2026-08-05", std::nullopt},
        {"5 August 2026, 14:00", std::nullopt},
        {"2026-13-05T14:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QDateTime> parsed = parseReminderDate(QString::fromLatin1(c.text));
        // Has to be an ASSERT: once both sides agree on having a value, expected can be
        // dereferenced below.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
        // Compared as milliseconds since the epoch, so the instant counts and not the zone the
        // parser returns it in.
        if (parsed)
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch()) << c.text;
    }
}
