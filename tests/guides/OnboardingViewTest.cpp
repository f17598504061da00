#include "guides/OnboardingView.h"

#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "guides/TourLook.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

class OnboardingViewTest : public testing::Test {
protected:
    OnboardingViewTest()
    {
        Localization::shared().setLanguage(AppLanguage::english);
        actions.finishOnboarding = [this](const QRectF& rect) { finished.append(rect); };
    }

    qint64 stored() const { return settings.integer(QStringLiteral("onboardingStep")); }
    void grant(bool accessibility, bool microphone, bool speech, bool screen = false)
    {
        state.setPermissions({accessibility, microphone, speech, screen});
    }

    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/tour-settings.json")};
    AppState state{settings};
    NotchActions actions;
    QList<QRectF> finished;
};

TEST_F(OnboardingViewTest, EachStepIsCompleteByItsOwnRule)
{
    OnboardingView view(state, actions);
    struct Case {
        const char* name;
        int step;
        PermissionStatus granted;
        bool talkDone;
        const char* practice;
        bool complete;
    };
    const Case cases[] = {
        {"welcome", 0, {}, false, "", true},
        {"permissions, none", 2, {}, false, "", false},
        {"permissions, no speech", 2, {true, true, false, true}, false, "", false},
        {"permissions, screen recording alone", 2, {false, false, false, true}, false, "", false},
        {"permissions, the three", 2, {true, true, true, false}, false, "", true},
        {"talk before", 3, {}, false, "", false},
        {"talk after", 3, {}, true, "", true},
        {"dictate, nothing", 4, {}, true, "", false},
        {"dictate, spaces and newlines", 4, {}, false, " \n\t \n", false},
        {"dictate, text", 4, {}, false, "  hello\n", true},
        {"done", 5, {}, false, "", true},
    };
    for (const Case& c : cases) {
        state.startOnboarding(c.step);
        state.setPermissions(c.granted);
        state.setOnboardingTalkDone(c.talkDone);
        state.setOnboardingPracticeText(QString::fromUtf8(c.practice));
        EXPECT_EQ(view.stepComplete(), c.complete) << c.name;
        // Next is the one way on, and only a complete step lets it.
        EXPECT_EQ(view.nextScale(), c.complete ? 1 : 0.96) << c.name;
        EXPECT_EQ(view.nextInk(), c.complete ? QColor(Qt::black) : TourLook::white(0.4)) << c.name;
        EXPECT_EQ(view.nextFill(), TourLook::white(c.complete ? 0.92 : 0.15)) << c.name;
    }
    state.setPermissions({false, false, false, true});
    EXPECT_EQ(view.grantedCount(), 0) << "screen recording never counts";
}

TEST_F(OnboardingViewTest, FooterMovesFromEveryStepAndStoresEachMove)
{
    struct Case {
        int from;
        const char* button;
        int to;
        qreal direction;
    };
    // Every step complete except where Skip is the point: Skip leaves without completing.
    const Case cases[] = {
        {0, "back", 0, 1},  {0, "next", 2, 1},  {2, "back", 0, -1}, {2, "next", 3, 1},  {3, "back", 2, -1},
        {3, "skip", 4, 1},  {3, "next", 4, 1},  {4, "back", 3, -1}, {4, "skip", 5, 1},  {4, "next", 5, 1},
        {5, "back", 4, -1}, {5, "skip", 5, 1},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.from) + " " + c.button;
        state.startOnboarding(c.from);
        OnboardingView view(state, actions);
        const bool skip = QByteArray(c.button) == "skip";
        grant(true, true, true);
        state.setOnboardingTalkDone(!skip);
        state.setOnboardingPracticeText(skip ? QString() : QStringLiteral("hi"));
        if (QByteArray(c.button) == "back")
            view.goBack();
        else if (skip)
            view.advance();
        else
            view.nextTapped();
        EXPECT_EQ(view.stepValue(), c.to) << name;
        EXPECT_EQ(stored(), c.to) << name;
        EXPECT_EQ(view.direction(), c.direction) << name;
        EXPECT_EQ(view.enterX(), 26 * c.direction) << name;
        EXPECT_EQ(view.exitX(), -26 * c.direction) << name;
        if (skip && c.from == 3) {
            EXPECT_FALSE(state.onboardingTalkDone()) << "Skip completes nothing";
        }
    }
    EXPECT_TRUE(finished.isEmpty());

    // Next on an incomplete step does nothing.
    state.startOnboarding(2);
    OnboardingView view(state, actions);
    grant(true, true, false);
    view.nextTapped();
    EXPECT_EQ(view.stepValue(), 2);
    EXPECT_EQ(stored(), 2);
}

