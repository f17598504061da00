#include "foundation/Localization.h"
#include "guides/SettingsCoach.h"
#include "support/DesktopFixture.h"
#include "support/DesktopHarness.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using namespace std::chrono_literals;
using test::DesktopFixture;

const QStringList kFixtureIds{QStringLiteral("com.kestrova.TreeFixture")};

// Lets the clock reach the next look and waits until the coach has handled it.
bool nextLook(test::ManualClock& clock, SettingsCoach& coach)
{
    const int before = coach.looks();
    const bool wasRunning = coach.running();
    clock.advance(SettingsCoach::kInterval);
    return test::processEventsUntil([&] { return coach.looks() > before || (wasRunning && !coach.running()); }, 20s);
}

TEST(SettingsCoachDesktop, WithoutASettingsApplicationTheFirstLookEndsTheWalk)
{
    test::ManualClock clock;
    SettingsCoach coach(QStringList{QStringLiteral("org.example.NoSuchSettings")});
    coach.start();
    ASSERT_TRUE(nextLook(clock, coach));
    EXPECT_FALSE(coach.running());
    EXPECT_EQ(coach.panel(), nullptr);
}

TEST(SettingsCoachDesktop, HighlightsTheInformationButtonAndEndsWhenTheApplicationQuits)
{
    auto fixture = DesktopFixture::start(DesktopFixture::Toolkit::tree, {QStringLiteral("--pane"), QStringLiteral("exact")});
    ASSERT_NE(fixture, nullptr);
    test::ManualClock clock;
    SettingsCoach coach(kFixtureIds);
    coach.start();
    clock.advance(399ms);
    EXPECT_EQ(coach.looks(), 0);
    ASSERT_TRUE(nextLook(clock, coach));
    ASSERT_NE(coach.panel(), nullptr);
    EXPECT_EQ(coach.panel()->target(), QRectF(420, 560, 20, 20));
    EXPECT_EQ(coach.panel()->text(), Localization::shared().string(QStringLiteral("coach.voice.info")));
    CoachPanel* first = coach.panel();
    ASSERT_TRUE(nextLook(clock, coach));
    EXPECT_EQ(coach.panel(), first) << "an unmoved target keeps its panel";

    fixture->kill();
    ASSERT_TRUE(nextLook(clock, coach));
    EXPECT_EQ(coach.panel(), nullptr);
    EXPECT_FALSE(coach.running());
}

TEST(SettingsCoachDesktop, AVoiceRowIsHighlightedAtTheFirstLookAndTwoQuickStartsMakeOneWalk)
{
    auto fixture = DesktopFixture::start(DesktopFixture::Toolkit::tree, {QStringLiteral("--pane"), QStringLiteral("exact")});
    ASSERT_NE(fixture, nullptr);
    test::ManualClock clock;
    SettingsCoach coach(kFixtureIds);
    coach.start(QStringLiteral("voice.far"));
    coach.start(QStringLiteral("voice.far"));
    ASSERT_TRUE(nextLook(clock, coach));
    EXPECT_EQ(coach.looks(), 1);
    ASSERT_NE(coach.panel(), nullptr);
    // Below the screen at first: scrolled into view.
    EXPECT_EQ(coach.panel()->target(), QRectF(110, 400, 300, 24));
    EXPECT_EQ(coach.panel()->text(), Localization::shared().string(QStringLiteral("coach.voice.download")));
    coach.stop();
    EXPECT_EQ(coach.panel(), nullptr);
    clock.advance(1s);
    EXPECT_EQ(coach.looks(), 1);
}

TEST(SettingsCoachDesktop, TheSheetRowOnceTheSheetOpensAndTheInformationButtonNeverAgain)
{
    auto fixture = DesktopFixture::start(DesktopFixture::Toolkit::tree, {QStringLiteral("--pane"), QStringLiteral("exact")});
    ASSERT_NE(fixture, nullptr);
    test::ManualClock clock;
    SettingsCoach coach(kFixtureIds);
    coach.start();
    ASSERT_TRUE(nextLook(clock, coach));
    ASSERT_NE(coach.panel(), nullptr);
    EXPECT_EQ(coach.panel()->text(), Localization::shared().string(QStringLiteral("coach.voice.info")));

    // The user pressed the button: its sheet opens.
    ASSERT_TRUE(fixture->call(QStringLiteral("OpenSheet"), {QStringLiteral("760,230,50,20;750,200,40,20")}));
    ASSERT_TRUE(nextLook(clock, coach));
    ASSERT_NE(coach.panel(), nullptr);
    EXPECT_EQ(coach.panel()->target(), QRectF(750, 170, 80, 32));
    EXPECT_EQ(coach.panel()->text(), Localization::shared().string(QStringLiteral("coach.voice.row")));

    // The sheet closes: the highlight goes, and the information button, still there, is not
    // shown again in this walk.
    ASSERT_TRUE(fixture->call(QStringLiteral("Remove"), {QStringLiteral("sheet")}));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(nextLook(clock, coach));
        EXPECT_EQ(coach.panel(), nullptr) << i;
        EXPECT_TRUE(coach.running());
    }
}

