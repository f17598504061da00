// The tasks prepared ahead of a reminder, with the real task store and task center in the
// test's home, notifications on Debian's dunst and the manual clock. The task center's model
// requests never get an answer: the test sets a task's status and writes its files through
// the store, as the run loop would.
#include "reminders/center/ReminderCenter.h"

#include "foundation/AppSettings.h"
#include "foundation/DBusCall.h"
#include "foundation/SettingsStore.h"
#include "foundation/Localization.h"
#include "foundation/UuidSource.h"
#include "llm/LLMClient.h"
#include "llm/URLError.h"
#include "state/AppState.h"
#include "support/Dunst.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"
#include "tasks/NotificationRoutesRecorder.h"
#include "tasks/TaskCenter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QDesktopServices>

using namespace vorlex;
using namespace std::chrono_literals;

namespace prepared_task {

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// Wednesday 5 August 2026.
QDateTime at(int day, int hour, int minute, int second = 0, int msec = 0)
{
    return QDateTime(QDate(2026, 8, day), QTime(hour, minute, second, msec), Qt::UTC);
}

ReminderDraft withTask(const char* title, const QDateTime& fireDate, const char* rule = "none")
{
    return ReminderDraft{QString::fromUtf8(title), fireDate, std::nullopt,
                         *ReminderRepeat::validated(QString::fromLatin1(rule)), QStringLiteral("Summarize the sales")};
}

// A model that never answers until its run is cancelled.
class SilentClient : public LLMClient {
public:
    QCoro::Task<AssistantTurn> send(QString, QString, QString, JSONValue::Array, std::vector<ToolDefinition>, bool,
                                    TextCallback, CancelToken token) override
    {
        co_await Clock::shared().sleep(std::chrono::hours(24 * 365), token);
        throw URLError(URLError::Code::cancelled);
    }
};

// The URLs QDesktopServices was asked to open as files.
class FileOpener : public QObject {
    Q_OBJECT

public:
    FileOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~FileOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

class ReminderPreparedTaskTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dunst.started());
        // Silent: the sound itself is heard in ReminderCenterTest, and a cue still playing at
        // exit would hold its job.
        AppSettings::shared().defaults().set(QStringLiteral("reminderSound"), JSONValue(""));
        tasks.setClient(std::make_shared<SilentClient>());
        // The shell's routes, as far as this goes.
        TaskNotifications::Routes routes = recorder.routes();
        routes.reminderResponse = [this, record = routes.reminderResponse](const QUuid& id, const QString& action) {
            record(id, action);
            if (action == QLatin1String("REMINDER_OPEN"))
                center->openResult(id);
        };
        tasks.configureNotifications(std::move(routes));
    }
    void TearDown() override
    {
        for (const AgentTask& task : tasks.store().tasks())
            tasks.cancelTask(task.id);
        EXPECT_TRUE(test::processEventsUntil([&] {
            return std::none_of(tasks.store().tasks().begin(), tasks.store().tasks().end(),
                                [&](const AgentTask& task) { return tasks.isRunning(task.id); });
        }));
        settle();
        TaskStore::drain();
        ReminderStore::drain();
    }

    static void settle() { ASSERT_TRUE(test::processEventsUntil([] { return dbusCallsInFlight() == 0; })); }
    void advanceTo(const QDateTime& moment)
    {
        settle();
        clock.advance(Clock::Duration(clock.now().msecsTo(moment)));
        settle();
    }
    // As the shell attaches it, over a reminders.json that held the list.
    void attach(const std::vector<Reminder>& stored = {})
    {
        if (!stored.empty()) {
            QDir().mkpath(QFileInfo(ReminderStore::filePath()).path());
            QFile file(ReminderStore::filePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(encodeReminders(stored));
        }
        center = std::make_unique<ReminderCenter>(&tasks.notifications());
        center->onTriggerTask = [this](const QString& prompt, const QString& title) -> std::optional<QUuid> {
            return tasks.createTask(prompt, title);
        };
        center->onOpenTasksPanel = [this] { ++tasksPanelOpened; };
        center->attachTaskStore(tasks.store());
        center->attachAppState(state);
        settle();
    }
    Reminder stored(const QUuid& id) { return *center->store().find(id); }
    QUuid taskOf(const QUuid& reminderID)
    {
        const std::optional<QUuid> id = stored(reminderID).preparedTaskID;
        EXPECT_TRUE(id);
        return id.value_or(QUuid());
    }
    void setStatus(const QUuid& taskID, TaskStatus status)
    {
        tasks.store().find(taskID)->status = status;
        tasks.store().save();
    }
    void writeFile(const QUuid& taskID, const char* name, const QDateTime& modified)
    {
        QFile file(QDir(tasks.store().task(taskID)->workspacePath).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html><body>Sales</body></html>");
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // dunst's lines for the kinds of notice: "Vorlex|<title>|<body>|vorlex".
    static QString line(const QString& title, const char* body)
    {
        return QStringLiteral("Vorlex|") + title + QLatin1Char('|') + text(body) + QStringLiteral("|vorlex");
    }
    static QString ready(const char* title)
    {
        return QStringLiteral("Vorlex|") +
            Localization::shared().format(QStringLiteral("reminders.notify.done"), {QString::fromUtf8(title)}) +
            QLatin1Char('|') + text("reminders.notify.done.body") + QStringLiteral("|vorlex");
    }
    bool answered(size_t count)
    {
        return test::processEventsUntil([&] { return recorder.answers.size() >= count; });
    }

    const test::ScopedEnvironment zone{{"TZ", QByteArray("UTC")}};
    test::ManualClock clock{at(5, 9, 50)};
    test::Dunst dunst;
    test::LogLines log;
    test::NotificationRoutesRecorder recorder;
    AppState state;
    TaskCenter tasks;
    std::unique_ptr<ReminderCenter> center;
    int tasksPanelOpened = 0;
};

// The task starts five minutes ahead with the delivery appendix; done before the firing, its
// result is announced with the one ring of the firing; Open in dunst's menu shows the newest
// HTML file in the browser and completes the reminder.
TEST_F(ReminderPreparedTaskTest, AResultReadyBeforeTheFiringIsAnnouncedWithItAndOpensInTheBrowser)
{
    attach();
    const Reminder r = center->add(withTask("Sales summary", at(5, 10, 0)));
    EXPECT_EQ(center->timerDate(), at(5, 9, 55, 0, 200));
    advanceTo(at(5, 9, 55));
    EXPECT_EQ(tasks.store().count(), 0);
    advanceTo(at(5, 9, 55, 0, 200));

    const Reminder started = stored(r.id);
    EXPECT_EQ(started.preparedFor, at(5, 10, 0));
    EXPECT_FALSE(started.resultAnnouncedAt);
    const QUuid taskID = taskOf(r.id);
    const AgentTask task = *tasks.store().task(taskID);
    EXPECT_EQ(task.prompt, "Summarize the sales" + ReminderCenter::deliveryAppendix);
    EXPECT_TRUE(ReminderCenter::deliveryAppendix.startsWith(QStringLiteral("\n\n# DELIVERY FORMAT (required)\nWrite ")));
    EXPECT_TRUE(ReminderCenter::deliveryAppendix.endsWith(QStringLiteral("by the user's \"Open\" button.")));
    EXPECT_EQ(task.customTitle, QStringLiteral("Sales summary"));
    EXPECT_EQ(task.createdAt, at(5, 9, 55, 0, 200));
    EXPECT_TRUE(tasks.isRunning(taskID));
    EXPECT_EQ(center->timerDate(), at(5, 10, 0, 0, 200)) << "no second start for this date";

    advanceTo(at(5, 9, 58));
    writeFile(taskID, "summary.html", at(5, 9, 57));
    writeFile(taskID, "report.html", at(5, 9, 57, 1));
    setStatus(taskID, TaskStatus::done);
    advanceTo(at(5, 9, 58, 1));
    EXPECT_FALSE(stored(r.id).resultAnnouncedAt) << "a result waits for its firing";

    advanceTo(at(5, 10, 0));
    ASSERT_TRUE(test::Dunst::displays(1));
    advanceTo(at(5, 10, 0, 0, 200));
    EXPECT_EQ(center->alarmsRung(), 1);
    EXPECT_EQ(stored(r.id).resultAnnouncedAt, at(5, 10, 0, 0, 200));
    // dunst runs its script for each one on its own, so two close together may be written down
    // in either order.
    EXPECT_TRUE(dunst.shown(2).contains(ready("Sales summary"))) << dunst.shown(2).join('\n').toStdString();
    EXPECT_TRUE(test::Dunst::displays(1)) << "the plain one is withdrawn";

    tasks.store().appendStep(taskID, QStringLiteral("Later"));
    advanceTo(at(5, 10, 1));
    EXPECT_EQ(center->alarmsRung(), 1);
    EXPECT_EQ(dunst.shown(2).size(), 2) << "announced once";

    FileOpener opener;
    dunst.pick(QStringLiteral("\\(Ready: Sales summary\\).*,REMINDER_OPEN\\]$"));
    test::Dunst::control({QStringLiteral("context")});
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(recorder.answers.front(), "reminder " + UuidSource::text(r.id) + " REMINDER_OPEN");
    ASSERT_TRUE(test::processEventsUntil([&] { return !opener.opened.isEmpty(); }));
    EXPECT_EQ(QFileInfo(opener.opened.front().toLocalFile()).fileName(), "report.html");
    EXPECT_TRUE(log.take().contains("INFO Hatırlatıcı sonucu tarayıcıda açıldı: report.html"));
    EXPECT_TRUE(stored(r.id).isCompleted());
    EXPECT_FALSE(state.reminderAlert());
    EXPECT_EQ(tasksPanelOpened, 0);
}

// Still running at the firing: the preparing notice; once done, the alarm again, the result
// with both ids (a plain click opens the task's page) and the shown card turns ready.
TEST_F(ReminderPreparedTaskTest, AResultReadyAfterTheFiringRingsAgainAndTheCardTurnsReady)
{
    attach();
    const Reminder r = center->add(withTask("Sales summary", at(5, 10, 0)));
    advanceTo(at(5, 9, 55, 0, 200));
    const QUuid taskID = taskOf(r.id);
    advanceTo(at(5, 10, 0));
    ASSERT_TRUE(test::Dunst::displays(1));
    advanceTo(at(5, 10, 0, 0, 200));
    EXPECT_TRUE(dunst.shown(2).contains(line("Sales summary", "reminders.notify.preparing.body")));
    ASSERT_TRUE(state.reminderAlert());
    EXPECT_FALSE(state.reminderAlert()->resultAnnouncedAt);
    EXPECT_EQ(center->alarmsRung(), 1);
    test::Dunst::control({QStringLiteral("close-all")});
    ASSERT_TRUE(test::Dunst::displays(0));

    advanceTo(at(5, 10, 3));
    setStatus(taskID, TaskStatus::done);
    advanceTo(at(5, 10, 3, 0, 299));
    EXPECT_FALSE(stored(r.id).resultAnnouncedAt) << "300 ms after the last change";
    advanceTo(at(5, 10, 3, 0, 300));
    EXPECT_EQ(stored(r.id).resultAnnouncedAt, at(5, 10, 3, 0, 300));
    EXPECT_EQ(center->alarmsRung(), 2);
    ASSERT_TRUE(state.reminderAlert());
    EXPECT_EQ(state.reminderAlert()->resultAnnouncedAt, at(5, 10, 3, 0, 300));
    EXPECT_EQ(dunst.shown(3).value(2), ready("Sales summary"));
    EXPECT_TRUE(log.take().contains("INFO Hatırlatıcının sonucu hazır: Sales summary"));

    ASSERT_TRUE(test::Dunst::displays(1));
    test::Dunst::control({QStringLiteral("action"), QStringLiteral("0")});
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(recorder.answers, std::vector<QString>{"task " + UuidSource::text(taskID)});
}

// The notice at the firing for each way a task can stand, and nothing announced later.
TEST_F(ReminderPreparedTaskTest, TheNoticeAtTheFiringFollowsTheTaskAndAFailureIsNotAnnouncedLater)
{
    attach();
    struct Case {
        const char* name;
        std::function<void(const QUuid& reminderID)> before;
        const char* body;
    };
    const Case cases[] = {
        {"failed", [this](const QUuid& id) { setStatus(taskOf(id), TaskStatus::failed); },
         "reminders.notify.failed.body"},
        {"cancelled",
         [this](const QUuid& id) { setStatus(taskOf(id), TaskStatus::cancelled); },
         "reminders.notify.failed.body"},
        {"interrupted",
         [this](const QUuid& id) { setStatus(taskOf(id), TaskStatus::interrupted); },
         "reminders.notify.preparing.body"},
        {"gone from the store", [this](const QUuid& id) { tasks.store().remove(taskOf(id)); },
         "reminders.notify.preparing.body"},
    };
    int shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime fireDate = clock.now().addSecs(600);
        const Reminder r = center->add(withTask(c.name, fireDate));
        advanceTo(fireDate.addSecs(-299));
        c.before(r.id);
        advanceTo(fireDate);
        ASSERT_TRUE(test::Dunst::displays(1));
        advanceTo(fireDate.addMSecs(200));
        EXPECT_TRUE(dunst.shown(shown + 2).mid(shown).contains(line(QString::fromLatin1(c.name), c.body)));
        shown += 2;
        if (const std::optional<QUuid> id = stored(r.id).preparedTaskID; id && tasks.store().task(*id))
            tasks.store().appendStep(*id, QStringLiteral("Later"));
        advanceTo(fireDate.addSecs(60));
        EXPECT_FALSE(stored(r.id).resultAnnouncedAt);
        EXPECT_EQ(dunst.shown(shown).size(), shown);
        center->complete(r.id);
        test::Dunst::control({QStringLiteral("close-all")});
        ASSERT_TRUE(test::Dunst::displays(0));
    }
    EXPECT_EQ(center->alarmsRung(), 4) << "one ring a firing";
}

// Without the shell's callback (or when it makes no task) the reminder counts as started, so
// nothing tries again, and it rings with the preparing notice.
TEST_F(ReminderPreparedTaskTest, WithoutATaskTheReminderIsMarkedStartedAndRingsAsPreparing)
{
    attach();
    center->onTriggerTask = nullptr;
    const Reminder r = center->add(withTask("No task", at(5, 10, 0)));
    advanceTo(at(5, 9, 55, 0, 200));
    EXPECT_EQ(stored(r.id).preparedFor, at(5, 10, 0));
    EXPECT_FALSE(stored(r.id).preparedTaskID);
    EXPECT_EQ(center->timerDate(), at(5, 10, 0, 0, 200));
    EXPECT_TRUE(log.take().contains("INFO Hatırlatıcının görevi önden başlatıldı (5 dk pay): No task"));
    advanceTo(at(5, 10, 0));
    ASSERT_TRUE(test::Dunst::displays(1));
    advanceTo(at(5, 10, 0, 0, 200));
    EXPECT_TRUE(dunst.shown(2).contains(line("No task", "reminders.notify.preparing.body")));
    EXPECT_EQ(tasks.store().count(), 0);
}

// Each day a new task at 09:55, with the announcement of the day before cleared.
TEST_F(ReminderPreparedTaskTest, ADailyReminderStartsANewTaskEachDay)
{
    attach();
    const Reminder r = center->add(withTask("Sales summary", at(5, 10, 0), "daily"));
    advanceTo(at(5, 9, 55, 0, 200));
    const QUuid first = taskOf(r.id);
    setStatus(first, TaskStatus::done);
    advanceTo(at(5, 10, 0, 0, 200));
    EXPECT_TRUE(stored(r.id).resultAnnouncedAt);
    EXPECT_EQ(stored(r.id).fireDate, at(6, 10, 0));
    EXPECT_EQ(center->timerDate(), at(6, 9, 55, 0, 200));

    advanceTo(at(6, 9, 55, 0, 200));
    const Reminder next = stored(r.id);
    EXPECT_EQ(next.preparedFor, at(6, 10, 0));
    EXPECT_FALSE(next.resultAnnouncedAt);
    ASSERT_TRUE(next.preparedTaskID);
    EXPECT_NE(*next.preparedTaskID, first);
    EXPECT_EQ(tasks.store().count(), 2);
}

TEST_F(ReminderPreparedTaskTest, WithoutAnHTMLFileOpenResultOpensTheTasksPageAndCompletes)
{
    attach();
    FileOpener opener;
    const Reminder r = center->add(withTask("Sales summary", at(5, 10, 0)));
    advanceTo(at(5, 9, 55, 0, 200));
    writeFile(taskOf(r.id), "summary.md", at(5, 9, 56));
    setStatus(taskOf(r.id), TaskStatus::done);
    advanceTo(at(5, 10, 0, 0, 200));
    ASSERT_TRUE(state.reminderAlert());
    center->openResult(r.id);
    EXPECT_EQ(tasksPanelOpened, 1);
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_TRUE(stored(r.id).isCompleted());
    EXPECT_FALSE(state.reminderAlert());
}

// Came due while the program was closed: no ring at the start, the task starts at once, and
// its result is announced with sound.
TEST_F(ReminderPreparedTaskTest, AOneShotMissedWhileClosedStartsItsTaskAtOnceAndAnnouncesWithSound)
{
    Reminder missed;
    missed.id = QUuid::fromString(QStringLiteral("5B1E4C2A-7D93-4F60-9A8B-3C2D1E0F4A57"));
    missed.title = QStringLiteral("Sales summary");
    missed.fireDate = at(5, 9, 40);
    missed.createdAt = at(4, 9, 0);
    missed.taskPrompt = QStringLiteral("Summarize the sales");
    attach({missed});
    EXPECT_EQ(center->alarmsRung(), 0);
    EXPECT_FALSE(state.reminderAlert());
    const QUuid taskID = taskOf(missed.id);
    EXPECT_EQ(stored(missed.id).preparedFor, at(5, 9, 40));
    EXPECT_TRUE(tasks.isRunning(taskID));
    EXPECT_EQ(dunst.shown(1), QStringList{line("Sales summary", "reminder.notification.due")});

    advanceTo(at(5, 9, 52));
    setStatus(taskID, TaskStatus::done);
    advanceTo(at(5, 9, 52, 1));
    EXPECT_EQ(center->alarmsRung(), 1);
    EXPECT_EQ(dunst.shown(2).value(1), ready("Sales summary"));
}

} // namespace prepared_task

#include "ReminderPreparedTaskTest.moc"
