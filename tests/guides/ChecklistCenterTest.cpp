#include "guides/ChecklistCenter.h"

#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

class ChecklistCenterTest : public testing::Test {
protected:
    SettingsStore& defaults() { return settings; }

    void tick(const char* flag) { defaults().set(QString::fromLatin1(flag), true); }

    test::ManualClock clock;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
};

TEST_F(ChecklistCenterTest, KeepsOnlyKnownStoredTicksAndNeverTakesOneBack)
{
    defaults().set(QStringLiteral("checklistCompleted"),
                   JSONValue::array({JSONValue("reminder"), JSONValue("retired"), JSONValue("features")}));
    ChecklistCenter center(state, settings);
    EXPECT_EQ(center.completed(), (QSet<QString>{QStringLiteral("reminder"), QStringLiteral("features")}));

    // The reminder store now counts nothing: the tick stays.
    ChecklistCenter::Counts counts;
    counts.reminders = [] { return 0; };
    center.bind(counts);
    center.refresh();
    EXPECT_TRUE(center.completed().contains(QStringLiteral("reminder")));
}

TEST_F(ChecklistCenterTest, CelebratesOnlyTheFirstNewTickWhileOpenForTwoPointSixSeconds)
{
    ChecklistCenter center(state, settings);
    int tasks = 0;
    int meetings = 0;
    ChecklistCenter::Counts counts;
    counts.backgroundTasks = [&] { return tasks; };
    counts.meetings = [&] { return meetings; };
    center.bind(counts);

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
    EXPECT_EQ(defaults().stringList(QStringLiteral("checklistCompleted")),
              (QStringList{QStringLiteral("clipboard"), QStringLiteral("meeting"), QStringLiteral("task")}));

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
    state.setOnboardingStep(3);
    EXPECT_FALSE(center.showIfNeeded(false));
    EXPECT_TRUE(center.showIfNeeded(true));
    EXPECT_TRUE(center.isOpen());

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
    flownFrom.reset();
    center.completeTour(std::nullopt, [&] { ++finished; });
    EXPECT_FALSE(flownFrom);
    EXPECT_EQ(finished, 2);
}

} // namespace
