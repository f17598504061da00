#include "guides/OnboardingView.h"
#include "guides/TourLook.h"

#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"
#include "support/ViewHarness.h"

#include <QtQuick/QQuickItem>

#include <gtest/gtest.h>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// The tour as the island shows it, 415 wide, on the manual clock.
class TourViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        Localization::shared().setLanguage(AppLanguage::english);
        actions.finishOnboarding = [this](const QRectF& rect) { finished.append(rect); };
    }

    void show(int step)
    {
        state.startOnboarding(step);
        view = std::make_unique<OnboardingView>(state, actions);
        views.load(QStringLiteral("Vorlex.Guides"), QStringLiteral("OnboardingPage"),
                   {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, 415);
        views.settle();
    }
    // Long enough for every fade and spring of a page to end.
    void rest() { views.advance(1200ms, 50ms); }
    QQuickItem* item(const char* name) const { return views.find(QString::fromLatin1(name)); }
    QList<QQuickItem*> items(const char* name) const { return views.findAll(QString::fromLatin1(name)); }
    // The pages of the frame now, the entering one last; a page that left is deleted later.
    QList<QQuickItem*> pages() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return items("tourPage");
    }
    static qreal sceneY(QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).y(); }
    static QColor colour(QQuickItem* item, const char* property) { return item->property(property).value<QColor>(); }
    // Equal as drawn: animated colours pass through 8 bits a channel.
    static bool same(const QColor& a, const QColor& b)
    {
        return std::abs(a.redF() - b.redF()) < 0.005 && std::abs(a.greenF() - b.greenF()) < 0.005
            && std::abs(a.blueF() - b.blueF()) < 0.005 && std::abs(a.alphaF() - b.alphaF()) < 0.005;
    }

    test::ManualClock clock;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/tour-views.json")};
    AppState state{settings};
    NotchActions actions;
    QList<QRectF> finished;
    std::unique_ptr<OnboardingView> view;
    test::ViewHarness views{&clock};
};

TEST_F(TourViewTest, AppearFadesInOnceAfterItsDelay)
{
    views.loadSource(QStringLiteral("import QtQuick\nimport Vorlex.Guides\n"
                                    "Item { id: host; implicitHeight: 40; property int redraws: 0\n"
                                    "  Appear { objectName: \"appear\"; delay: 0.3\n"
                                    "    Rectangle { width: 20 + host.redraws; height: 20; color: \"white\" } } }\n"));
    QQuickItem* appear = item("appear");
    ASSERT_NE(appear, nullptr);
    const qreal placed = sceneY(appear) - TourLook::appearRise();
    EXPECT_EQ(appear->opacity(), 0);
    EXPECT_EQ(sceneY(appear) - placed, 6) << "6 low at first";
    views.advance(290ms);
    EXPECT_EQ(appear->opacity(), 0) << "still waiting out its delay";
    // 0.56 s, and the frame that shows it.
    views.advance(270ms + 16ms);
    EXPECT_EQ(appear->opacity(), 1);
    EXPECT_EQ(sceneY(appear), placed) << "in place 0.56 s after it came";
    views.root()->setProperty("redraws", 1);
    views.advance(50ms);
    EXPECT_EQ(appear->opacity(), 1) << "a redraw does not replay it";
}

TEST_F(TourViewTest, WelcomeRowsFadeInByTheirDelaysUnderTheFooter)
{
    show(0);
    const QList<QQuickItem*> rows = items("tourWelcomeRow");
    ASSERT_EQ(rows.size(), 3);
    views.advance(160ms);
    // Row 1 is on its way, row 2 has just begun, row 3 waits.
    EXPECT_GT(rows[0]->opacity(), rows[1]->opacity());
    EXPECT_EQ(rows[2]->opacity(), 0);
    EXPECT_EQ(item("tourWelcomeBody")->opacity(), 1) << "the body shows at once";
    views.savePng(QStringLiteral("tour-welcome-fading"));
    rest();
    for (QQuickItem* row : rows)
        EXPECT_EQ(row->opacity(), 1);
    views.savePng(QStringLiteral("tour-welcome"));

    // The footer: only the dots and an enabled Next.
    EXPECT_FALSE(item("tourBack")->isVisible());
    EXPECT_FALSE(item("tourSkip")->isVisible());
    EXPECT_TRUE(item("tourNext")->isEnabled());
    const QList<QQuickItem*> dots = items("tourDot");
    ASSERT_EQ(dots.size(), 5);
    EXPECT_EQ(dots[0]->size(), QSizeF(14, 5));
    EXPECT_DOUBLE_EQ(dots[0]->opacity(), 0.95);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(dots[i]->size(), QSizeF(5, 5));
        EXPECT_DOUBLE_EQ(dots[i]->opacity(), 0.22);
    }
}