TEST_F(OnboardingViewTest, FooterShowsBackSkipAndDotsByStep)
{
    OnboardingView view(state, actions);
    struct Case {
        int step;
        PermissionStatus granted;
        bool back;
        bool skip;
        const char* next;
    };
    const Case cases[] = {
        {0, {}, false, false, "Next"},
        // Accessibility the tour switches on; a missing microphone or model nothing here can give.
        {2, {false, true, true}, true, false, "Next"},
        {2, {true, false, true}, true, true, "Next"},
        {2, {true, true, false}, true, true, "Next"},
        {2, {true, true, true}, true, false, "Next"},
        {3, {}, true, true, "Next"},
        {4, {}, true, true, "Next"},
        {5, {}, true, false, "Finish"},
    };
    for (const Case& c : cases) {
        state.startOnboarding(c.step);
        state.setPermissions(c.granted);
        EXPECT_EQ(view.backShown(), c.back) << c.step;
        EXPECT_EQ(view.skipShown(), c.skip) << c.step;
        EXPECT_EQ(view.nextText(), QString::fromLatin1(c.next)) << c.step;
    }
    EXPECT_EQ(view.backText(), QStringLiteral("Back"));
    EXPECT_EQ(view.skipText(), QStringLiteral("Skip"));

    state.startOnboarding(3);
    state.setOnboardingTalkDone(true);
    EXPECT_FALSE(view.skipShown()) << "a practised step has no Skip";

    const auto dots = [&] {
        QStringList out;
        for (const QVariant& dot : view.dots())
            out << QStringLiteral("%1@%2").arg(dot.toMap().value("width").toInt()).arg(dot.toMap().value("opacity").toDouble());
        return out.join(QLatin1Char(' '));
    };
    state.startOnboarding(0);
    EXPECT_EQ(dots(), QStringLiteral("14@0.95 5@0.22 5@0.22 5@0.22 5@0.22"));
    state.startOnboarding(4);
    EXPECT_EQ(dots(), QStringLiteral("5@0.5 5@0.5 5@0.5 14@0.95 5@0.22"));
    EXPECT_EQ(OnboardingView::pageSpacing(4), 11);
    EXPECT_EQ(OnboardingView::pageSpacing(2), 10);
}

TEST_F(OnboardingViewTest, StoredStepsReadAsTheirPagesAndFinishHandsOverTheSeal)
{
    OnboardingView view(state, actions);
    state.startOnboarding(1);
    EXPECT_EQ(view.step(), OnboardingStep::permissions);
    state.startOnboarding(7);
    EXPECT_EQ(view.step(), OnboardingStep::welcome);
    state.setOnboardingStep(std::nullopt);
    EXPECT_EQ(view.step(), OnboardingStep::welcome) << "none shows welcome";

    state.startOnboarding(5);
    view.nextTapped();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.constFirst().isNull()) << "a seal never laid out hands on an empty rectangle";
    view.setSealRect(QRectF(900, 40, 15, 15));
    view.nextTapped();
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished.constLast(), QRectF(900, 40, 15, 15));

    // The shell's end of the tour, then its restart from the settings.
    state.completeOnboarding();
    EXPECT_EQ(stored(), 0);
    EXPECT_TRUE(settings.boolean(QStringLiteral("onboardingCompleted")));
    state.startOnboarding(0);
    OnboardingView again(state, actions);
    EXPECT_EQ(again.step(), OnboardingStep::welcome);
    EXPECT_EQ(again.direction(), 1);
    EXPECT_TRUE(again.sealRect().isNull());
    EXPECT_TRUE(settings.boolean(QStringLiteral("onboardingCompleted"))) << "kept by the restart";
}

