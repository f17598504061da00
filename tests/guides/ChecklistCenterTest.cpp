/*
 * Runs the checklist's logic without its window, on a manual clock and a settings file in a
 * temporary home. Quests get ticked from three sources: flags in the settings, counts read from
 * other stores, and installed assets that are asked for asynchronously. The tests change a source,
 * trigger a refresh directly or through a signal, and then look at the ticks, the celebration and
 * the open state. Flights are seen here as callbacks, so a test reports the landing itself through
 * returnFlightLanded() or finishTour().
 */
#include "guides/ChecklistCenter.h"

#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "foundation/OneShot.h"
#include "llm/LocalModelManager.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QGuiApplication>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// A store of another subsystem: a count and the signal of its changes.
class CountingStore : public QObject {
    Q_OBJECT

public:
    int count = 0;
    // The count rises before the signal goes out, because the center reads it while the signal is
    // being delivered; the other way round it would still see the old number.
    void add()
    {
        ++count;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();
};

// A downloaded local model: a complete snapshot of a catalogue model.
void placeDownloadedModel()
{
    // The weights lie under snapshots/abc, and an empty file of the same name under complete/
    // marks that snapshot as whole. The directories come first because QFile does not create them.
    const QString repo = LocalModelManager::modelsRoot() + QStringLiteral("/models--mlx-community--Qwen3-4B-4bit");
    QDir().mkpath(repo + QStringLiteral("/snapshots/abc"));
    QFile(repo + QStringLiteral("/snapshots/abc/model.safetensors")).open(QIODevice::WriteOnly);
    QDir().mkpath(repo + QStringLiteral("/complete"));
    QFile(repo + QStringLiteral("/complete/abc")).open(QIODevice::WriteOnly);
}

// Members are built in the order they are declared, so settings has to stand before state, which
// takes it. The tests build the center themselves, after storing whatever it should find at its
// start.
class ChecklistCenterTest : public testing::Test {
protected:
    SettingsStore& defaults() { return settings; }

    // Just stores the flag; a test that expects a quest to follow calls refresh() afterwards.
    void tick(const char* flag) { defaults().set(QString::fromLatin1(flag), true); }

