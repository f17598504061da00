/*
 * Runs the whole reminders panel: reminders go into a store, the page model turns them into
 * sections and rows, and a QML view draws them. Typed text travels the other way, through the view
 * into the state's draft, and sending or clicking ends in recorded actions that leave the store as
 * it is. Tests therefore change the store themselves, then save and settle before they look at the
 * view. The page model outlives a loaded view, so a test can unload the panel and show it again on
 * the same model. Time comes from the manual clock, which starts at 14:05:42 on 10 March 2026.
 */
#include "reminders/views/ReminderDateField.h"
#include "reminders/views/RemindersLook.h"
#include "reminders/views/RemindersPageModel.h"

#include "RemindersFixture.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

using Kind = ReminderRowModel::Kind;

class RemindersViewTest : public test::RemindersTest {
protected:
    void TearDown() override
    {
        // The view was given a raw pointer to the page, and the page is destroyed before the
        // fixture's view harness, so the view has to go first.
        views.unload();
        test::RemindersTest::TearDown();
    }

    // Loads a new view on the existing page. It may be called again after an unload, which is how
    // a second appearance of the panel is tested. Tooltips are held back each time, because the
    // new view brings its own.
    QQuickItem* show()
    {
        QQuickItem* root = views.loadSource(
            QStringLiteral("import Vorlex.Reminders\nRemindersView { implicitHeight: 380 }\n"),
            {{QStringLiteral("page"), QVariant::fromValue(page.get())}}, 380);
        holdToolTips();
        return root;
    }

    // A reminder due that many seconds from now, or completed that long before now.
    Reminder add(const QString& title, qint64 dueIn, bool completed = false, const char* rule = "none")
    {
        // The same offset serves both dates: with completed set, -3600 gives a reminder that was
        // due and done an hour ago. The offset should be negative then, or the completion lies in
        // the future. The rule must be one that validated() accepts, since the optional is
        // unwrapped.
        Reminder r;
        r.id = QUuid::createUuid();
        r.title = title;
        r.fireDate = clock.now().addSecs(dueIn);
        r.repeatRule = *ReminderRepeat::validated(QString::fromLatin1(rule));
        r.createdAt = clock.now();
        if (completed)
            r.completedAt = clock.now().addSecs(dueIn);
        store.add(r);
        return r;
    }

    QStringList texts(const QString& name) const
    {
        // Hidden and fully transparent items are left out by shown(), so the list holds what a
        // user would see, in the order the harness finds it.
        QStringList list;
        for (QQuickItem* item : shown(name))
            list << item->property("text").toString();
        return list;
    }

    ReminderStore store;
    // Declared after the store, which it refers to, so that it is built later and destroyed
    // earlier.
    std::unique_ptr<RemindersPageModel> page = std::make_unique<RemindersPageModel>(state, store, calls.actions(state));
};

TEST_F(RemindersViewTest, AnEmptyStoreShowsTheEmptyStateAndOnlyCompletedTheClosedToggle)
{
    show();
    EXPECT_TRUE(shows(QStringLiteral("emptyState")));
    EXPECT_FALSE(shows(QStringLiteral("reminderList")));
    EXPECT_EQ(views.find(QStringLiteral("emptyDisc"))->size(), QSizeF(46, 46));
    EXPECT_FALSE(shows(QStringLiteral("optionsRow")));
    // The field takes the keyboard 0.08 s after the panel appears.
    QQuickItem* field = views.find(QStringLiteral("reminderField"));
    // 64 ms is still short of the 80 ms delay, and 64 + 32 = 96 ms is past it. Tests that type
    // advance by 96 ms first for this reason: before that the field has no focus to receive the
    // keys.
    views.advance(64ms);
    EXPECT_FALSE(field->hasActiveFocus());
    views.advance(32ms);
    EXPECT_TRUE(field->hasActiveFocus());
    views.checkGeometry(QStringLiteral("empty"));
    views.savePng(png(QStringLiteral("reminders-empty")));

    // Added while the panel is open, so this also checks that the view leaves the empty state by
    // itself.
    add(QStringLiteral("Paid the rent"), -3600, true);
    add(QStringLiteral("Sent the parcel"), -7200, true);
    views.settle();
    EXPECT_FALSE(shows(QStringLiteral("emptyState")));
    EXPECT_TRUE(shows(QStringLiteral("reminderList")));
    // With nothing but completed reminders the toggle stands alone: its count is 2, yet no row or
    // ordinary section header is drawn until it is opened.
    ASSERT_EQ(shown(QStringLiteral("completedToggle")).size(), 1);
    EXPECT_EQ(texts(QStringLiteral("sectionCount")), QStringList{QStringLiteral("2")});
    EXPECT_TRUE(shown(QStringLiteral("reminderRow")).isEmpty());
    EXPECT_TRUE(shown(QStringLiteral("sectionHeader")).isEmpty());
}

