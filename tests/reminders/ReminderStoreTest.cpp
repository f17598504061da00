/*
 * Runs ReminderStore against its real file: what gets written, what loads, what happens to a bad
 * file, and how the list is trimmed and split by the clock. A store loads in its constructor, so
 * storeWith writes the file first and then builds the store. In the other direction, storedBytes
 * and stored drain pending saves before they read, and a direct look at the file after a change
 * needs the same drain. Reminders carry numbered ids, so lists can be compared as plain integers,
 * order included.
 */
#include "reminders/ReminderStore.h"
#include "foundation/JSONValue.h"
#include "foundation/Paths.h"
#include "support/CountingUuids.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

const QDateTime t0 = QDateTime(QDate(2026, 8, 5), QTime(12, 0), Qt::UTC);

// A file that cannot be opened and an empty one both give empty bytes; a caller that must tell
// them apart has to check that the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder may not exist yet, or a test may have removed it. A failed assertion leaves only this
// helper, not the calling test. The bytes are flushed when the QFile is destroyed on return.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Times are whole seconds, as the stored form takes no fractions. createdAt comes to
// 2026-07-26T12:00:00Z, a text that the test of undecodable files searches for, so changing the
// offset here breaks that test.
Reminder reminder(int n, const char* rule = "none", QDateTime fireDate = t0)
{
    Reminder r;
    r.id = test::CountingUuids::number(n);
    r.title = QStringLiteral("reminder %1").arg(n);
    r.fireDate = fireDate;
    r.repeatRule = *ReminderRepeat::validated(QString::fromLatin1(rule));
    r.createdAt = t0.addDays(-10);
    return r;
}

Reminder completed(int n, QDateTime at)
{
    Reminder r = reminder(n);
    r.completedAt = at;
    return r;
}

// Takes the last twelve characters of the id as a decimal number:
// 00000000-0000-4000-8000-000000000001 becomes 1.
std::vector<int> numbers(const std::vector<Reminder>& list)
{
    std::vector<int> out;
    for (const Reminder& r : list)
        out.push_back(r.id.toString(QUuid::WithoutBraces).right(12).toInt());
    return out;
}

class ReminderStoreTest : public testing::Test {
protected:
    // The last write lands in this test's home, before the home goes.
    ~ReminderStoreTest() override { ReminderStore::drain(); }

    static QByteArray storedBytes()
    {
        ReminderStore::drain();
        return readFile(ReminderStore::filePath());
    }
    static std::vector<Reminder> stored() { return decodeReminders(storedBytes()); }

    // A store whose file held the list.
    static std::unique_ptr<ReminderStore> storeWith(const std::vector<Reminder>& list)
    {
        writeFile(ReminderStore::filePath(), encodeReminders(list));
        return std::make_unique<ReminderStore>();
    }

    test::ManualClock clock {t0};
};

TEST_F(ReminderStoreTest, TheFirstAddWritesAOneElementArrayWithSlashesEscaped)
{
    ReminderStore store;
    EXPECT_EQ(store.count(), 0);
    // Building a store with nothing to load creates no file; the first add does.
    EXPECT_FALSE(QFile::exists(ReminderStore::filePath()));
    int changes = 0;
    // The count is checked right after add without an event loop, so the signal has to arrive
    // before add returns.
    QObject::connect(&store, &ReminderStore::remindersChanged, [&] { ++changes; });
    Reminder r = reminder(1);
    r.note = QStringLiteral("see ~/Notes/plants.txt");
    store.add(r);
    EXPECT_EQ(changes, 1);
    const QByteArray bytes = storedBytes();
    EXPECT_TRUE(bytes.startsWith("[{\"id\":\"00000000-0000-4000-8000-000000000001\"")) << bytes.constData();
    EXPECT_TRUE(bytes.contains(R"("note":"see ~\/Notes\/plants.txt")")) << bytes.constData();
    EXPECT_EQ(stored(), std::vector<Reminder> {r});

    // A second store in the same run sees the reminder only because storedBytes has already
    // drained the save.
    ReminderStore again;
    EXPECT_EQ(again.reminders(), std::vector<Reminder> {r});
}