TEST_F(OnboardingViewTest, PermissionsPageCountsTheThreeAndOffersEachMissingOne)
{
    OnboardingView view(state, actions);
    state.startOnboarding(2);
    grant(true, true, false);
    EXPECT_EQ(view.counterText(), QStringLiteral("2/3"));
    EXPECT_EQ(view.counterInk(), TourLook::white(0.45));
    EXPECT_EQ(view.counterFill(), TourLook::white(0.09));
    QVariantList rows = view.permissionRows();
    ASSERT_EQ(rows.size(), 4);
    const QStringList symbols{"accessibility", "mic.fill", "waveform", "rectangle.dashed"};
    const QList<double> delays{0.04, 0.1, 0.16, 0.22};
    for (int i = 0; i < 4; ++i) {
        const QVariantMap row = rows[i].toMap();
        EXPECT_EQ(row.value("symbol").toString(), symbols[i]);
        EXPECT_DOUBLE_EQ(row.value("delay").toDouble(), delays[i]);
        EXPECT_EQ(row.value("grantOpacity").toDouble(), i == 3 ? 0.7 : 1.0);
        const bool granted = i < 2;
        EXPECT_EQ(row.value("granted").toBool(), granted) << i;
        EXPECT_EQ(row.value("iconInk").value<QColor>(), granted ? TourLook::green() : TourLook::white(0.55)) << i;
    }

    grant(true, true, true);
    EXPECT_EQ(view.counterText(), QStringLiteral("3/3"));
    EXPECT_EQ(view.counterInk(), TourLook::green());
    EXPECT_EQ(view.counterFill(), TourLook::tinted(TourLook::green(), 0.16));
    EXPECT_FALSE(view.permissionRows()[3].toMap().value("granted").toBool());
}

