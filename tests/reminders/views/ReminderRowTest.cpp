/*
 * Checks the values a reminder row shows, with no view: a Reminder, a kind and a moment go into
 * ReminderRowModel::make, and the returned fields are compared. The kind is passed in by the test,
 * so the cases cover what a kind shows, not how a reminder is sorted into one. Expected labels
 * come from the label functions and the translations rather than from fixed wording.
 */
#include "reminders/views/ReminderRowModel.h"

#include "foundation/Localization.h"
#include "reminders/ReminderLabels.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

using Kind = ReminderRowModel::Kind;
using Chip = ReminderRowModel::Chip;

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// The optional is unwrapped unchecked, so raw must be a rule that validated() accepts.
ReminderRepeat rule(const char* raw) { return *ReminderRepeat::validated(QString::fromLatin1(raw)); }

TEST(ReminderRow, WhatEachKindShows)
{
    test::ManualClock clock;
    const QDateTime now = clock.now();
    const QDateTime done = now.addSecs(-600);
    // The defaults describe a plain open row. Cases are filled by position, so a field added in
    // the middle would shift the values after it.
    struct Case {
        const char* name;
        Kind kind;
        // Seconds from now; negative once the due time has passed.
        qint64 dueIn;
        ReminderRepeat repeat = {};
        bool task = false;
        std::optional<qint64> snoozedFor = std::nullopt;
        std::optional<QDateTime> completedAt = std::nullopt;
        // Expected.
        const char* markHelp = "reminders.help.markDone";
        bool relative = false;
        std::vector<QString> chipSymbols = {};
        bool snooze = false;
        const char* deleteHelp = "reminders.help.delete";
        bool dueIsCompletion = false;
    };
    // Relative time ends before a full day ahead: 86340 s shows it, 86400 s does not. In the case
    // completed late, due at -4200 s and done at -600 s lie 3600 s apart, so the two dates cannot
    // be mistaken for each other. A snooze that ended one second ago earns no chip.
    const Case cases[] = {
        {"due in 23 h 59 min", Kind::upcoming, 86340, {}, false, {}, {}, "reminders.help.markDone", true},
        {"due in exactly 24 h", Kind::upcoming, 86400},
        {"due in two days", Kind::upcoming, 2 * 86400},
        {"overdue by 5 min", Kind::overdue, -300, {}, false, {}, {}, "reminders.help.markDone", true, {}, true},
        {"overdue by 25 h", Kind::overdue, -90000, {}, false, {}, {}, "reminders.help.markDone", false, {}, true},
        {"repeating, with a task, snoozed", Kind::upcoming, 3 * 86400, rule("every:3:week"), true, 600, {},
         "reminders.help.complete", false, {"repeat", "sparkles", "zzz"}},
        {"the snooze over", Kind::upcoming, 3 * 86400, rule("daily"), true, -1, {}, "reminders.help.complete", false,
         {"repeat", "sparkles"}},
        {"completed an hour after it was due", Kind::completed, -4200, {}, false, {}, done, "", false, {}, false,
         "reminders.help.deleteRecord", true},
        {"completed without a completion date", Kind::completed, -60, rule("weekly"), false, {}, {}, "", false,
         {"repeat"}, false, "reminders.help.deleteRecord"},
    };
    for (const Case& c : cases) {
        Reminder r;
        r.id = QUuid::createUuid();
        r.title = QStringLiteral("Water the plants");
        r.fireDate = now.addSecs(c.dueIn);
        r.repeatRule = c.repeat;
        if (c.task)
            r.taskPrompt = QStringLiteral("Summarise the news");
        if (c.snoozedFor)
            r.snoozedUntil = now.addSecs(*c.snoozedFor);
        r.completedAt = c.completedAt;
        const ReminderRowModel row = ReminderRowModel::make(r, c.kind, now);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row.markHelp, *c.markHelp ? text(c.markHelp) : QString());
        // A completed row is dated by its completion and falls back to the due time when it has
        // none. A case with dueIsCompletion must set completedAt, as it is dereferenced here.
        EXPECT_EQ(row.dueText, reminderDueLabel(c.dueIsCompletion ? *c.completedAt : r.fireDate));
        EXPECT_EQ(row.relativeText, c.relative ? relativeTimeLabel(r.fireDate) : QString());
        std::vector<QString> symbols;
        for (const Chip& chip : row.chips)
            symbols.push_back(chip.symbol);
        EXPECT_EQ(symbols, c.chipSymbols);
        EXPECT_EQ(row.offersSnooze, c.snooze);
        EXPECT_EQ(row.deleteHelp, text(c.deleteHelp));
    }
}

TEST(ReminderRow, ChipTextsNameTheRuleAndTheBadges)
{
    test::ManualClock clock;
    Reminder r;
    r.fireDate = clock.now().addSecs(7200);
    r.repeatRule = rule("every:3:week");
    r.taskPrompt = QStringLiteral("Compile the report");
    r.snoozedUntil = clock.now().addSecs(60);
    const ReminderRowModel row = ReminderRowModel::make(r, Kind::upcoming, clock.now());
    // The order counts as well: rule, task, snooze.
    EXPECT_EQ(row.chips, (std::vector<Chip>{{QStringLiteral("repeat"), rule("every:3:week").localizedLabel()},
                                            {QStringLiteral("sparkles"), text("reminders.badge.task")},
                                            {QStringLiteral("zzz"), text("reminders.badge.snoozed")}}));
}

} // namespace