TEST_F(RemindersViewTest, ABlankTitleIsRefusedAndTheFirstCharacterShowsTheOptions)
{
    show();
    views.advance(96ms);
    QQuickItem* send = views.find(QStringLiteral("sendButton"));
    QQuickItem* card = views.find(QStringLiteral("composerCard"));
    views.type(QStringLiteral("   "));
    // The draft keeps the blanks as typed; they count as empty when the panel decides whether to
    // send or to show the options.
    EXPECT_EQ(state.reminderDraft(), QStringLiteral("   "));
    EXPECT_FALSE(send->isEnabled());
    // Both ways of sending are tried, since the key does not pass through the disabled button.
    views.key(Qt::Key_Return);
    views.click(send);
    views.advance(200ms);
    EXPECT_TRUE(calls.created.empty());
    EXPECT_EQ(state.reminderDraft(), QStringLiteral("   ")) << "the text stays as typed";
    EXPECT_FALSE(shows(QStringLiteral("optionsRow")));
    EXPECT_EQ(card->property("color").value<QColor>(), RemindersLook::composerFill(false));

    // The draft is now three blanks and a "B". The options are there at once, while the colours
    // are compared 200 ms later, when their transition has had time to end.
    views.type(QStringLiteral("B"));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_TRUE(shows(QStringLiteral("optionsRow")));
    EXPECT_TRUE(shows(QStringLiteral("composerDivider")));
    views.advance(200ms);
    EXPECT_EQ(card->property("color").value<QColor>(), RemindersLook::composerFill(true));
    EXPECT_EQ(card->property("border").value<QObject*>()->property("color").value<QColor>(),
              RemindersLook::composerBorder(true));
    // The bell takes the alpha of its colour as the item's opacity, so the alpha is what gets
    // compared here.
    EXPECT_EQ(views.find(QStringLiteral("composerBell"))->opacity(), RemindersLook::bellColor(true).alphaF());
    views.type(QStringLiteral("uy milk"));
    views.advance(200ms);
    views.checkGeometry(QStringLiteral("options"));
    views.savePng(png(QStringLiteral("reminders-composer")));

    // Cleared through the state and not through the field, to show that the view follows the draft
    // when something else changes it.
    state.setReminderDraft(QString());
    views.advance(200ms);
    EXPECT_FALSE(shows(QStringLiteral("optionsRow")));
    EXPECT_FALSE(send->isEnabled());
}

TEST_F(RemindersViewTest, CreatingTrimsClearsAndResetsTheDateAndRule)
{
    show();
    views.advance(96ms);
    // One hour ahead with the seconds dropped: 14:05:42 becomes 15:05.
    EXPECT_EQ(page->draftDate(), QDateTime(QDate(2026, 3, 10), QTime(15, 5), Qt::LocalTime));
    page->setRepeatRule(QStringLiteral("weekly"));
    views.type(QStringLiteral("  Call Ada  "));
    // The time moves to 14:15:42 between choosing and sending. The reminder must keep the 15:05
    // already shown, while the next draft starts from the new time, at 15:15.
    clock.advance(10min);
    views.key(Qt::Key_Return);
    ASSERT_EQ(calls.created.size(), 1u);
    const test::ReminderCalls::Created& made = calls.created.front();
    EXPECT_EQ(made.title, QStringLiteral("Call Ada"));
    EXPECT_EQ(made.fireDate, QDateTime(QDate(2026, 3, 10), QTime(15, 5), Qt::LocalTime)) << "the date as chosen";
    EXPECT_EQ(made.repeatRule.rawValue(), QStringLiteral("weekly"));
    EXPECT_EQ(made.taskPrompt, std::nullopt);
    // The fixture's callback reads the draft at the moment it is called, so an empty value proves
    // that clearing comes before the action.
    EXPECT_TRUE(made.draftWhenCreated.isEmpty()) << "the field empties first";
    EXPECT_EQ(page->draftDate(), QDateTime(QDate(2026, 3, 10), QTime(15, 15), Qt::LocalTime));
    EXPECT_EQ(page->repeatRule(), QStringLiteral("none"));
    EXPECT_TRUE(views.find(QStringLiteral("reminderField"))->hasActiveFocus()) << "the focus stays";

    // An hour after 23:30:10 crosses midnight to 00:30 on the 11th. The second check adds 999 ms,
    // which must be dropped along with the seconds, or the dates would not be equal.
    const QDateTime late(QDate(2026, 3, 10), QTime(23, 30, 10), Qt::LocalTime);
    EXPECT_EQ(RemindersPageModel::defaultDraftDate(late), QDateTime(QDate(2026, 3, 11), QTime(0, 30), Qt::LocalTime));
    EXPECT_EQ(RemindersPageModel::defaultDraftDate(late.addMSecs(999)), QDateTime(QDate(2026, 3, 11), QTime(0, 30), Qt::LocalTime));
}

