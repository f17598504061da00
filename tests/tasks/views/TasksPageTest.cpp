/*
 * Drives the tasks page from both ends: as a plain list model, and as loaded QML that is clicked,
 * typed into and measured. Tasks go into the store, the page model turns them into rows newest
 * first, and the view's items are looked up by name. User actions come back through callbacks that
 * merely record their arguments, so a recorded cancel or delete leaves the store as it was. Task
 * edits made through a pointer into the store need a save before the page hears of them. Page
 * timing runs on a manual clock, so a test advances it before it looks at focus, colours or
 * visibility.
 */
#include "tasks/views/TaskDetailModel.h"
#include "tasks/views/TasksLook.h"
#include "tasks/views/TasksPageModel.h"

#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "support/FileManagerTestService.h"
#include "support/ManualClock.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "support/ViewHarness.h"
#include "tasks/TaskStore.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtDBus/QDBusConnection>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace vorlex;
using namespace std::chrono_literals;

// Registered during static initialisation, so the private bus is set up before the first test
// runs. GoogleTest owns the object; the pointer exists just to give the registration a place to
// run.
[[maybe_unused]] testing::Environment* const g_bus = testing::AddGlobalTestEnvironment(new test::PrivateSessionBus);

namespace {

// Records what the page asks the application to do.
struct Calls {
    std::vector<QString> created;
    // The draft as it stood inside the createTask callback. Read afterwards, an empty draft could
    // not tell whether the field was cleared before or after the task was created.
    QString draftWhenCreated;
    std::vector<QUuid> cancelled;
    std::vector<QUuid> deleted;