TEST_F(TourViewTest, PagesSlideTheWayOfTheMove)
{
    show(0);
    rest();
    // The turn's first frame: the stepped animation clock may finish a turn within a frame, so
    // the start values are read before it.
    view->nextTapped();
    QList<QQuickItem*> turning = pages();
    ASSERT_EQ(turning.size(), 2) << "both pages while the page turns";
    EXPECT_EQ(turning[1]->x(), 26) << "the new page enters from +26";
    EXPECT_EQ(turning[1]->opacity(), 0);
    EXPECT_EQ(turning[0]->x(), 0) << "the old one starts where it was";
    views.advance(16ms);
    EXPECT_LT(turning[0]->x(), 0) << "and leaves to the left";
    rest();
    ASSERT_EQ(pages().size(), 1) << "the old page is gone";
    EXPECT_EQ(pages()[0]->x(), 0);
    EXPECT_EQ(pages()[0]->opacity(), 1);
    const QList<QQuickItem*> dots = items("tourDot");
    EXPECT_EQ(dots[0]->size(), QSizeF(5, 5));
    EXPECT_DOUBLE_EQ(dots[0]->opacity(), 0.5);
    EXPECT_EQ(dots[1]->size(), QSizeF(14, 5));

    view->goBack();
    turning = pages();
    ASSERT_EQ(turning.size(), 2);
    EXPECT_EQ(turning[1]->x(), -26) << "Back enters from the left";
    views.advance(16ms);
    EXPECT_GT(turning[0]->x(), 0) << "and the old page leaves to the right";
    rest();
    // Entered again, the welcome page fades its rows in anew.
    EXPECT_EQ(items("tourWelcomeRow").size(), 3);
}

TEST_F(TourViewTest, PermissionsPageAtNoneTwoAndThreeGranted)
{
    show(2);
    rest();
    EXPECT_EQ(item("tourPermissionCounterText")->property("text").toString(), QStringLiteral("0/3"));
    EXPECT_EQ(items("tourGrant").size(), 4);
    EXPECT_TRUE(item("tourSkip")->isVisible()) << "no microphone and no model: the tour cannot hold the user";
    views.savePng(QStringLiteral("tour-permissions-0"));

    state.setPermissions({true, true, false, false});
    rest();
    QQuickItem* next = item("tourNext");
    EXPECT_FALSE(next->isEnabled());
    EXPECT_DOUBLE_EQ(next->scale(), 0.96);
    EXPECT_TRUE(same(colour(item("tourNextText"), "color"), TourLook::white(0.4)));
    EXPECT_TRUE(same(colour(item("tourNextFill"), "color"), TourLook::white(0.15)));
    EXPECT_TRUE(item("tourSkip")->isVisible());
    views.savePng(QStringLiteral("tour-permissions-2-no-speech"));
    views.click(next);
    EXPECT_EQ(view->stepValue(), 2) << "a disabled Next does nothing";

    state.setPermissions({true, true, true, false});
    rest();
    EXPECT_TRUE(next->isEnabled());
    EXPECT_DOUBLE_EQ(next->scale(), 1);
    EXPECT_TRUE(same(colour(item("tourNextText"), "color"), QColor(Qt::black)));
    EXPECT_TRUE(same(colour(item("tourNextFill"), "color"), TourLook::white(0.92)));
    EXPECT_FALSE(item("tourSkip")->isVisible());
    EXPECT_TRUE(same(colour(item("tourPermissionCounterText"), "color"), TourLook::green()));
    const QList<QQuickItem*> grants = items("tourGrant");
    QList<QQuickItem*> shown;
    for (QQuickItem* grant : grants)
        if (grant->isVisible())
            shown.append(grant);
    ASSERT_EQ(shown.size(), 1) << "only screen recording is left to offer";
    EXPECT_DOUBLE_EQ(shown[0]->opacity(), 0.7);
    views.savePng(QStringLiteral("tour-permissions-3"));
    views.click(next);
    EXPECT_EQ(view->stepValue(), 3);
}