    test::ManualClock clock;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
};

TEST_F(ChecklistCenterTest, KeepsOnlyKnownStoredTicksAndNeverTakesOneBack)
{
    // "retired" is not a quest of the catalogue, so it is dropped when the stored list is read,
    // while the two known ones survive.
    defaults().set(QStringLiteral("checklistCompleted"),
                   JSONValue::array({JSONValue("reminder"), JSONValue("retired"), JSONValue("features")}));
    ChecklistCenter center(state, settings);
    EXPECT_EQ(center.completed(), (QSet<QString>{QStringLiteral("reminder"), QStringLiteral("features")}));

    // The reminder store now counts nothing: the tick stays.
    ChecklistCenter::Counts counts;
    counts.reminders.value = [] { return 0; };
    center.bind(counts, {});
    center.refresh();
    EXPECT_TRUE(center.completed().contains(QStringLiteral("reminder")));
}

TEST_F(ChecklistCenterTest, CelebratesOnlyTheFirstNewTickWhileOpenForTwoPointSixSeconds)
{
    ChecklistCenter center(state, settings);
    int tasks = 0;
    int meetings = 0;
    ChecklistCenter::Counts counts;
    // The functions capture by reference, so assigning to tasks or meetings later changes what the
    // next refresh reads.
    counts.backgroundTasks.value = [&] { return tasks; };
    counts.meetings.value = [&] { return meetings; };
    center.bind(counts, {});

    // Closed: stored, not celebrated.
    tick("checklistClipboardSeen");
    center.refresh();
    EXPECT_TRUE(center.completed().contains(QStringLiteral("clipboard")));
    EXPECT_EQ(center.celebrating(), QString());

    center.setOpen(true);
    center.setCollapsed(true);
    meetings = 1;
    tasks = 2;
    center.refresh();
    EXPECT_EQ(center.completedCount(), 3);
    // "task" comes before "meeting" in the catalogue; a celebrated tick opens a collapsed list.
    EXPECT_EQ(center.celebrating(), QStringLiteral("task"));
    EXPECT_FALSE(center.collapsed());
    // The list is stored alphabetically, unlike the catalogue, where "task" precedes "meeting".
    EXPECT_EQ(defaults().stringList(QStringLiteral("checklistCompleted")),
              (QStringList{QStringLiteral("clipboard"), QStringLiteral("meeting"), QStringLiteral("task")}));

    // The new tick arrives 2 s into the first celebration, replaces it and starts a full 2.6 s of
    // its own. At 4 s the first one's end, due at 2.6 s, has passed without clearing the new one,
    // which lasts until 4.6 s.
    clock.advance(2s);
    tick("checklistFeaturesSeen");
    center.refresh();
    EXPECT_EQ(center.celebrating(), QStringLiteral("features"));
    clock.advance(2s);
    EXPECT_EQ(center.celebrating(), QStringLiteral("features"));
    clock.advance(600ms);
    EXPECT_EQ(center.celebrating(), QString());
}

TEST_F(ChecklistCenterTest, ShowsOnlyAfterTheTourWhileNotDismissedAndNotComplete)
{
    ChecklistCenter center(state, settings);
    EXPECT_FALSE(center.showIfNeeded(false));

    tick("onboardingCompleted");
    // With a tour step still set, the argument decides: false keeps the list shut and true opens
    // it.
    state.setOnboardingStep(3);
    EXPECT_FALSE(center.showIfNeeded(false));
    EXPECT_TRUE(center.showIfNeeded(true));
    EXPECT_TRUE(center.isOpen());

    // The same call opened the list a moment ago, so the refusal below comes from the stored
    // dismissal.
    center.hide();
    tick("checklistDismissed");
    EXPECT_FALSE(center.showIfNeeded(true));

    // Reopen ignores the dismissal, and clears it.
    center.reopen();
    EXPECT_TRUE(center.isOpen());
    EXPECT_FALSE(defaults().boolean(QStringLiteral("checklistDismissed")));
}

TEST_F(ChecklistCenterTest, DismissFliesHomeOnlyWhenTheIslandIsFree)
{
    ChecklistCenter center(state, settings);
    int flights = 0;
    center.onReturnFlightRequested = [&] { ++flights; };

    center.setOpen(true);
    // An open chat occupies the island, so the dismissal asks for no flight and the dot shows at
    // once.
    state.openChat();
    center.dismiss();
    EXPECT_EQ(flights, 0);
    EXPECT_FALSE(center.isOpen());
    EXPECT_TRUE(center.dotVisible());

    state.openMenu();
    state.setChatOpen(false);
    center.setOpen(true);
    center.dismiss();
    EXPECT_EQ(flights, 1);
    // The dot stays hidden while the badge is under way, so the two are not seen together;
    // returnFlightLanded() brings it back.
    EXPECT_FALSE(center.dotVisible());
    EXPECT_TRUE(state.menuOpen());

    // The badge landed: the dot is back, and the menu closes 1.6 s later unless reopened.
    center.returnFlightLanded();
    EXPECT_TRUE(center.dotVisible());
    clock.advance(1500ms);
    EXPECT_TRUE(state.menuOpen());
    clock.advance(100ms);
    EXPECT_FALSE(state.menuOpen());
}

TEST_F(ChecklistCenterTest, CompletingTheTourFliesTheSealOrFinishesAtOnce)
{
    ChecklistCenter center(state, settings);
    std::optional<QRectF> flownFrom;
    center.onFlightRequested = [&](const QRectF& rect) { flownFrom = rect; };
    int finished = 0;

    // The finish function is kept, not run: the list opens, its icon is hidden for the arriving
    // seal, and finishTour() runs the function when the seal lands.
    center.completeTour(QRectF(10, 10, 40, 40), [&] { ++finished; });
    EXPECT_TRUE(center.isOpen());
    EXPECT_EQ(flownFrom, QRectF(10, 10, 40, 40));
    EXPECT_FALSE(center.iconVisible());
    EXPECT_TRUE(state.onboardingSealFlying());
    EXPECT_EQ(finished, 0);
    center.finishTour();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(state.onboardingSealFlying());

    // Without a seal rectangle the tour completes without a flight.
    center.hide();
    // Cleared so that the rectangle of the first flight cannot pass for a second request.
    flownFrom.reset();
    center.completeTour(std::nullopt, [&] { ++finished; });
    EXPECT_FALSE(flownFrom);
    EXPECT_EQ(finished, 2);
}

// A store's change ticks its quest without anything else asking for a refresh.
TEST_F(ChecklistCenterTest, ACountThatChangesTicksItsQuest)
{
    ChecklistCenter center(state, settings);
    CountingStore reminders;
    ChecklistCenter::Counts counts;
    // Ties the store, its signal and the reading function together; bind() then listens to the
    // signal, which is why add() alone ticks the quest.
    counts.reminders = ChecklistCenter::Count::of(&reminders, &CountingStore::changed, [&] { return reminders.count; });
    center.bind(counts, {});
    EXPECT_FALSE(center.completed().contains(QStringLiteral("reminder")));
    reminders.add();
    EXPECT_TRUE(center.completed().contains(QStringLiteral("reminder")));
}

// The voices and models are read again whenever the application becomes active: a model
// downloaded and a voice installed meanwhile tick their quests.
TEST_F(ChecklistCenterTest, BecomingActiveRereadsTheInstalledAssets)
{
    ChecklistCenter center(state, settings);
    LocalModelManager models;
    bool enhanced = false;
    int asked = 0;
    // Answers without suspending and counts how often it was asked, which separates a new question
    // from a remembered answer.
    ChecklistCenter::Assets assets{&models, [&]() -> QCoro::Task<bool> {
                                       ++asked;
                                       co_return enhanced;
                                   }};
    center.bind({}, assets);
    EXPECT_EQ(asked, 1) << "bind reads them once";
    EXPECT_FALSE(center.completed().contains(QStringLiteral("voice")));
    EXPECT_FALSE(center.completed().contains(QStringLiteral("offline")));

    enhanced = true;
    placeDownloadedModel();
    // A signal can be invoked by name like a slot, which plays a change of application state
    // without involving the window system.
    QMetaObject::invokeMethod(qApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
    EXPECT_TRUE(test::processEventsUntil([&] { return center.completed().contains(QStringLiteral("voice")); }));
    EXPECT_TRUE(center.completed().contains(QStringLiteral("offline")));
    QMetaObject::invokeMethod(qApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, Qt::ApplicationInactive));
    EXPECT_EQ(asked, 2) << "only becoming active asks";
}

// The end of the tour first waits for the installed assets (so the list opens on what is
// really there), then opens the list; a hide meanwhile stops it and runs the kept finish.
TEST_F(ChecklistCenterTest, TheEndOfTheTourWaitsForTheAssetsAndAHideStopsIt)
{
    ChecklistCenter center(state, settings);
    // Holds the pending answer, so the test decides when the voice question ends. Every question
    // puts in a new one.
    std::optional<OneShot<bool>> voice;
    ChecklistCenter::Assets assets{nullptr, [&]() -> QCoro::Task<bool> {
                                       voice.emplace();
                                       // The coroutine waits on its own copy, which shares its
                                       // state with the original: the next question's emplace()
                                       // destroys the object in voice, and that must not happen
                                       // under a waiting coroutine.
                                       OneShot<bool> answer = *voice;
                                       co_return co_await answer;
                                   }};
    center.bind({}, assets);
    // bind() has already asked once. That question is settled first, so that the one below belongs
    // to the end of the tour.
    voice->resume(false);
    ASSERT_TRUE(test::processEventsUntil([&] { return voice->isDone(); }));
    QCoreApplication::processEvents();

    int finished = 0;
    center.completeTour(std::nullopt, [&] { ++finished; });
    EXPECT_FALSE(center.isOpen()) << "not before the voices are known";
    EXPECT_EQ(finished, 0);
    voice->resume(true);
    ASSERT_TRUE(test::processEventsUntil([&] { return finished == 1; }));
    EXPECT_TRUE(center.isOpen());
    EXPECT_TRUE(center.completed().contains(QStringLiteral("voice")));
    EXPECT_TRUE(defaults().boolean(QStringLiteral("onboardingCompleted")));

    // Hidden while it waits: the finish runs at once, and the list stays shut.
    center.hide();
    center.completeTour(std::nullopt, [&] { ++finished; });
    // No events are processed between this call and the check, so the finish has to run inside
    // hide() itself.
    center.hide();
    EXPECT_EQ(finished, 2);
    // The answer comes after the wait was given up. Several turns of the loop give a leftover
    // continuation time to show itself by opening the list or finishing again.
    voice->resume(false);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(center.isOpen());
    EXPECT_EQ(finished, 2);
}

} // namespace

#include "ChecklistCenterTest.moc"