TEST_F(ReminderStoreTest, AFileThatDoesNotDecodeIsMovedAsideAndTheStoreStartsEmpty)
{
    const QByteArray good = encodeReminders({reminder(1)});
    // In order: an empty file, an object in place of the array, a reminder without createdAt,
    // times with fractions of a second, and text cut off in the middle. The replacements work on
    // copies and rely on the encoder's exact spelling; if one stopped matching, its row would
    // decode and the count below would be 1.
    const QByteArray rows[] = {
        QByteArray(),
        QByteArray("{}"),
        QByteArray(good).replace(",\"createdAt\":\"2026-07-26T12:00:00Z\"", ""),
        QByteArray(good).replace("12:00:00Z", "12:00:00.250Z"),
        QByteArray("[{\"id\":"),
    };
    for (const QByteArray& bytes : rows) {
        // Clears the .corrupt file of the row before, which could otherwise pass for this row's.
        QDir(Paths::dataDir()).removeRecursively();
        writeFile(ReminderStore::filePath(), bytes);
        ReminderStore store;
        EXPECT_EQ(store.count(), 0) << bytes.constData();
        EXPECT_EQ(readFile(ReminderStore::filePath() + QStringLiteral(".corrupt")), bytes);
        // Needed for the empty row, where readFile returns the same bytes for a missing file.
        EXPECT_TRUE(QFile::exists(ReminderStore::filePath() + QStringLiteral(".corrupt")));
        EXPECT_FALSE(QFile::exists(ReminderStore::filePath()));
        store.add(reminder(2));
        EXPECT_EQ(numbers(stored()), std::vector<int> {2}) << "the next save writes a fresh file";
    }
}

TEST_F(ReminderStoreTest, AnUnknownRuleLoadsAsOneShotAndIsWrittenBackAsNone)
{
    // The rule is changed in the encoded bytes because the reminder helper builds its rule through
    // validated, which has to accept the name.
    writeFile(
        ReminderStore::filePath(), QByteArray(encodeReminders({reminder(1, "daily")})).replace("daily", "hourly"));
    ReminderStore store;
    ASSERT_EQ(store.count(), 1);
    EXPECT_EQ(store.reminders()[0].repeatRule.rawValue(), QStringLiteral("none"));
    store.save();
    EXPECT_TRUE(storedBytes().contains(R"("repeatRule":"none")"));
}

TEST_F(ReminderStoreTest, PastTwoHundredAnAddDropsTheCompletedReminderAddedLongestAgo)
{
    // The list runs from newest to oldest, as add puts a reminder in front. It starts at exactly
    // 200, so adding 201 forces one out: 200, the completed one at the back, goes and 199 becomes
    // the last.
    std::vector<Reminder> list;
    for (int n = 1; n <= 198; ++n)
        list.push_back(reminder(n));
    list.push_back(completed(199, t0.addDays(-1)));
    list.push_back(completed(200, t0.addDays(-2)));
    std::unique_ptr<ReminderStore> store = storeWith(list);
    store->add(reminder(201));
    ASSERT_EQ(store->count(), 200);
    EXPECT_EQ(numbers(store->reminders()).front(), 201);
    EXPECT_EQ(numbers(store->reminders()).back(), 199);
    EXPECT_EQ(stored(), store->reminders());

    // Cuts off the two completed reminders and puts open ones in their place, so that nothing may
    // be dropped and the list grows to 201.
    list.resize(198);
    list.push_back(reminder(199));
    list.push_back(reminder(200));
    // The stored() call above has already drained the first store's save, so it cannot land on top
    // of the file written here.
    store = storeWith(list);
    store->add(reminder(201));
    EXPECT_EQ(store->count(), 201) << "open reminders are never dropped";
}

TEST_F(ReminderStoreTest, RemoveDropsEveryReminderWithTheIdAndSavesAlsoWhenNoneHadIt)
{
    // The id of reminder 1 occurs twice, and one remove has to take out both copies.
    std::unique_ptr<ReminderStore> store = storeWith({reminder(1), reminder(2), reminder(1), reminder(3)});
    int changes = 0;
    QObject::connect(store.get(), &ReminderStore::remindersChanged, [&] { ++changes; });
    store->remove(test::CountingUuids::number(1));
    EXPECT_EQ(numbers(store->reminders()), (std::vector<int> {2, 3}));
    // No reminder has this id, yet the change signal still comes, which makes the second of the
    // two counted below.
    store->remove(test::CountingUuids::number(9));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(numbers(stored()), (std::vector<int> {2, 3}));
    EXPECT_TRUE(store->find(test::CountingUuids::number(3)));
    EXPECT_FALSE(store->find(test::CountingUuids::number(1)));
}

