#include "foundation/Localization.h"
#include "meetings/MeetingDetector.h"
#include "meetings/prompt/MeetingPromptCard.h"
#include "state/AppState.h"
#include "support/ViewHarness.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

MeetingDetector::Detection zoomMeeting(const QString& title = QStringLiteral("Zoom Meeting"))
{
    return {MeetingSource::zoom, QStringLiteral("us.zoom.xos"), title, QStringLiteral("us.zoom.xos#1")};
}

class MeetingPromptView : public testing::Test {
protected:
    void SetUp() override
    {
        actions.startMeetingFromPrompt = [this] { ++starts; };
        actions.dismissMeetingPrompt = [this] { ++dismissals; };
        card = std::make_unique<MeetingPromptCard>(state, actions);
        state.setMeetingPrompt(zoomMeeting());
        views.loadSource(QStringLiteral("import QtQuick\nimport Vorlex.Meetings.Prompt\n"
                                        "Rectangle { color: \"black\"; implicitHeight: view.implicitHeight\n"
                                        "required property MeetingPromptCard model\n"
                                        "MeetingPromptView { id: view; width: parent.width; card: parent.model } }\n"),
                         {{QStringLiteral("model"), QVariant::fromValue(card.get())}}, 380);
        views.settle();
    }

    QQuickItem* item(const char* name)
    {
        QQuickItem* found = views.find(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QRectF box(const char* name)
    {
        QQuickItem* found = item(name);
        return found ? found->mapRectToScene(QRectF(0, 0, found->width(), found->height())) : QRectF();
    }
    // The colour drawn inside a capsule, beside its symbol and title.
    QColor fillOf(const char* name)
    {
        const QRectF capsule = box(name);
        return views.grab().pixelColor(QPoint(int(capsule.left() + capsule.height() * 0.6), int(capsule.center().y())));
    }
    void clickAt(QPointF scenePoint)
    {
        QTest::mouseClick(&views.window(), Qt::LeftButton, {}, scenePoint.toPoint());
        views.settle();
    }

    AppState state;
    NotchActions actions;
    int starts = 0, dismissals = 0;
    std::unique_ptr<MeetingPromptCard> card;
    test::ViewHarness views;
};

TEST_F(MeetingPromptView, LaysOutTheCardAsDrawn)
{
    views.savePng(QStringLiteral("meeting-prompt"));
    const QRectF card = box("meetingPromptCard");
    const QRectF header = box("promptHeader"), app = box("applicationName"), title = box("titleBox");
    const QRectF start = box("startRecording"), later = box("later"), consent = box("consent");
    EXPECT_EQ(state.meetingPromptContentHeight(), card.height());
    EXPECT_EQ(header.top() - card.top(), 8);
    EXPECT_EQ(header.left() - card.left(), 18);
    EXPECT_EQ(card.right() - title.right(), 18);
    EXPECT_EQ(card.bottom() - consent.bottom(), 14);
    for (const auto& [upper, lower] : {std::pair{header, app}, {app, title}, {title, start}, {start, consent}})
        EXPECT_EQ(lower.top() - upper.bottom(), 10);
    EXPECT_EQ(later.left() - start.right(), 10);
    EXPECT_EQ(start.width(), later.width());
    EXPECT_EQ(item("titleBox")->property("radius").toReal(), 9);
    EXPECT_EQ(item("meetingTitle")->x(), 10);
    EXPECT_EQ(item("applicationName")->property("text").toString(), QStringLiteral("Zoom"));
    EXPECT_EQ(item("titleBox")->property("border").value<QObject*>()->property("color").value<QColor>(),
              MeetingPromptCard::titleBorder());

    // Each capsule is its tint at 82 % until the pointer is on it, then the tint itself.
    const QColor startResting = fillOf("startRecording"), laterResting = fillOf("later");
    views.hover(item("startRecording"));
    views.advance(200ms);
    views.savePng(QStringLiteral("meeting-prompt-start-hovered"));
    EXPECT_NEAR(fillOf("startRecording").red(), 217, 2);
    EXPECT_NEAR(startResting.red(), 217 * 0.82, 2);
    views.hover(item("later"));
    views.advance(200ms);
    views.savePng(QStringLiteral("meeting-prompt-later-hovered"));
    EXPECT_NEAR(fillOf("later").red(), 255 * 0.18, 2);
    EXPECT_NEAR(laterResting.red(), 255 * 0.18 * 0.82, 2);
    EXPECT_EQ(starts + dismissals, 0);
}

TEST_F(MeetingPromptView, NamesAnUnknownApplicationAndCutsALongTitleAfterTwoLines)
{
    const qreal oneLine = box("titleBox").height();
    state.setMeetingPrompt(MeetingDetector::Detection{MeetingSource::unknown, QString(), QStringLiteral("Weekly sync"),
                                                      QStringLiteral("x")});
    views.settle();
    EXPECT_EQ(item("applicationName")->property("text").toString(),
              Localization::shared().string(QStringLiteral("meetings.app.unknown")));
    views.savePng(QStringLiteral("meeting-prompt-unknown"));

    QString longTitle;
    for (int i = 0; i < 12; ++i)
        longTitle += QStringLiteral("Quarterly planning and roadmap review ");
    state.setMeetingPrompt(zoomMeeting(longTitle.trimmed()));
    views.settle();
    views.savePng(QStringLiteral("meeting-prompt-long-title"));
    EXPECT_TRUE(item("meetingTitle")->property("truncated").toBool());
    const qreal twoLines = box("titleBox").height();
    EXPECT_GT(twoLines, oneLine + 8);
    EXPECT_LT(twoLines, oneLine * 2);
    EXPECT_EQ(state.meetingPromptContentHeight(), box("meetingPromptCard").height());
}

TEST_F(MeetingPromptView, AClickAnywhereOnACapsuleMakesItsOneCall)
{
    const QRectF start = box("startRecording"), later = box("later");
    clickAt({start.left() + start.height() / 2, start.center().y()});
    EXPECT_EQ(starts, 1);
    clickAt({start.right() - start.height() / 2, start.top() + 2});
    EXPECT_EQ(starts, 2);
    clickAt({later.left() + later.height() / 2, later.bottom() - 2});
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(starts, 2);
    // Beside the buttons nothing is called.
    clickAt({start.right() + 5, start.center().y()});
    clickAt(box("titleBox").center());
    EXPECT_EQ(starts + dismissals, 3);

    // The prompt cleared, the card reports nothing and calls nothing.
    state.setMeetingPrompt(std::nullopt);
    views.settle();
    EXPECT_EQ(state.meetingPromptContentHeight(), 0);
    card->start();
    EXPECT_EQ(starts, 2);
}

} // namespace
} // namespace vorlex