TEST_F(OnboardingViewTest, PracticeStatusFollowsEachPagesOwnOrder)
{
    OnboardingView view(state, actions);
    using Phase = AppState::Phase;
    struct Case {
        Phase phase;
        const char* detail;
        bool talkDone;
        const char* practice;
        const char* talk;
        const char* dictate;
    };
    // "wave", "none" or the badge's symbol and text.
    const Case cases[] = {
        {Phase::idle, "", false, "", "none", "none"},
        {Phase::confirming, "", false, "", "none", "none"},
        {Phase::listening, "", false, "", "wave", "wave"},
        {Phase::thinking, "", false, "", "hourglass Thinking…", "none"},
        {Phase::speaking, "", false, "", "hourglass Thinking…", "none"},
        {Phase::failure, "", false, "", "exclamationmark.triangle.fill That did not work. Try again.",
         "exclamationmark.triangle.fill That did not work. Try again."},
        {Phase::failure, "No microphone", true, "hi", "exclamationmark.triangle.fill No microphone",
         "exclamationmark.triangle.fill No microphone"},
        // Practised: the talk page keeps its badge while listening again, the dictate page waves.
        {Phase::listening, "", true, "hi", "checkmark.circle.fill Done: the assistant heard you.", "wave"},
        {Phase::idle, "", true, "hi", "checkmark.circle.fill Done: the assistant heard you.",
         "checkmark.circle.fill Done: your words arrived."},
        {Phase::idle, "", false, " \n ", "none", "none"},
    };
    const auto shown = [](const QVariantMap& status) {
        switch (OnboardingView::StatusKind(status.value("kind").toInt())) {
        case OnboardingView::StatusKind::none: return QStringLiteral("none");
        case OnboardingView::StatusKind::wave: return QStringLiteral("wave");
        case OnboardingView::StatusKind::badge: break;
        }
        return status.value("symbol").toString() + QLatin1Char(' ') + status.value("text").toString();
    };
    for (const Case& c : cases) {
        state.setOnboardingTalkDone(c.talkDone);
        state.setOnboardingPracticeText(QString::fromUtf8(c.practice));
        state.setPhase(c.phase);
        state.setDetail(QString::fromUtf8(c.detail));
        EXPECT_EQ(shown(view.talkStatus()), QString::fromUtf8(c.talk)) << int(c.phase);
        EXPECT_EQ(shown(view.dictateStatus()), QString::fromUtf8(c.dictate)) << int(c.phase);
    }
    state.setOnboardingTalkDone(true);
    EXPECT_EQ(view.talkStatus().value("fill").value<QColor>(), TourLook::tinted(TourLook::green(), 0.13));

    // The caps name the keys the hotkeys use, and follow the held keys one by one.
    state.setOnboardingHeldModifiers({true, false, false});
    const QVariantList talk = view.talkKeys();
    ASSERT_EQ(talk.size(), 2);
    EXPECT_EQ(talk[0].toMap().value("label").toString(), QStringLiteral("Left Ctrl"));
    EXPECT_TRUE(talk[0].toMap().value("pressed").toBool());
    EXPECT_EQ(talk[1].toMap().value("label").toString(), QStringLiteral("Left Alt"));
    EXPECT_FALSE(talk[1].toMap().value("pressed").toBool());
    state.setOnboardingHeldModifiers({false, false, true});
    const QVariantList dictate = view.dictateKeys();
    EXPECT_EQ(dictate[1].toMap().value("label").toString(), QStringLiteral("Right Alt"));
    EXPECT_TRUE(dictate[1].toMap().value("pressed").toBool());
    EXPECT_FALSE(dictate[0].toMap().value("pressed").toBool());
}

TEST_F(OnboardingViewTest, WelcomeAndDoneRowsComeInTheirOrderWithEveryText)
{
    OnboardingView view(state, actions);
    QStringList chips;
    QList<double> delays;
    QStringList keys{"common.back", "common.next", "common.finish", "common.grant", "onboarding.skip"};
    for (const QVariant& row : view.doneShortcuts()) {
        chips << row.toMap().value("chip").toString();
        delays << row.toMap().value("delay").toDouble();
        keys << row.toMap().value("descriptionKey").toString();
    }
    EXPECT_EQ(chips, (QStringList{"Left Ctrl Left Alt", "Left Ctrl Right Alt", "Left Ctrl 2×", "Esc"}));
    EXPECT_EQ(delays, (QList<double>{0.06, 0.13, 0.2, 0.27}));
    delays.clear();
    for (const QVariant& row : OnboardingView::welcomeRows()) {
        delays << row.toMap().value("delay").toDouble();
        keys << row.toMap().value("textKey").toString();
    }
    EXPECT_EQ(delays, (QList<double>{0.06, 0.14, 0.22}));
    for (const QVariant& row : view.permissionRows())
        keys << row.toMap().value("titleKey").toString() << row.toMap().value("detailKey").toString();
    for (const char* key : {"welcome.title", "welcome.body", "permissions.title", "talk.title", "talk.body", "talk.failure",
                            "talk.done", "talk.thinking", "dictate.title", "dictate.body", "dictate.done", "done.title",
                            "done.footer"})
        keys << QStringLiteral("onboarding.") + QLatin1String(key);

    // A key without a text shows itself.
    QStringList missing;
    for (const QString& key : keys)
        if (Localization::shared().string(key) == key)
            missing.append(key);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString();

    EXPECT_EQ(view.sealOpacity(), 1);
    state.setOnboardingSealFlying(true);
    EXPECT_EQ(view.sealOpacity(), 0);
}

} // namespace