TEST_F(ReminderStoreTest, EveryReminderIsInExactlyOneOfThePanelsLists)
{
    // A snooze does not take a reminder off the overdue list: it stays there by its original fire
    // date, an hour ago, and ties with reminder 3.
    Reminder snoozed = reminder(1, "none", t0.addSecs(-3600));
    snoozed.snoozedUntil = t0.addSecs(600);
    // Due at exactly the present moment already counts as overdue.
    Reminder dueNow = reminder(2, "none", t0);
    Reminder sameTime = reminder(3, "none", t0.addSecs(-3600));
    // A repeating reminder with a past date is listed as upcoming, not overdue, and comes first
    // there because that list runs from the earliest date.
    Reminder notRolled = reminder(4, "daily", t0.addDays(-2));
    Reminder later = reminder(5, "none", t0.addDays(1));
    Reminder weekly = reminder(6, "weekly", t0.addSecs(60));
    Reminder doneLongAgo = completed(7, t0.addDays(-5));
    Reminder doneDaily = reminder(8, "daily", t0.addDays(-1));
    doneDaily.completedAt = t0.addDays(-1);
    // Completion outweighs the date: with a fire date three days ahead it is still listed as
    // completed. That list goes by completion time, latest first, so one, three and five days ago
    // give 8, 9, 7.
    Reminder doneFuture = completed(9, t0.addDays(-3));
    doneFuture.fireDate = t0.addDays(3);
    std::unique_ptr<ReminderStore> store
        = storeWith({snoozed, dueNow, sameTime, notRolled, later, weekly, doneLongAgo, doneDaily, doneFuture});
    EXPECT_EQ(numbers(store->overdue()), (std::vector<int> {2, 1, 3})) << "latest first, ties in stored order";
    EXPECT_EQ(numbers(store->upcoming()), (std::vector<int> {4, 6, 5}));
    EXPECT_EQ(numbers(store->completed()), (std::vector<int> {8, 9, 7}));
    EXPECT_TRUE(store->hasOverdue());

    // Two hours back, the reminders due at noon and at eleven lie ahead again, though nothing in
    // the store has changed.
    clock.setNow(t0.addSecs(-7200));
    EXPECT_EQ(numbers(store->overdue()), std::vector<int> {}) << "computed afresh from the clock";
    EXPECT_FALSE(store->hasOverdue());
}

TEST_F(ReminderStoreTest, HasOverdueOnlyForAnOpenOneShotReminderWhoseTimeHasCome)
{
    // With no file the store is empty. Each store here lasts for one statement, and storeWith
    // replaces the file for the next.
    EXPECT_FALSE(ReminderStore().hasOverdue());
    EXPECT_FALSE(storeWith({reminder(1, "daily", t0.addDays(-3)), completed(2, t0)})->hasOverdue());
    EXPECT_TRUE(storeWith({reminder(1, "daily", t0.addDays(-3)), reminder(3, "none", t0)})->hasOverdue());
}

TEST_F(ReminderStoreTest, OfTwoSavesInQuickSuccessionTheSecondWins)
{
    ReminderStore store;
    store.add(reminder(1));
    store.add(reminder(2));
    EXPECT_EQ(numbers(stored()), (std::vector<int> {2, 1}));
    // find gives access to the stored reminder itself, so the edit changes the list at once but
    // reaches the file only with a save.
    store.find(test::CountingUuids::number(1))->title = QStringLiteral("changed");
    store.save();
    store.remove(test::CountingUuids::number(2));
    // The remove follows the save at once, so the file must show both: the new title, and reminder
    // 2 gone.
    EXPECT_EQ(stored(), store.reminders());
    EXPECT_EQ(stored()[0].title, QStringLiteral("changed"));
}

TEST_F(ReminderStoreTest, AFileThatCannotBeReadIsLeftAloneAndNothingIsWrittenThatRun)
{
    // CI runs as root, so a folder at the path stands for a file that cannot be read.
    ASSERT_TRUE(QDir().mkpath(ReminderStore::filePath()));
    // Gives the folder some content, so that replacing or emptying it would be noticed.
    writeFile(ReminderStore::filePath() + QStringLiteral("/inside"), "kept");
    ReminderStore store;
    EXPECT_EQ(store.count(), 0);
    store.add(reminder(1));
    EXPECT_EQ(store.count(), 1) << "the run goes on in memory";
    ReminderStore::drain();
    EXPECT_TRUE(QFileInfo(ReminderStore::filePath()).isDir());
    EXPECT_EQ(readFile(ReminderStore::filePath() + QStringLiteral("/inside")), "kept");
    // The file's own name is the sole entry, so neither a .corrupt copy nor a leftover from
    // writing was made beside it. Unlike content that does not decode, a failed read moves
    // nothing.
    EXPECT_EQ(QDir(Paths::dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("reminders.json")});
}

} // namespace
