/*
 * Runs TaskStore against a real file in the data folder and checks what reaches the disk, what is
 * read back and what survives when the file cannot be used. A typical test puts bytes in place by
 * hand or through encodeTasks, constructs a store to load them, then compares the store's list,
 * the file, or both. Writes are queued, so a test has to drain the store before the file shows
 * their effect. The path is static and shared by the stores, so a test that counts tasks or
 * expects no file needs a data folder with nothing left in it.
 */
#include "foundation/Clock.h"
#include "foundation/JSONValue.h"
#include "foundation/Paths.h"
#include "foundation/UuidSource.h"
#include "support/CountingUuids.h"
#include "support/ManualClock.h"
#include "support/PrivateNamespace.h"
#include "support/QtPrinters.h"
#include "tasks/TaskStore.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <sys/mount.h>

using namespace vorlex;

namespace {

// A whole second in UTC, because the file keeps no fractions: a date with milliseconds would not
// compare equal after a round trip.
const QDateTime t0 = QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC);

// Gives empty bytes both for a file that cannot be opened and for one with nothing in it, so
// compare the result with non-empty text or check existence apart.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ReadWrite opens without truncating, so the contents stay. A failed ASSERT leaves only this
// helper; the calling test runs on.
void setModified(const QString& path, const QDateTime& date)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(date, QFileDevice::FileModificationTime));
}

// Creates the parent folders first, since a test may have removed the data folder. The file is
// closed on return, so a modification time set afterwards is not overtaken by a late flush.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Equal arguments give equal tasks, so a test can rebuild the expected value instead of keeping
// it. The number is padded to twelve decimal digits: 101 ends the id in 000000000101.
AgentTask makeTask(int n, TaskStatus status = TaskStatus::done)
{
    AgentTask task;
    task.id = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
    task.prompt = QStringLiteral("task %1").arg(n);
    task.status = status;
    task.createdAt = t0;
    task.updatedAt = t0;
    task.workspacePath = QStringLiteral("/home/u/Documents/Vorlex Tasks/t%1").arg(n);
    return task;
}