TEST(SettingsCoachDesktop, APanelMovesWithItsTargetOnlyFromTwoPixelsOn)
{
    auto fixture = DesktopFixture::start(DesktopFixture::Toolkit::tree, {QStringLiteral("--pane"), QStringLiteral("exact")});
    ASSERT_NE(fixture, nullptr);
    test::ManualClock clock;
    SettingsCoach coach(kFixtureIds);
    coach.start();
    ASSERT_TRUE(nextLook(clock, coach));
    CoachPanel* panel = coach.panel();
    ASSERT_NE(panel, nullptr);
    const QString button = QStringLiteral("AX_SPOKEN_VOICE.infoButton");
    // Extents are whole pixels: one pixel is the move below the threshold. A creep adds up
    // against the rectangle the panel was placed at, and a size change alone is no move.
    struct Case {
        QRect to;
        bool kept;
    };
    for (const Case& c : {Case{{421, 561, 20, 20}, true}, Case{{421, 561, 30, 26}, true}, Case{{422, 560, 20, 20}, false},
                          Case{{423, 560, 20, 20}, true}, Case{{422, 562, 20, 20}, false}}) {
        ASSERT_TRUE(fixture->call(QStringLiteral("Move"), {button, c.to.x(), c.to.y(), c.to.width(), c.to.height()}));
        ASSERT_TRUE(nextLook(clock, coach));
        ASSERT_NE(coach.panel(), nullptr);
        EXPECT_EQ(coach.panel() == panel, c.kept) << c.to.x() << ',' << c.to.y() << ' ' << c.to.width();
        if (!c.kept)
            EXPECT_EQ(coach.panel()->target(), QRectF(c.to));
        panel = coach.panel();
    }
}

TEST(SettingsCoachDesktop, TheWalkEndsWhenTheHighlightedVoiceRowGoes)
{
    auto fixture = DesktopFixture::start(DesktopFixture::Toolkit::tree, {QStringLiteral("--pane"), QStringLiteral("exact")});
    ASSERT_NE(fixture, nullptr);
    test::ManualClock clock;
    SettingsCoach coach(kFixtureIds);
    coach.start(QStringLiteral("voice.anna"));
    ASSERT_TRUE(nextLook(clock, coach));
    ASSERT_NE(coach.panel(), nullptr) << "running " << coach.running() << ", looks " << coach.looks();
    EXPECT_EQ(coach.panel()->target(), QRectF(110, 120, 300, 24));
    // Downloaded: the row makes way for another, and the information button is still there.
    ASSERT_TRUE(fixture->call(QStringLiteral("Remove"), {QStringLiteral("voice.anna")}));
    ASSERT_TRUE(nextLook(clock, coach));
    EXPECT_FALSE(coach.running());
    EXPECT_EQ(coach.panel(), nullptr);
}

TEST(SettingsCoachDesktop, StopsAfter160LooksWithoutAStep)
{
    auto fixture = DesktopFixture::start(DesktopFixture::Toolkit::tree, {QStringLiteral("--pane"), QStringLiteral("none")});
    ASSERT_NE(fixture, nullptr);
    test::ManualClock clock;
    SettingsCoach coach(kFixtureIds);
    coach.start();
    for (int i = 0; i < SettingsCoach::kMaxLooks - 1; ++i)
        ASSERT_TRUE(nextLook(clock, coach)) << i;
    EXPECT_TRUE(coach.running());
    EXPECT_EQ(coach.panel(), nullptr);
    ASSERT_TRUE(nextLook(clock, coach));
    EXPECT_FALSE(coach.running());
}

} // namespace
} // namespace vorlex