TEST_F(TourViewTest, TalkPageShowsEachStatusAndTheHeldKeys)
{
    show(3);
    rest();
    EXPECT_FALSE(item("tourStatusBadge")->isVisible());
    EXPECT_FALSE(item("tourMicWave")->isVisible());
    views.savePng(QStringLiteral("tour-talk-waiting"));

    // A held key dips and lights up; the other stays as it is.
    state.setOnboardingHeldModifiers({true, false, false});
    rest();
    const QList<QQuickItem*> caps = items("tourKeyCap");
    ASSERT_EQ(caps.size(), 2);
    EXPECT_DOUBLE_EQ(caps[0]->scale(), 0.93);
    EXPECT_EQ(caps[0]->y(), 1);
    EXPECT_TRUE(same(colour(caps[0], "color"), TourLook::white(0.32)));
    EXPECT_EQ(caps[0]->property("border").value<QObject*>()->property("color").value<QColor>(), TourLook::white(0.45));
    EXPECT_DOUBLE_EQ(caps[1]->scale(), 1);
    EXPECT_EQ(caps[1]->y(), 0);
    EXPECT_TRUE(same(colour(caps[1], "color"), TourLook::white(0.14)));
    EXPECT_FALSE(items("tourKeyCapSymbol")[0]->isVisible()) << "a cap without a symbol shows its label alone";

    state.setPhase(AppState::Phase::listening);
    state.setLevel(0);
    rest();
    const QList<QQuickItem*> bars = items("micWaveBar");
    ASSERT_EQ(bars.size(), 5);
    for (int frame = 0; frame < 8; ++frame) {
        for (QQuickItem* bar : bars) {
            EXPECT_GE(bar->height(), 3);
            EXPECT_LE(bar->height(), 7);
            EXPECT_EQ(bar->width(), 3);
        }
        views.advance(40ms);
    }
    state.setLevel(1);
    qreal tallest = 0;
    for (int frame = 0; frame < 30; ++frame) {
        for (QQuickItem* bar : bars)
            tallest = std::max(tallest, bar->height());
        views.advance(34ms);
    }
    EXPECT_GT(tallest, 18) << "at level 1 the bars overflow the 18-high row";
    EXPECT_LE(tallest, 19);
    EXPECT_EQ(item("tourMicWave")->height(), 18);
    state.setLevel(0.4);
    views.savePng(QStringLiteral("tour-talk-listening"));
    EXPECT_EQ(clock.pendingTimers(), 1) << "the wave's next reading";

    struct Case {
        AppState::Phase phase;
        const char* detail;
        bool done;
        const char* text;
        const char* png;
    };
    const Case cases[] = {
        {AppState::Phase::thinking, "", false, "Thinking…", "tour-talk-thinking"},
        {AppState::Phase::idle, "", true, "Done: the assistant heard you.", "tour-talk-done"},
        {AppState::Phase::failure, "", true, "That did not work. Try again.", "tour-talk-failure"},
        {AppState::Phase::failure, "The microphone stopped sending sound.", true, "The microphone stopped sending sound.",
         "tour-talk-failure-detail"},
    };
    state.setOnboardingHeldModifiers({});
    for (const Case& c : cases) {
        state.setPhase(c.phase);
        state.setDetail(QString::fromUtf8(c.detail));
        state.setOnboardingTalkDone(c.done);
        rest();
        EXPECT_TRUE(item("tourStatusBadge")->isVisible()) << c.png;
        EXPECT_FALSE(item("tourMicWave")->isVisible()) << c.png;
        EXPECT_EQ(item("tourStatusText")->property("text").toString(), QString::fromUtf8(c.text)) << c.png;
        views.savePng(QString::fromLatin1(c.png));
    }
    EXPECT_FALSE(item("tourSkip")->isVisible()) << "practised";
    EXPECT_EQ(clock.pendingTimers(), 0) << "a hidden wave reads no clock";
}

TEST_F(TourViewTest, DictatePageCutsThePracticeTextToFourLines)
{
    show(4);
    rest();
    QQuickItem* text = item("tourPracticeText");
    const qreal empty = text->parentItem()->height();
    EXPECT_EQ(empty, 22) << "an empty practice keeps its place";
    state.setOnboardingPracticeText(QStringLiteral("one\ntwo\nthree\nfour\nfive"));
    rest();
    QQuickItem* label = item("tourPracticeTextLabel");
    EXPECT_EQ(label->property("lineCount").toInt(), 4);
    EXPECT_TRUE(label->property("truncated").toBool());
    EXPECT_TRUE(item("tourStatusBadge")->isVisible());
    views.savePng(QStringLiteral("tour-dictate-five-lines"));
}

TEST_F(TourViewTest, DoneSealKeepsItsPlaceWhileItFliesAndReportsWhereItIs)
{
    show(5);
    rest();
    EXPECT_FALSE(view->sealRect().isEmpty()) << "the seal's reader reported";
    EXPECT_EQ(view->sealRect().size(), item("tourSeal")->size());
    QQuickItem* title = items("tourPageTitle").constLast();
    const QPointF titleAt = title->mapToScene(QPointF(0, 0));
    state.setOnboardingSealFlying(true);
    views.settle();
    EXPECT_EQ(item("tourSeal")->opacity(), 0);
    EXPECT_EQ(title->mapToScene(QPointF(0, 0)), titleAt) << "the header does not shift";
    for (QQuickItem* row : items("tourShortcutRow"))
        EXPECT_EQ(row->opacity(), 1);
    EXPECT_EQ(item("tourDoneFooter")->opacity(), 1);
    EXPECT_EQ(item("tourNextText")->property("text").toString(), QStringLiteral("Finish"));
    views.savePng(QStringLiteral("tour-done-flying"));
    views.click(item("tourNext"));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.constFirst(), view->sealRect());
}

} // namespace