QStringList dataFiles() { return QDir(Paths::dataDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

class TaskStoreTest : public testing::Test {
protected:
    // Each test reads the store's file only after its queued writes have landed.
    static QByteArray storedBytes()
    {
        TaskStore::drain();
        return readFile(TaskStore::filePath());
    }
};

TEST_F(TaskStoreTest, WritesKeysInFieldOrderWithSlashesEscapedAndLeavesOutWhatIsAbsent)
{
    AgentTask full = makeTask(1, TaskStatus::waitingApproval);
    full.customTitle = QStringLiteral("Title");
    // The id is given with a lower-case "a" and expected in the file as "A": ids are written in
    // upper case.
    full.steps.push_back(TaskStep{QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-00000000000a")), t0,
                                  QStringLiteral("a/b")});
    full.resultText = QStringLiteral("r");
    full.pendingCommand = QStringLiteral("ls /");
    full.tokenTotal = 42;
    const QByteArray expected
        = R"([{"id":"00000000-0000-0000-0000-000000000001","prompt":"task 1","customTitle":"Title","status":"waiting_approval",)"
          R"("createdAt":"2025-03-14T09:26:53Z","updatedAt":"2025-03-14T09:26:53Z","workspacePath":"\/home\/u\/Documents\/Vorlex Tasks\/t1",)"
          R"("steps":[{"id":"00000000-0000-0000-0000-00000000000A","date":"2025-03-14T09:26:53Z","text":"a\/b"}],)"
          R"("resultText":"r","pendingCommand":"ls \/","tokenTotal":42},)"
          R"({"id":"00000000-0000-0000-0000-000000000002","prompt":"task 2","status":"done","createdAt":"2025-03-14T09:26:53Z",)"
          R"("updatedAt":"2025-03-14T09:26:53Z","workspacePath":"\/home\/u\/Documents\/Vorlex Tasks\/t2","steps":[],"resultText":""}])";
    // The second task shows which fields may be absent: customTitle, pendingCommand and tokenTotal
    // vanish when unset, while empty steps and an empty resultText are still written.
    EXPECT_EQ(encodeTasks({full, makeTask(2)}), expected);
    EXPECT_EQ(decodeTasks(expected), (std::vector<AgentTask>{full, makeTask(2)}));

    // Text written some other way (by hand, by an older writer) reads as the same list.
    const auto edit = [&](const char* from, const char* to) { return QByteArray(expected).replace(from, to); };
    // In order: extra white space, swapped keys, 42.0 for an integer, an escaped letter in a key,
    // an unknown key with nested values, a repeated key whose last value wins, an escaped slash,
    // and null read as absent. The first edit replaces every comma, bracket and brace, which works
    // because no string value here contains one.
    const QByteArray sameList[] = {
        edit(",", ",\n  ").replace("\":", "\" : ").replace("[", "[ ").replace("}", "\t}"),
        edit(R"("id":"00000000-0000-0000-0000-000000000001","prompt":"task 1")",
             R"("prompt":"task 1","id":"00000000-0000-0000-0000-000000000001")"),
        edit("\"tokenTotal\":42", "\"tokenTotal\":42.0"),
        edit("[{\"id\"", "[{\"\\u0069d\""),
        edit("\"resultText\":\"r\"", "\"other\":[1,{\"x\":null}],\"resultText\":\"r\""),
        edit("\"prompt\":\"task 1\"", "\"prompt\":\"x\",\"prompt\":\"task 1\""),
        edit("\"text\":\"a\\/b\"", "\"text\":\"a\\u002fb\""),
        edit("\"resultText\":\"\"}]", "\"resultText\":\"\",\"customTitle\":null,\"pendingCommand\":null,\"tokenTotal\":null}]"),
    };
    for (const QByteArray& bytes : sameList)
        EXPECT_EQ(decodeTasks(bytes), (std::vector<AgentTask>{full, makeTask(2)})) << bytes.constData();
    // The two escapes d83d and de00 are halves of one character and must be joined: 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    const QByteArray escaped = edit("\"text\":\"a\\/b\"", R"("text":"\u00e9\ud83d\ude00\"\\\n")");
    EXPECT_EQ(decodeTasks(escaped)[0].steps[0].text, QString::fromUtf8("\u00e9\U0001F600\"\\\n"));
}

TEST_F(TaskStoreTest, AFractionOfASecondIsLostOnTheWayThroughTheFile)
{
    {
        TaskStore store;
        AgentTask task = makeTask(1);
        // 53.750 seconds come back as 53, cut off and not rounded up to 54.
        task.createdAt = t0.addMSecs(750);
        store.add(task);
    }
    TaskStore::drain();
    TaskStore again;
    ASSERT_EQ(again.count(), 1);
    EXPECT_EQ(again.tasks()[0].createdAt, t0);
}

TEST_F(TaskStoreTest, AFileThatDoesNotDecodeIsSetAsideWholeAndTheListStartsEmpty)
{
    const QByteArray good = encodeTasks({makeTask(1)});
    // Each row breaks one rule: an unknown status, a fractional second, a number for a date, a
    // missing resultText, an object for the list, a truncated text, a byte that is not UTF-8, half
    // a surrogate pair, a raw control character, and text after the end.
    const QByteArray rows[] = {
        QByteArray(good).replace("\"done\"", "\"paused\""),
        QByteArray(good).replace("09:26:53Z\",\"updatedAt", "09:26:53.250Z\",\"updatedAt"),
        QByteArray(good).replace("\"2025-03-14T09:26:53Z\",\"workspacePath", "1741944413,\"workspacePath"),
        QByteArray(good).replace("\"resultText\":\"\"", "\"other\":1"),
        QByteArray("{}"),
        QByteArray("[{\"id\":"),
        QByteArray(good).replace("task 1", "task \xFF"),
        QByteArray(good).replace("task 1", "task \\ud800"),
        QByteArray(good).replace("task 1", "task\x01"),
        QByteArray(good) + "x",
    };
    for (const QByteArray& bytes : rows) {
        // Clears the copy set aside for the previous row. With it still there, this row's copy
        // would not get the plain ".corrupt" name that is read below.
        QDir(Paths::dataDir()).removeRecursively();
        writeFile(TaskStore::filePath(), bytes);
        TaskStore store;
        EXPECT_EQ(store.count(), 0) << bytes.constData();
        EXPECT_EQ(readFile(TaskStore::filePath() + QStringLiteral(".corrupt")), bytes);
        EXPECT_FALSE(QFile::exists(TaskStore::filePath()));
    }
}

TEST_F(TaskStoreTest, ASecondCorruptionKeepsTheFirstCopy)
{
    writeFile(TaskStore::filePath(), "first");
    { TaskStore store; }
    writeFile(TaskStore::filePath(), "second");
    { TaskStore store; }
    QStringList copies = dataFiles().filter(QStringLiteral("corrupt"));
    ASSERT_EQ(copies.size(), 2);
    QByteArrayList contents;
    for (const QString& name : copies)
        contents.append(readFile(Paths::dataDir() + QLatin1Char('/') + name));
    // The test leaves the second copy's name open, so the listing order says nothing about which
    // came first; sorting the contents makes the comparison independent of it.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (QByteArrayList{"first", "second"}));
}

TEST_F(TaskStoreTest, AnUndecodableFileThatCannotBeMovedIsNeverWrittenOver)
{
    // On false the test ends here, before anything is mounted.
    if (!test::inPrivateNamespace({QStringLiteral("-rm")}))
        return;
    writeFile(TaskStore::filePath(), "broken");
    const QByteArray path = QFile::encodeName(TaskStore::filePath());
    // A mount point cannot be renamed.
    ASSERT_EQ(::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr), 0);
    TaskStore store;
    store.add(makeTask(1));
    EXPECT_EQ(store.count(), 1) << "the list goes on in memory";
    // Draining first gives a write queued by add the chance to land, so unchanged bytes mean that
    // none was made.
    EXPECT_EQ(storedBytes(), "broken");
    ::umount(path.constData());
    EXPECT_EQ(readFile(TaskStore::filePath()), "broken");
}

TEST_F(TaskStoreTest, RunsCutOffByTheLastProcessBecomeInterruptedOnce)
{
    // The old result and the pending command are there to be replaced and cleared; otherwise the
    // checks below would pass on a task that never had them.
    AgentTask waiting = makeTask(1, TaskStatus::waitingApproval);
    waiting.pendingCommand = QStringLiteral("rm x");
    waiting.resultText = QStringLiteral("earlier");
    writeFile(TaskStore::filePath(), encodeTasks({waiting, makeTask(2)}));
    // Set before the store is built, because loading dates the added step by the clock. A day's
    // distance separates that date from updatedAt, which must stay at t0.
    test::ManualClock clock(t0.addDays(1));
    TaskStore store;
    const AgentTask& task = store.tasks()[0];
    EXPECT_EQ(task.status, TaskStatus::interrupted);
    EXPECT_FALSE(task.pendingCommand);
    EXPECT_EQ(task.resultText, QStringLiteral("The task was interrupted because Vorlex quit before it finished."));
    ASSERT_EQ(task.steps.size(), 1u);
    EXPECT_EQ(task.steps[0].date, t0.addDays(1));
    EXPECT_EQ(task.updatedAt, t0);
    EXPECT_EQ(store.tasks()[1], makeTask(2));
    // The change is saved as well as held in memory, so the next start finds the task already
    // interrupted.
    EXPECT_EQ(decodeTasks(storedBytes()), store.tasks());
}

TEST_F(TaskStoreTest, AFileOfFinishedTasksIsNotRewrittenAtStart)
{
    const QByteArray stored = encodeTasks({makeTask(1), makeTask(2, TaskStatus::failed)});
    writeFile(TaskStore::filePath(), stored);
    // Puts the file's time in the past, so that any rewrite would show as a newer time even if the
    // bytes came out the same.
    setModified(TaskStore::filePath(), t0);
    { TaskStore store; }
    TaskStore::drain();
    EXPECT_EQ(QFileInfo(TaskStore::filePath()).lastModified().toUTC(), t0);
}

TEST_F(TaskStoreTest, PastAHundredTasksOnlyTheOldestFinishedOneGoes)
{
    std::vector<AgentTask> tasks;
    // Builds the list newest first: 98 running tasks, then the finished 2 and the running 1, which
    // makes 100. Adding from the back makes 1 the oldest; the dates cannot tell, as all are t0.
    for (int n = 100; n >= 3; --n)
        tasks.push_back(makeTask(n, TaskStatus::running));
    tasks.push_back(makeTask(2, TaskStatus::done));
    tasks.push_back(makeTask(1, TaskStatus::running));
    {
        TaskStore store;
        for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
            store.add(*it);
        ASSERT_EQ(store.count(), 100);
        store.add(makeTask(101, TaskStatus::running));
        EXPECT_EQ(store.count(), 100);
        EXPECT_FALSE(store.task(makeTask(2).id)) << "the finished task goes";
        EXPECT_TRUE(store.task(makeTask(1).id)) << "the older running one stays";
        // By now nothing finished is left to drop, so the list grows past its bound to 101.
        store.add(makeTask(102, TaskStatus::running));
        EXPECT_EQ(store.count(), 101) << "no active task is dropped to keep the bound";
    }
}

TEST_F(TaskStoreTest, StepsKeepTheNewestTwoHundredAndAnUnknownIdWritesNothing)
{
    TaskStore store;
    store.appendStep(makeTask(1).id, QStringLiteral("lost"));
    TaskStore::drain();
    EXPECT_FALSE(QFile::exists(TaskStore::filePath()));

    test::ManualClock clock(t0);
    store.add(makeTask(1, TaskStatus::running));
    // One step more than is kept: step 1 falls off the front and 2 to 201 remain.
    for (int n = 1; n <= 201; ++n)
        store.appendStep(makeTask(1).id, QString::number(n));
    const AgentTask task = *store.task(makeTask(1).id);
    ASSERT_EQ(task.steps.size(), 200u);
    EXPECT_EQ(task.steps.front().text, QStringLiteral("2"));
    EXPECT_EQ(task.steps.back().text, QStringLiteral("201"));
    EXPECT_EQ(decodeTasks(storedBytes()), store.tasks());
}

TEST_F(TaskStoreTest, ChangesAreToldAndRemovingKeepsTheWorkingFolder)
{
    const QString folder = Paths::dataDir() + QStringLiteral("/work");
    QDir().mkpath(folder);
    TaskStore store;
    int told = 0;
    QObject::connect(&store, &TaskStore::tasksChanged, [&] { ++told; });
    AgentTask task = makeTask(1);
    task.workspacePath = folder;
    store.add(task);
    store.remove(task.id);
    EXPECT_EQ(told, 2);
    EXPECT_EQ(store.count(), 0);
    EXPECT_TRUE(QDir(folder).exists());
    // An emptied list is written as an empty array; the file is not deleted.
    EXPECT_EQ(storedBytes(), "[]");
}

TEST(AgentTask, TitleAndDeliverable)
{
    AgentTask task = makeTask(1);
    task.prompt = QStringLiteral("\n  Summarise the notes \t\n");
    EXPECT_EQ(task.displayTitle(), QStringLiteral("Summarise the notes"));
    // 70 characters are cut to 64 and an ellipsis is added, 65 in all. The title further down
    // keeps its outer spaces: only the prompt is trimmed.
    task.customTitle = QString(70, QLatin1Char('x'));
    EXPECT_EQ(task.displayTitle(), QString(64, QLatin1Char('x')) + QChar(0x2026));
    task.customTitle = QStringLiteral(" kept as given ");
    EXPECT_EQ(task.displayTitle(), QStringLiteral(" kept as given "));

    task.workspacePath = Paths::dataDir() + QStringLiteral("/deliverable");
    EXPECT_FALSE(task.latestHTMLFile());
    // The time is set after the write, since writing would move it to the present.
    const auto put = [&](const char* name, int minutes) {
        const QString path = task.workspacePath + QLatin1Char('/') + QLatin1String(name);
        writeFile(path, "<p>");
        setModified(path, t0.addSecs(60 * minutes));
    };
    put("a.html", 1);
    put("b.HTML", 2);
    put("c.htm", 3);
    QDir().mkpath(task.workspacePath + QStringLiteral("/sub"));
    put("sub/d.html", 4);
    // The newest file does not win: sub/d.html lies in a subfolder and c.htm has another suffix.
    // Of the two left, b.HTML is a minute newer than a.html, and its upper-case suffix counts.
    EXPECT_EQ(task.latestHTMLFile(), QUrl::fromLocalFile(task.workspacePath + QStringLiteral("/b.HTML")));
}

} // namespace