    // The callbacks hold this and state by reference, so both must outlive whatever keeps the
    // returned actions. The fixture declares them before the page for that reason.
    NotchActions actions(AppState& state)
    {
        NotchActions a;
        a.createTask = [this, &state](const QString& prompt) {
            draftWhenCreated = state.taskDraft();
            created.push_back(prompt);
        };
        a.cancelTask = [this](const QUuid& id) { cancelled.push_back(id); };
        a.deleteTask = [this](const QUuid& id) { deleted.push_back(id); };
        return a;
    }
};

// The URLs QDesktopServices was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // URL handlers are process-wide: from here on these four schemes reach open() instead of the
    // desktop. Qt finds the slot by the name given as a string, so renaming open() would compile
    // and still break the recording.
    UrlRecorder()
    {
        for (const char* scheme : {"file", "https", "http", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // Hands the schemes back, so that a later test does not inherit this recorder. The list has to
    // match the one in the constructor.
    ~UrlRecorder() override
    {
        for (const char* scheme : {"file", "https", "http", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // In the order of the requests, repeats included; tests check both the last entry and the
    // count.
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// Local time, so the expected clock texts hold in whatever time zone the tests run.
const QDateTime t0 = QDateTime(QDate(2025, 3, 14), QTime(9, 26), Qt::LocalTime);

class TasksPageTest : public testing::Test {
protected:
    // The language is shared by the whole process. It is set on both sides of a test, so one that
    // stops early in Turkish or Arabic does not change the texts the next one expects.
    void SetUp() override { Localization::shared().setLanguage(AppLanguage::english); }
    void TearDown() override { Localization::shared().setLanguage(AppLanguage::english); }

    // Stores a task whose id, prompt, times and folder all follow from n, so n must differ within
    // a test. A larger n is a newer task and therefore a higher row on the page.
    QUuid addTask(int n, TaskStatus status, const QStringList& steps = {}, const QString& result = {})
    {
        AgentTask task;
        // Pads n with zeros to the twelve digits of the last UUID group: 3 gives
        // 00000000-0000-0000-0000-000000000003.
        task.id = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
        task.prompt = QStringLiteral("Task number %1: summarise the files in my documents folder").arg(n);
        task.status = status;
        // One minute per n after 09:26, so task 1 is dated 09:27 and task 3 09:29.
        task.createdAt = task.updatedAt = t0.addSecs(60 * n);
        // Names the folder without creating it; tests that open it call mkpath first. The space in
        // the name makes URL encoding count in the comparisons.
        task.workspacePath = test::TemporaryHome::path() + QStringLiteral("/work %1").arg(n);
        // Steps lie one second apart from the task's creation on: the third step of task 2 is at
        // 09:28:02.
        for (int i = 0; i < steps.size(); ++i)
            task.steps.push_back(TaskStep{QUuid::createUuid(), t0.addSecs(60 * n + i), steps[i]});
        task.resultText = result;
        store.add(task);
        return task.id;
    }

    // Loads the page into the harness with the fixture's model as its page property. The model
    // stays owned by the fixture, and tests may load again after an unload.
    QQuickItem* show()
    {
        return views.loadSource(QStringLiteral("import Vorlex.Tasks.Views\nTasksView { implicitHeight: 380 }\n"),
                                {{QStringLiteral("page"), QVariant::fromValue(page.get())}}, 380);
    }

    // False for an item that does not exist as well as for a hidden one. isVisible() takes hidden
    // parents into account, while opacity() is the item's own, so an item faded to zero counts as
    // not shown.
    bool shows(const QString& name) const
    {
        QQuickItem* item = views.find(name);
        return item && item->isVisible() && item->opacity() > 0;
    }

    // The shown items of that name.
    QList<QQuickItem*> shown(const QString& name) const
    {
        // Filters by visibility alone, without the opacity test of shows(). Callers use first()
        // for the newest task's item and last() for the oldest one's.
        QList<QQuickItem*> items = views.findAll(name);
        items.removeIf([](QQuickItem* item) { return !item->isVisible(); });
        return items;
    }

    // Keeps pictures of scaled and unscaled runs apart. Any ratio above 1 gets the suffix, 1.5 as
    // well as 2.
    static QString png(const QString& name)
    {
        return qGuiApp->devicePixelRatio() > 1 ? name + QStringLiteral("@2x") : name;
    }

    // The form in which the model gives out ids: no braces, upper case. QUuid itself writes lower
    // case.
    static QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

    // Declaration order matters from here on: state needs settings, page needs state, store and
    // calls, and views needs the clock. Destruction runs backwards, so the loaded view goes before
    // the model it shows.
    test::ManualClock clock;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
    TaskStore store;
    Calls calls;
    std::unique_ptr<TasksPageModel> page = std::make_unique<TasksPageModel>(state, store, calls.actions(state));
    test::ViewHarness views{&clock};
};

TEST_F(TasksPageTest, CardsFollowTheStoreRowByRowWithoutAReset)
{
    // The spies are attached before the first task is added, since the counts below cover every
    // signal from an empty model on.
    QSignalSpy resets(page.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(page.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(page.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(page.get(), &QAbstractItemModel::dataChanged);

    const QUuid a = addTask(1, TaskStatus::running);
    const QUuid b = addTask(2, TaskStatus::done);
    const QUuid c = addTask(3, TaskStatus::failed);
    ASSERT_EQ(page->rowCount(), 3);
    // One insert signal for each added task, not one for the three together.
    EXPECT_EQ(inserted.size(), 3);
    for (const auto& arguments : inserted)
        EXPECT_EQ(arguments.at(1).toInt(), 0) << "a new task comes first";
    // Rows now read c, b, a, so the oldest task sits in row 2.
    EXPECT_EQ(page->index(0).data(TasksPageModel::taskIDRole).toString(), idText(c));
    EXPECT_EQ(page->index(2).data(TasksPageModel::taskIDRole).toString(), idText(a));

    // A step of the running task changes its row only.
    store.appendStep(a, QStringLiteral("Reading the folder"));
    // Exactly one also means that the three inserts raised no dataChanged of their own.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 2);
    EXPECT_EQ(page->index(2).data(TasksPageModel::subtitleRole).toString(), QStringLiteral("Reading the folder"));

    // find() gives access to the stored task itself. Assigning a field tells nobody; the change
    // reaches the page with save().
    store.find(a)->status = TaskStatus::done;
    store.save();
    EXPECT_EQ(changed.size(), 2);
    EXPECT_TRUE(page->index(2).data(TasksPageModel::doneRole).toBool());
    EXPECT_FALSE(page->index(2).data(TasksPageModel::activeRole).toBool());

    store.remove(b);
    ASSERT_EQ(removed.size(), 1);
    // b was the middle row of c, b, a, and argument 1 of rowsRemoved is the first removed row.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    EXPECT_EQ(page->rowCount(), 2);
    // A reset would make a view rebuild its cards, so every change above has to arrive as a row
    // signal.
    EXPECT_EQ(resets.size(), 0);

    // The subtitle: the newest step only while running.
    AgentTask task;
    task.status = TaskStatus::running;
    // A running task without steps has no newest step to show and falls back to its status text.
    EXPECT_EQ(TasksPageModel::subtitle(task), QStringLiteral("Running"));
    task.steps.push_back(TaskStep{QUuid::createUuid(), t0, QStringLiteral("one")});
    task.steps.push_back(TaskStep{QUuid::createUuid(), t0, QStringLiteral("two")});
    EXPECT_EQ(TasksPageModel::subtitle(task), QStringLiteral("two"));
    task.status = TaskStatus::waitingApproval;
    // The two steps are still there; once the task waits for approval the status text wins over
    // them.
    EXPECT_EQ(TasksPageModel::subtitle(task), QStringLiteral("Waiting for approval"));
}

TEST_F(TasksPageTest, AnEmptyStoreShowsTheEmptyStateThenCardsTwoARow)
{
    show();
    EXPECT_TRUE(shows(QStringLiteral("emptyState")));
    EXPECT_FALSE(shows(QStringLiteral("taskGrid")));
    // Looked up while the empty state is showing, with the store still empty.
    QQuickItem* disc = views.find(QStringLiteral("emptyDisc"));
    EXPECT_EQ(disc->size(), QSizeF(46, 46));
    // The field takes the keyboard 0.08 s after the page appears.
    QQuickItem* field = views.find(QStringLiteral("taskField"));
    // Checked before the clock moves, to show that the focus comes from the delay and not from
    // loading.
    EXPECT_FALSE(field->hasActiveFocus());
    // 96 ms lies past the 80 ms delay.
    views.advance(96ms);
    EXPECT_TRUE(field->hasActiveFocus());
    views.checkGeometry(QStringLiteral("empty"));
    views.savePng(png(QStringLiteral("tasks-empty")));

    // Added while the page is loaded, so the same view has to switch from the empty state to the
    // grid.
    addTask(1, TaskStatus::done);
    addTask(2, TaskStatus::running);
    addTask(3, TaskStatus::waitingApproval);
    views.settle();
    EXPECT_FALSE(shows(QStringLiteral("emptyState")));
    const QList<QQuickItem*> cards = shown(QStringLiteral("taskCard"));
    ASSERT_EQ(cards.size(), 3);
    // Scene coordinates, so that cards can be compared whatever items they are nested in.
    const auto at = [&](int n) { return cards[n]->mapToScene(QPointF(0, 0)); };
    // The newest top left, the next top right, the oldest alone below on the left.
    const QPointF newest = at(0);
    std::vector<QPointF> points{at(0), at(1), at(2)};
    // Sorts into reading order, by row and then from left to right. The order of the found items
    // alone would not prove where the grid placed them.
    std::sort(points.begin(), points.end(), [](QPointF l, QPointF r) { return l.y() < r.y() || (l.y() == r.y() && l.x() < r.x()); });
    EXPECT_EQ(newest, points[0]);
    EXPECT_EQ(points[0].x(), 10);
    EXPECT_EQ(points[0].y(), points[1].y());
    // With margins of 10, a gap of 8 and a width of 380, each card is (380 - 20 - 8) / 2 = 176
    // wide. The second card then starts at 194 and ends at 370.
    EXPECT_EQ(points[1].x() - points[0].x(), cards[0]->width() + 8);
    EXPECT_EQ(points[2].x(), 10);
    // One row down is the card height plus the gap, 112.
    EXPECT_EQ(points[2].y() - points[0].y(), 104 + 8);
    EXPECT_EQ(points[1].x() + cards[0]->width(), 380 - 10);
    for (QQuickItem* card : cards)
        EXPECT_EQ(card->height(), 104);
    for (QQuickItem* icon : shown(QStringLiteral("cardStatusIcon")))
        EXPECT_EQ(icon->size(), QSizeF(16, 16));
    views.checkGeometry(QStringLiteral("three cards"));
}

TEST_F(TasksPageTest, OnlyATrimmedDraftStartsATaskAndTheFieldEmptiesFirst)
{
    show();
    QQuickItem* start = views.find(QStringLiteral("startTask"));
    QQuickItem* card = views.find(QStringLiteral("inputCard"));
    // Gives the field its delayed focus; the typing below depends on it.
    views.advance(96ms);
    views.type(QStringLiteral("   "));
    // Set through the state, so that the draft also holds a newline and a tab, which trimming has
    // to remove as well as spaces.
    state.setTaskDraft(QStringLiteral("  \n\t "));
    views.settle();
    EXPECT_FALSE(page->canStart());
    EXPECT_FALSE(start->isEnabled());
    // The colours below are compared exactly, so time passes first: a value halfway through a
    // transition would match neither look.
    views.advance(200ms);
    EXPECT_EQ(card->property("color").value<QColor>(), TasksLook::inputFill(false));
    // border is a grouped property, an object of its own, so its colour takes a second lookup.
    EXPECT_EQ(card->property("border").value<QObject*>()->property("color").value<QColor>(), TasksLook::inputBorder(false));
    EXPECT_EQ(TasksLook::startColor(false), QColor::fromRgbF(1, 1, 1, 0.22f));
    // Return and the button are two ways to start a task, and a blank draft has to be refused by
    // both.
    views.key(Qt::Key_Return);
    views.click(start);
    EXPECT_TRUE(calls.created.empty());
    // A refused start leaves the draft as it was, whitespace included.
    EXPECT_EQ(state.taskDraft(), QStringLiteral("  \n\t "));

    // Empties the field first, so that the typed text is the whole draft.
    state.setTaskDraft(QString());
    views.settle();
    views.type(QStringLiteral("  write a report  "));
    EXPECT_TRUE(start->isEnabled());
    views.advance(200ms);
    EXPECT_EQ(card->property("color").value<QColor>(), TasksLook::inputFill(true));
    views.checkGeometry(QStringLiteral("draft"));
    views.savePng(png(QStringLiteral("tasks-draft")));
    views.key(Qt::Key_Return);
    // The prompt arrives without its outer spaces, and exactly once.
    ASSERT_EQ(calls.created, std::vector<QString>{QStringLiteral("write a report")});
    // The draft was already empty when the callback ran, so clearing comes before creating.
    EXPECT_TRUE(calls.draftWhenCreated.isEmpty());
    EXPECT_TRUE(views.find(QStringLiteral("taskField"))->property("text").toString().isEmpty());

    state.setTaskDraft(QStringLiteral(" again "));
    views.settle();
    views.click(start);
    // The button trims in the same way as Return: " again " becomes "again".
    EXPECT_EQ(calls.created.back(), QStringLiteral("again"));
}

TEST_F(TasksPageTest, CardButtonsFollowTheStatusAndThePointer)
{
    const QUuid done = addTask(1, TaskStatus::done);
    addTask(2, TaskStatus::failed);
    addTask(3, TaskStatus::cancelled);
    addTask(4, TaskStatus::interrupted);
    const QUuid waiting = addTask(5, TaskStatus::waitingApproval, {QStringLiteral("Asked to run rm")});
    const QUuid running = addTask(6, TaskStatus::running, {QStringLiteral("Opened"), QStringLiteral("Writing index.html")});
    show();
    // Lets the page come to rest before buttons are counted; the pointer has not been put on a
    // card yet.
    views.advance(200ms);
    // Stop on the running and the waiting card, whatever the pointer does; Inspect on done.
    EXPECT_EQ(shown(QStringLiteral("cardStop")).size(), 2);
    // Four of the six tasks are finished, but a delete button needs the pointer over its card.
    EXPECT_EQ(shown(QStringLiteral("cardDelete")).size(), 0);
    EXPECT_EQ(shown(QStringLiteral("cardInspect")).size(), 1);
    QStringList subtitles;
    for (QQuickItem* subtitle : shown(QStringLiteral("cardSubtitle")))
        subtitles << subtitle->property("text").toString();
    // Newest first, task 6 down to task 1. The running card shows its newest step, while the
    // waiting one ignores the step it has.
    EXPECT_EQ(subtitles, (QStringList{QStringLiteral("Writing index.html"), QStringLiteral("Waiting for approval"),
                                      QStringLiteral("Interrupted"), QStringLiteral("Cancelled"), QStringLiteral("Failed"),
                                      QStringLiteral("Done")}));
    views.checkGeometry(QStringLiteral("every status"));
    views.savePng(png(QStringLiteral("tasks-every-status")));

    // A click on stop stops the task and opens nothing.
    views.click(shown(QStringLiteral("cardStop")).first());
    // The first stop button belongs to task 6, the newest. The callback just records, so the card
    // keeps its button and the waiting card's is still the last.
    EXPECT_EQ(calls.cancelled, std::vector<QUuid>{running});
    EXPECT_TRUE(state.taskDetailID().isNull());
    views.click(shown(QStringLiteral("cardStop")).last());
    EXPECT_EQ(calls.cancelled.back(), waiting);

    // The pointer over a finished card shows its delete button. (Its tooltips wait on wall
    // time: held back here, so that the picture does not depend on the machine's speed.)
    for (const QString& button : {QStringLiteral("cardOpen"), QStringLiteral("cardDelete"), QStringLiteral("cardStop"),
                                  QStringLiteral("cardInspect")}) {
        for (QQuickItem* item : views.findAll(button))
            item->setProperty("tipDelay", 1'000'000);
    }
    // The last card is task 1, the oldest and the one that is done.
    QQuickItem* doneCard = shown(QStringLiteral("taskCard")).last();
    views.hover(doneCard);
    views.advance(200ms);
    // One button for six cards: just the card under the pointer shows it.
    ASSERT_EQ(shown(QStringLiteral("cardDelete")).size(), 1);
    views.savePng(png(QStringLiteral("tasks-hover")));
    views.click(shown(QStringLiteral("cardDelete")).first());
    // The deletion is recorded and not carried out, so the done task is still there for the steps
    // below.
    EXPECT_EQ(calls.deleted, std::vector<QUuid>{done});
    EXPECT_TRUE(state.taskDetailID().isNull());

    // Inspect on the done card (scrolled fully into view) opens its deliverable, here its
    // folder, and not its page.
    UrlRecorder urls;
    // The folder has to exist before Inspect can open it; addTask() merely named it.
    QDir().mkpath(store.find(done)->workspacePath);
    // Six cards make three rows. The done card is in the third, which starts 2 × 112 = 224 below
    // the first and ends at 328.
    QMetaObject::invokeMethod(views.find(QStringLiteral("taskGrid")), "positionViewAtEnd");
    views.advance(200ms);
    views.click(shown(QStringLiteral("cardInspect")).first());
    // One URL and, further down, still no detail id: the button's click does not also count as a
    // click on the card.
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened.last(), QUrl::fromLocalFile(store.find(done)->workspacePath));
    EXPECT_TRUE(state.taskDetailID().isNull());

    // A click elsewhere on the card opens its page.
    views.click(shown(QStringLiteral("cardTitle")).last());
    EXPECT_EQ(state.taskDetailID(), done);
    views.advance(200ms);
    EXPECT_TRUE(shows(QStringLiteral("taskDetail")));
    EXPECT_FALSE(shows(QStringLiteral("taskList")));
}

TEST_F(TasksPageTest, DatesFollowTheInterfaceLanguage)
{
    addTask(1, TaskStatus::done);
    // Task 1 is one minute after t0, hence 09:27 and not 09:26.
    const QString english = page->index(0).data(TasksPageModel::createdTextRole).toString();
    EXPECT_EQ(english, QStringLiteral("Mar 14, 09:27"));
    // Attached after the task was added, so what it counts comes from the language change.
    QSignalSpy changed(page.get(), &QAbstractItemModel::dataChanged);
    Localization::shared().setLanguage(AppLanguage::turkish);
    // Lets a refresh that was posted to the event loop arrive before the signals are counted.
    QCoreApplication::processEvents();
    EXPECT_GE(changed.size(), 1);
    EXPECT_EQ(page->index(0).data(TasksPageModel::createdTextRole).toString(), QStringLiteral("14 Mar 09:27"));
    // The pattern fixes the order of the parts, and the language supplies the month's name: Mart
    // for March.
    EXPECT_EQ(taskDateFormatter(QStringLiteral("d MMMM yyyy HH:mm")).format(t0), QStringLiteral("14 Mart 2025 09:26"));
    EXPECT_EQ(taskDateFormatter(QStringLiteral("HH:mm")).format(t0), QStringLiteral("09:26"));
}

TEST_F(TasksPageTest, TheDetailHeaderOffersWhatTheStatusAllows)
{
    // The folder column also stands for the delete button: both belong to tasks that have ended.
    struct Case {
        TaskStatus status;
        bool stop, inspect, folder;
    };
    const Case cases[] = {
        {TaskStatus::running, true, false, false},     {TaskStatus::waitingApproval, true, false, false},
        {TaskStatus::done, false, true, true},         {TaskStatus::failed, false, false, true},
        {TaskStatus::cancelled, false, false, true},   {TaskStatus::interrupted, false, false, true},
    };
    // One task goes through all the statuses with its page open, so each case also tests the
    // change from the one before.
    const QUuid id = addTask(1, TaskStatus::running);
    state.setTaskDetailID(id);
    show();
    for (const Case& c : cases) {
        store.find(id)->status = c.status;
        store.save();
        // shows() looks at the opacity too, so time passes before buttons that come or go are
        // checked.
        views.advance(200ms);
        const int status = int(c.status);
        EXPECT_EQ(shows(QStringLiteral("detailStop")), c.stop) << status;
        EXPECT_EQ(shows(QStringLiteral("detailInspect")), c.inspect) << status;
        EXPECT_EQ(shows(QStringLiteral("detailFolder")), c.folder) << status;
        EXPECT_EQ(shows(QStringLiteral("detailDelete")), c.folder) << status;
        EXPECT_TRUE(shows(QStringLiteral("detailBack")));
        // The spinner belongs to running alone; a task waiting for approval can be stopped but
        // does not spin.
        EXPECT_EQ(shown(QStringLiteral("spinner")).size(), c.status == TaskStatus::running ? 1 : 0) << status;
        views.checkGeometry(QStringLiteral("detail %1").arg(status));
        views.savePng(png(QStringLiteral("task-detail-%1").arg(TaskStatuses::value(c.status))));
    }
}

TEST_F(TasksPageTest, TheDetailPageShowsTheWholeTaskAsItRuns)
{
    const QUuid id = addTask(1, TaskStatus::waitingApproval);
    // This reference into the store is used again near the end, so the test adds and removes no
    // task in between.
    AgentTask& task = *store.find(id);
    task.customTitle = QString(70, QLatin1Char('T'));
    // U+202E turns the direction of the text after it, so drawn as it is the command would read as
    // if it ended in "exe.pdf".
    task.pendingCommand = QStringLiteral("ls \u202Efdp.exe");
    store.save();
    state.setTaskDetailID(id);
    show();
    views.advance(200ms);
    EXPECT_EQ(views.find(QStringLiteral("detailTitleText"))->property("text").toString(), QString(70, QLatin1Char('T')));
    ASSERT_TRUE(shows(QStringLiteral("pendingBox")));
    EXPECT_EQ(views.find(QStringLiteral("pendingCommandText"))->property("text").toString(),
              QStringLiteral("ls \u27E8U+202E\u27E9fdp.exe"));
    // The visible code point is for display; the stored command keeps its original characters.
    EXPECT_EQ(*store.find(id)->pendingCommand, QStringLiteral("ls \u202Efdp.exe"));
    EXPECT_FALSE(shows(QStringLiteral("stepsSection")));
    EXPECT_FALSE(shows(QStringLiteral("resultSection")));
    views.savePng(png(QStringLiteral("task-detail-pending")));

    // Back to running: the box goes; steps come one by one, without rebuilding those shown.
    store.find(id)->status = TaskStatus::running;
    store.save();
    views.settle();
    EXPECT_FALSE(shows(QStringLiteral("pendingBox")));
    // Watches the step list inside the detail model, not the page's own rows, and is attached
    // before the first step comes.
    QSignalSpy resets(page->detail()->steps(), &QAbstractItemModel::modelReset);
    for (int i = 0; i < 200; ++i)
        store.appendStep(id, QStringLiteral("Step %1").arg(i));
    views.advance(200ms);
    EXPECT_EQ(resets.size(), 0);
    const QList<QQuickItem*> rows = views.findAll(QStringLiteral("stepText"));
    // All 200 steps have an item, including those scrolled out of sight, since findAll() does not
    // filter by visibility.
    ASSERT_EQ(rows.size(), 200);
    EXPECT_EQ(rows.first()->property("text").toString(), QStringLiteral("Step 0"));
    EXPECT_EQ(rows.last()->property("text").toString(), QStringLiteral("Step 199"));
    EXPECT_FALSE(views.findAll(QStringLiteral("stepTime")).first()->property("text").toString().isEmpty());
    // The store keeps the newest 200: the oldest row goes from the front.
    store.appendStep(id, QStringLiteral("Step 200"));
    views.settle();
    // The 201st step pushed out "Step 0", and the list did it without a reset.
    EXPECT_EQ(views.findAll(QStringLiteral("stepText")).first()->property("text").toString(), QStringLiteral("Step 1"));
    EXPECT_EQ(resets.size(), 0);

    // Finished with a result: the Markdown draws in its box.
    task.status = TaskStatus::done;
    // Cuts the list to its three oldest steps, "Step 1" to "Step 3".
    task.steps.resize(3);
    // Without a custom title the heading comes from the prompt, trimmed at both ends but with its
    // inner line break kept.
    task.customTitle.reset();
    task.prompt = QStringLiteral("\n\n  Summarise\nmy files  \n\n");
    // Lines end in CRLF, and each block kind appears a known number of times. The two paragraphs
    // are the sentence under the heading and the closing "Done."
    task.resultText = QStringLiteral("# Summary\r\nThe folder holds **three** files, one `*.md` and ~~none~~ _two_ more.\r\n"
                                     "- notes.txt\r\n- [report](https://example.org/report)\r\n12) last step\r\n"
                                     "```\r\nls -la\r\n```\r\n---\r\nDone.");
    store.save();
    views.advance(200ms);
    EXPECT_EQ(views.find(QStringLiteral("detailTitleText"))->property("text").toString(), QStringLiteral("Summarise\nmy files"));
    EXPECT_TRUE(shows(QStringLiteral("resultSection")));
    EXPECT_EQ(shown(QStringLiteral("mdHeading")).size(), 1);
    EXPECT_EQ(shown(QStringLiteral("mdBullet")).size(), 2);
    EXPECT_EQ(shown(QStringLiteral("mdNumbered")).size(), 1);
    EXPECT_EQ(shown(QStringLiteral("mdCode")).size(), 1);
    EXPECT_EQ(shown(QStringLiteral("mdDivider")).size(), 1);
    EXPECT_EQ(shown(QStringLiteral("mdParagraph")).size(), 2);
    EXPECT_TRUE(shown(QStringLiteral("mdHeadingText")).first()->property("selectByMouse").toBool());
    views.checkGeometry(QStringLiteral("result"));
    views.expectInside(views.find(QStringLiteral("resultBox")), QStringLiteral("result"));
    views.savePng(png(QStringLiteral("task-detail-result")));

    // The view is unloaded before the language changes, so the Arabic page is laid out from
    // scratch and not converted from the English one.
    views.unload();
    Localization::shared().setLanguage(AppLanguage::arabic);
    show();
    views.advance(200ms);
    views.checkGeometry(QStringLiteral("result arabic"));
    views.savePng(png(QStringLiteral("task-detail-result-arabic")));
    views.unload();
}

TEST_F(TasksPageTest, DeletingOrLosingTheTaskReturnsToTheList)
{
    // Both tasks have ended, so the detail page offers its delete button.
    const QUuid first = addTask(1, TaskStatus::failed);
    const QUuid second = addTask(2, TaskStatus::cancelled);
    state.setTaskDetailID(first);
    show();
    views.advance(200ms);
    ASSERT_TRUE(shows(QStringLiteral("taskDetail")));
    views.click(views.find(QStringLiteral("detailDelete")));
    EXPECT_EQ(calls.deleted, std::vector<QUuid>{first});
    // The page closes because the id was cleared: the callback just recorded the deletion, and the
    // first task is still in the store.
    EXPECT_TRUE(state.taskDetailID().isNull());
    views.advance(200ms);
    EXPECT_TRUE(shows(QStringLiteral("taskList")));
    EXPECT_FALSE(shows(QStringLiteral("taskDetail")));

    // Deleted elsewhere while its page is open: the list shows and the id stays.
    state.setTaskDetailID(second);
    views.advance(200ms);
    ASSERT_TRUE(shows(QStringLiteral("taskDetail")));
    // A real removal this time, with no button involved. The page has to notice that its task is
    // gone.
    store.remove(second);
    views.advance(200ms);
    EXPECT_TRUE(shows(QStringLiteral("taskList")));
    // The list shows although an id is still set, so what is visible depends on the task existing
    // and not on the id alone.
    EXPECT_EQ(state.taskDetailID(), second);

    // Back returns to the list.
    state.setTaskDetailID(first);
    views.advance(200ms);
    // The first task can be opened again here because its deletion was only recorded.
    views.click(views.find(QStringLiteral("detailBack")));
    EXPECT_TRUE(state.taskDetailID().isNull());
}

TEST_F(TasksPageTest, InspectAndTheFolderButtonReachTheDesktop)
{
    UrlRecorder urls;
    // Plays the desktop's file manager on the private bus, and has to be there before the folder
    // button is clicked.
    test::FileManagerTestService files(test::PrivateSessionBus::address());
    const QUuid id = addTask(1, TaskStatus::done);
    const QString folder = store.find(id)->workspacePath;
    QDir().mkpath(folder);
    state.setTaskDetailID(id);
    show();
    views.advance(200ms);

    // Without an HTML file the folder opens; with one, the file.
    views.click(views.find(QStringLiteral("detailInspect")));
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened.last(), QUrl::fromLocalFile(folder));
    // An empty file is enough; its name decides what Inspect opens.
    QFile html(folder + QStringLiteral("/index.html"));
    ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    html.close();
    views.click(views.find(QStringLiteral("detailInspect")));
    EXPECT_EQ(urls.opened.last(), QUrl::fromLocalFile(folder + QStringLiteral("/index.html")));

    views.click(views.find(QStringLiteral("detailFolder")));
    // The request travels over D-Bus, so it is awaited in real time and not on the manual clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files.shown.isEmpty(); }));
    // The file manager receives an encoded URL: the folder "work 1" arrives as "work%201".
    EXPECT_EQ(files.shown.first(), QStringList{QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)});
    // Still the two from Inspect: with a file manager answering, the folder does not go through
    // the URL handler too.
    EXPECT_EQ(urls.opened.size(), 2);

    // A link in a result opens only for the web and mail.
    TasksLook::openLink(QStringLiteral("https://example.org/a"));
    TasksLook::openLink(QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(urls.opened.last(), QUrl(QStringLiteral("https://example.org/a")));
    // Two from Inspect and one for the https link; the file link added nothing.
    EXPECT_EQ(urls.opened.size(), 3);
}

TEST_F(TasksPageTest, WithoutAFileManagerTheFolderOpens)
{
    UrlRecorder urls;
    const QUuid id = addTask(1, TaskStatus::failed);
    // A detail model on its own, without page or view. No file manager service is created in this
    // test, so revealFolder() has to fall back to opening the folder's URL.
    TaskDetailModel detail(calls.actions(state), {});
    detail.show(store.task(id));
    detail.revealFolder();
    // The fallback may come after an answer from the bus, so it is awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !urls.opened.isEmpty(); }));
    EXPECT_EQ(urls.opened.first(), QUrl::fromLocalFile(store.find(id)->workspacePath));
}

} // namespace

#include "TasksPageTest.moc"