TEST_F(RemindersViewTest, ThreeSectionsTheirCountsAndTheFirstFifteenCompleted)
{
    const Reminder late = add(QStringLiteral("Renew the passport"), -300);
    add(QStringLiteral("Book the dentist"), -2 * 86400);
    const Reminder soon = add(QStringLiteral("Standup"), 1800, false, "weekdays");
    add(QStringLiteral("Summarise the AI newsletters and send the digest to the whole team before lunch"), 3 * 86400, false,
        "every:3:week");
    // The edits go straight into the stored reminder through the pointer from find(), so they need
    // the save() that follows.
    store.find(store.reminders().front().id)->taskPrompt = QStringLiteral("Summarise the AI newsletters");
    store.find(store.reminders().front().id)->snoozedUntil = clock.now().addSecs(600);
    store.save();
    // Twenty, one minute apart, from 600 s to 1740 s ago: more than the fifteen that an opened
    // section lists.
    for (int i = 0; i < 20; ++i)
        add(QStringLiteral("Done %1").arg(i), -600 - 60 * i, true);
    show();
    views.advance(200ms);

    EXPECT_EQ(texts(QStringLiteral("sectionTitle")),
              (QStringList{QStringLiteral("Overdue"), QStringLiteral("Upcoming"), QStringLiteral("Completed")}));
    // The completed count is the full 20, although the section is closed and would list fifteen
    // when open.
    EXPECT_EQ(texts(QStringLiteral("sectionCount")), (QStringList{QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("20")}));
    QList<QQuickItem*> rows = shown(QStringLiteral("reminderRow"));
    ASSERT_EQ(rows.size(), 4);
    // The view's reminderID is the upper-case id without braces, unlike the recorded calls, which
    // keep it in lower case.
    EXPECT_EQ(rows[0]->property("reminderID").toString(), late.id.toString(QUuid::WithoutBraces).toUpper()) << "newest overdue first";
    EXPECT_EQ(rows[2]->property("reminderID").toString(), soon.id.toString(QUuid::WithoutBraces).toUpper()) << "soonest upcoming first";
    // One bar for each of the two overdue rows. Relative times also come to two, but for other
    // rows: 300 s late and 1800 s ahead lie within a day, while two days late and three days ahead
    // do not.
    EXPECT_EQ(shown(QStringLiteral("overdueBar")).size(), 2);
    EXPECT_EQ(texts(QStringLiteral("relativeText")).size(), 2) << "the late one and the standup only";

    // Opening inserts the rows (which the view fades in) instead of drawing a new list.
    QSignalSpy resets(page.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(page.get(), &QAbstractItemModel::rowsInserted);
    views.click(views.find(QStringLiteral("completedToggle")));
    EXPECT_EQ(resets.size(), 0);
    ASSERT_EQ(inserted.size(), 1);
    // rowsInserted carries the parent, the first row and the last row. Both ends are included,
    // hence the + 1.
    EXPECT_EQ(inserted[0][2].toInt() - inserted[0][1].toInt() + 1, 15);
    EXPECT_EQ(views.find(QStringLiteral("toggleHeader"))->property("symbol").toString(), QStringLiteral("chevron.down"));
    views.advance(200ms);
    // The list is lazy: scroll through it and count the completed rows that were made.
    QQuickItem* list = views.find(QStringLiteral("reminderList"));
    QSet<QString> completed;
    // Rows are collected before each scroll, so the first pass sees the top of the list. Steps of
    // 120 overlap, and the set drops a row that is met twice.
    for (int step = 0; step < 40; ++step) {
        for (QQuickItem* row : shown(QStringLiteral("reminderRow")))
            if (row->property("kind").toInt() == int(Kind::completed))
                completed.insert(row->property("reminderID").toString());
        list->setProperty("contentY", step * 120.0);
        views.settle();
    }
    EXPECT_EQ(completed.size(), 15);
    // Three section headings, the four open rows and the fifteen listed completed ones: 22 in all.
    EXPECT_EQ(page->rowCount(), 3 + 4 + 15);
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    views.advance(100ms);
    views.checkGeometry(QStringLiteral("sections"));
    views.savePng(png(QStringLiteral("reminders-sections")));
}

TEST_F(RemindersViewTest, APointerOverARowShowsItsButtonsAndEachControlCallsItsAction)
{
    const Reminder late = add(QStringLiteral("Renew the passport"), -300);
    const Reminder soon = add(QStringLiteral("Standup"), 1800, false, "daily");
    const Reminder done = add(QStringLiteral("Paid the rent"), -3600, true);
    show();
    page->toggleCompleted();
    views.advance(200ms);
    QList<QQuickItem*> rows = shown(QStringLiteral("reminderRow"));
    ASSERT_EQ(rows.size(), 3);
    // The rows follow the sections: 0 is overdue, 1 upcoming and 2 completed.
    QQuickItem* upcoming = rows[1];
    // The same names repeat in every row, so a control is picked by its ancestor. The result is
    // null when the row has no such control, and the checks below use it directly.
    const auto child = [&](QQuickItem* row, const char* name) {
        for (QQuickItem* item : views.findAll(QString::fromLatin1(name)))
            if (row->isAncestorOf(item))
                return item;
        return static_cast<QQuickItem*>(nullptr);
    };
    // The buttons are hidden by opacity, so the item can be found before the pointer arrives.
    EXPECT_EQ(child(upcoming, "hoverButtons")->opacity(), 0);
    EXPECT_EQ(upcoming->property("color").value<QColor>(), RemindersLook::rowFill(int(Kind::upcoming), false));

    views.hover(upcoming);
    views.advance(128ms);
    EXPECT_EQ(upcoming->property("color").value<QColor>(), RemindersLook::rowFill(int(Kind::upcoming), true));
    EXPECT_EQ(upcoming->property("border").value<QObject*>()->property("color").value<QColor>(),
              RemindersLook::rowBorder(int(Kind::upcoming), true));
    EXPECT_EQ(child(upcoming, "hoverButtons")->opacity(), 1);
    EXPECT_EQ(child(upcoming, "markCheck")->opacity(), 1);
    EXPECT_FALSE(child(upcoming, "snoozeButton")->isVisible()) << "only overdue rows snooze";
    // This reminder repeats daily, so its help speaks of completing and not of marking it done.
    EXPECT_EQ(child(upcoming, "completeButton")->property("help").toString(),
              Localization::shared().string(QStringLiteral("reminders.help.complete")));
    views.savePng(png(QStringLiteral("reminders-hover")));

    const struct {
        QQuickItem* row;
        const char* control;
        QString expected;
    } controls[] = {
        {rows[0], "completeButton", call("completeReminder", late.id)},
        {rows[0], "snoozeButton", call("snoozeReminder", late.id)},
        {rows[0], "deleteButton", call("deleteReminder", late.id)},
        {rows[1], "completeButton", call("completeReminder", soon.id)},
        {rows[1], "deleteButton", call("deleteReminder", soon.id)},
        {rows[2], "deleteButton", call("deleteReminder", done.id)},
    };
    for (const auto& c : controls) {
        // Cleared for each control, so that the comparison also fails when a click calls a second
        // action or the same one twice.
        calls.calls.clear();
        // The pointer has to rest on the row first, since the buttons fade in under it. The
        // actions leave the store alone, so the row pointers stay usable for the whole loop.
        views.hover(c.row);
        views.advance(150ms);
        views.click(child(c.row, c.control));
        EXPECT_EQ(calls.calls, QStringList{c.expected}) << c.control;
    }
    EXPECT_EQ(child(rows[2], "completeButton")->isVisible(), false) << "a completed row has only its mark";
    EXPECT_TRUE(child(rows[2], "doneMark")->isVisible());

    // A change that keeps every row in its place redraws that row alone, in place.
    QSignalSpy resets(page.get(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(page.get(), &QAbstractItemModel::dataChanged);
    // The title plays no part in the order or the section, so the change must arrive as a single
    // dataChanged.
    store.find(soon.id)->title = QStringLiteral("Standup, moved to the big room");
    store.save();
    views.settle();
    EXPECT_EQ(resets.size(), 0);
    ASSERT_EQ(changed.size(), 1);
    // Headings count as model rows: 0 is the overdue heading, 1 the passport, 2 the upcoming
    // heading and 3 the standup. In the list of drawn rows above, the same reminder is number 1.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 3);
    // Read through the pointer taken before the change, which shows that the delegate was kept and
    // not made anew.
    EXPECT_EQ(rows[1]->property("title").toString(), QStringLiteral("Standup, moved to the big room"));
}

TEST_F(RemindersViewTest, TheRepeatMenuChecksTheCurrentRule)
{
    show();
    views.advance(96ms);
    // The repeat chip sits among the options, which stay hidden while the draft is blank.
    views.type(QStringLiteral("Water the plants"));
    views.advance(200ms);
    QQuickItem* chip = views.find(QStringLiteral("repeatChip"));
    views.click(chip);
    views.advance(300ms);
    // Looked up among the QObject children, because a popup is not an item and the harness
    // searches for items.
    QObject* menu = views.root()->findChild<QObject*>(QStringLiteral("repeatMenu"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->property("opened").toBool());
    // The menu's items hang from their instantiators, outside the item tree.
    const auto items = [&] {
        // Gathered afresh on every call, so the later check reads the menu as it is after the
        // choice.
        QList<QQuickItem*> list;
        for (QQuickItem* item : views.root()->findChildren<QQuickItem*>(QStringLiteral("repeatItem")))
            list << item;
        return list;
    };
    const auto checked = [&] {
        QStringList list;
        for (QQuickItem* item : items())
            if (item->property("current").toBool())
                list << item->property("text").toString();
        return list;
    };
    QStringList labels;
    for (QQuickItem* item : items())
        labels << item->property("text").toString();
    // Five fixed rules come before or among the presets, and the first entry is the default rule,
    // which starts out checked.
    ASSERT_EQ(labels.size(), 5 + int(ReminderRepeat::everyPresets().size()));
    EXPECT_EQ(labels.first(), ReminderRepeat().localizedLabel());
    EXPECT_EQ(checked(), QStringList{ReminderRepeat().localizedLabel()});
    views.savePng(png(QStringLiteral("reminders-repeat-menu")));

    const ReminderRepeat everyThreeWeeks = *ReminderRepeat::validated(QStringLiteral("every:3:week"));
    // The item's signal is raised directly, so this covers what a choice does and not the click
    // itself. The rule has to be among the presets, or nothing would be triggered.
    for (QQuickItem* item : items())
        if (item->property("text").toString() == everyThreeWeeks.localizedLabel())
            QMetaObject::invokeMethod(item, "triggered");
    views.advance(300ms);
    EXPECT_EQ(page->repeatRule(), QStringLiteral("every:3:week"));
    // Comparing the whole list shows that the mark moved: the default rule must have lost it.
    EXPECT_EQ(checked(), QStringList{everyThreeWeeks.localizedLabel()});
    EXPECT_EQ(views.find(QStringLiteral("repeatLabel"))->property("text").toString(), everyThreeWeeks.localizedLabel());
    EXPECT_EQ(views.find(QStringLiteral("repeatLabel"))->property("color").value<QColor>().name(QColor::HexArgb),
              RemindersLook::reminderAccent().name(QColor::HexArgb));
}

TEST_F(RemindersViewTest, EachAppearanceResetsTheDateAndKeepsTheText)
{
    show();
    views.advance(96ms);
    views.type(QStringLiteral("Pick up the keys"));
    page->dateField()->setFocusedField(int(ReminderDateField::Field::day));
    page->dateField()->step(2);
    page->setRepeatRule(QStringLiteral("daily"));
    // Two steps on the day take the 10th to the 12th, so a date that survived the unload would
    // show up below.
    EXPECT_EQ(page->draftDate().toLocalTime().date(), QDate(2026, 3, 12));
    views.unload();

    // 14:05:42 plus three hours is 17:05:42, which makes the fresh default 18:05 on the 10th.
    clock.advance(3h);
    show();
    views.advance(96ms);
    EXPECT_EQ(page->draftDate(), QDateTime(QDate(2026, 3, 10), QTime(18, 5), Qt::LocalTime));
    EXPECT_EQ(views.find(QStringLiteral("reminderField"))->property("text").toString(), QStringLiteral("Pick up the keys"));
    EXPECT_EQ(page->repeatRule(), QStringLiteral("daily")) << "the rule stays with the panel's state";
}

TEST_F(RemindersViewTest, TheDateFieldStepsTakesDigitsAndKeepsToNow)
{
    using Field = ReminderDateField::Field;
    ReminderDateField& field = *page->dateField();
    // English writes the month before the day, and the time after.
    EXPECT_EQ(ReminderDateField::order(), (std::vector<Field>{Field::month, Field::day, Field::hour, Field::minute}));
    const auto at = [](int day, int hour, int minute, int month = 3) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::LocalTime);
    };
    EXPECT_EQ(field.value(), at(10, 15, 5));

    // The steps build on one another: each starts from the value the one before left behind, so
    // their order matters. The last goes from 11 March back to the 8th, before now, and lands on
    // the clock's exact time, seconds included.
    const struct {
        Field field;
        int delta;
        QDateTime after;
    } steps[] = {
        {Field::minute, 1, at(10, 15, 6)},
        {Field::hour, 2, at(10, 17, 6)},
        {Field::day, 1, at(11, 17, 6)},
        {Field::month, 1, at(11, 17, 6, 4)},
        {Field::month, -1, at(11, 17, 6)},
        // Below now: the value snaps up to it.
        {Field::day, -3, clock.now()},
    };
    for (const auto& s : steps) {
        field.setFocusedField(int(s.field));
        field.step(s.delta);
        EXPECT_EQ(field.value(), s.after) << int(s.field) << " " << s.delta;
    }

    // Digits: "1", "2" fill the month and move on to the day; "2", "5" on to the hour.
    field.setValue(at(11, 17, 6));
    field.setFocusedField(int(Field::month));
    field.typeDigit(1);
    EXPECT_EQ(field.value(), clock.now()) << "11 January has passed";
    // The "1" has already pushed the value up to now, on the 10th. The second digit must still
    // give 11 December at 17:06, so it works from the day and time held before the typing began.
    field.typeDigit(2);
    EXPECT_EQ(field.value(), at(11, 17, 6, 12)) << "read against the value before the first digit";
    EXPECT_EQ(field.focusedField(), int(Field::day));
    // "2" alone could still become a day in the twenties, so the focus stays until "5" completes
    // the 25th.
    field.typeDigit(2);
    field.typeDigit(5);
    EXPECT_EQ(field.value(), at(25, 17, 6, 12));
    EXPECT_EQ(field.focusedField(), int(Field::hour));
    field.typeDigit(9);
    EXPECT_EQ(field.focusedField(), int(Field::minute)) << "no hour starts with 9 and goes on";
    // The 9 has already moved the focus on, so this digit goes to the minute and gives 09:07.
    field.typeDigit(7);
    EXPECT_EQ(field.value(), at(25, 9, 7, 12));

    // Through the view: a click on the minute focuses it, Up steps it, digits type into it.
    state.setReminderDraft(QStringLiteral("Call Ada"));
    show();
    views.advance(200ms);
    // Set after show(), because an appearance resets the date to an hour from now.
    field.setValue(QDateTime(QDate(2026, 12, 25), QTime(9, 7), Qt::LocalTime));
    views.settle();
    // The segments are drawn anew with each change.
    const auto segment = [&](int n) { return shown(QStringLiteral("dateSegment")).value(n); };
    ASSERT_EQ(shown(QStringLiteral("dateSegment")).size(), 4);
    views.click(segment(3));
    views.key(Qt::Key_Up);
    EXPECT_EQ(field.value(), QDateTime(QDate(2026, 12, 25), QTime(9, 8), Qt::LocalTime));
    // "4" and "5" are read as one number that replaces the 08, giving 09:45.
    views.type(QStringLiteral("45"));
    EXPECT_EQ(field.value(), QDateTime(QDate(2026, 12, 25), QTime(9, 45), Qt::LocalTime));
    EXPECT_EQ(page->draftDate(), field.value());

    // A click on the day opens the month grid; days before today are not offered.
    views.click(segment(1));
    views.advance(300ms);
    QObject* popup = views.root()->findChild<QObject*>(QStringLiteral("datePopup"));
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->property("opened").toBool());
    views.savePng(png(QStringLiteral("reminders-date-popup")));
    views.key(Qt::Key_Escape);
    views.advance(300ms);

    // The bound moves with the clock: a redraw after it passed the value snaps it up.
    clock.setNow(QDateTime(QDate(2026, 12, 26), QTime(8, 0), Qt::LocalTime));
    // Moving the clock does not touch the value by itself. The redraw applies the new bound, and
    // 25 December 09:45 becomes 26 December 08:00.
    page->redraw();
    EXPECT_EQ(field.value(), clock.now());
}

} // namespace
