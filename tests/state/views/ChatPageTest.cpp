/*
 * Checks the chat page and the approval card as a user meets them: state is set in AppState, the
 * view is loaded on a model, and items are found by name, then hovered, clicked or measured.
 * Requests that leave the page, such as sending or deleting, go to callbacks that merely record
 * them, so the state stays as the test left it. Animations and delays follow a manual clock that
 * moves when a test advances it, while picture loading is awaited by pumping events. Tests usually
 * fill the state first and call show() after it.
 */
#include "state/views/ApprovalCardModel.h"
#include "state/views/ChatLook.h"
#include "state/views/ChatPageModel.h"

#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "foundation/VisibleControls.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"
#include "support/ViewHarness.h"

#include <QtQuick/QQuickItem>

#include <algorithm>

using namespace vorlex;
using namespace std::chrono_literals;
using Phase = AppState::Phase;

namespace {

// Records what the page asks the application to do.
struct Calls {
    std::vector<QString> sent;
    std::vector<QUuid> opened;
    std::vector<QUuid> deleted;
    int newChats = 0;
    // One entry per answer, in the order given: the task's id and whether it was allowed.
    std::vector<std::pair<QUuid, bool>> answers;

    // The callbacks capture `this`, so the recorder must stay where it is for as long as a page or
    // card can call them. They change nothing in AppState: a session whose deletion was asked for
    // keeps its row, and an answered request stays on the card.
    NotchActions actions()
    {
        NotchActions a;
        a.sendChat = [this](const QString& text) { sent.push_back(text); };
        a.openSession = [this](const QUuid& id) { opened.push_back(id); };
        a.deleteSession = [this](const QUuid& id) { deleted.push_back(id); };
        a.newChat = [this] { ++newChats; };
        a.approveTask = [this](const QUuid& id, bool allowed) { answers.emplace_back(id, allowed); };
        return a;
    }
};

class ChatPageTest : public testing::Test {
protected:
    // Makes the model but loads no view, so that a test can prepare the state before show(), or
    // use the model alone.
    void SetUp() override
    {
        state.openChat();
        page = std::make_unique<ChatPageModel>(state, calls.actions());
    }

    QQuickItem* show()
    {
        return views.load(QStringLiteral("Vorlex.State.Views"), QStringLiteral("ChatView"),
                          {{QStringLiteral("page"), QVariant::fromValue(page.get())}});
    }

    // Takes an item that cannot be found as not shown, so a negative check covers both a hidden
    // item and one that was never created. isVisible() also turns false when a parent is hidden.
    bool shows(const char* name) const
    {
        QQuickItem* item = views.find(QString::fromLatin1(name));
        return item && item->isVisible();
    }

    // Writes a real 120 × 80 picture that the previews can decode; its format follows from the
    // suffix of the name. The 3:2 shape is relied on where the fitted size is checked.
    QString file(const QString& name, const QColor& colour = Qt::darkCyan) const
    {
        const QString path = test::TemporaryHome::path() + QLatin1Char('/') + name;
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(colour);
        image.save(path);
        return path;
    }

    // Members are destroyed in reverse, so the view goes first, then the page, then the recorder
    // and the state that the page uses. Moving `views` up would leave it showing a page that is
    // already gone.
    test::ManualClock clock;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
    Calls calls;
    std::unique_ptr<ChatPageModel> page;
    test::ViewHarness views{&clock};
};

TEST_F(ChatPageTest, AnIdleEmptyChatShowsOnlyTheComposer)
{
    show();
    EXPECT_TRUE(shows("composer"));
    EXPECT_FALSE(shows("conversationArea"));
    EXPECT_FALSE(shows("historyArea"));
    EXPECT_FALSE(shows("attachmentStrip"));
    EXPECT_FALSE(views.find(QStringLiteral("send"))->isEnabled());
    // The field takes the keyboard a moment after the page appears.
    QQuickItem* field = views.find(QStringLiteral("chatField"));
    EXPECT_FALSE(field->hasActiveFocus());
    views.advance(100ms);
    EXPECT_TRUE(field->hasActiveFocus());
    views.savePng(QStringLiteral("chat-empty"));

    // Its tooltips are the island's dark plates, made at a button's first hover (shown at once
    // here: their delay runs on wall time).
    QQuickItem* attach = views.find(QStringLiteral("attach"));
    EXPECT_EQ(attach->findChild<QObject*>(QStringLiteral("toolTip")), nullptr) << "made before the pointer came";
    attach->setProperty("tipDelay", 0);
    views.hover(attach);
    views.advance(300ms);
    QObject* popup = attach->findChild<QObject*>(QStringLiteral("toolTip"));
    // A missing popup is reported in the other branch without ending the test, so the checks on
    // the speaking phase below still run.
    if (popup) {
        EXPECT_TRUE(popup->property("visible").toBool());
        // The plate's colour is reached through the popup's background item. Testing its lightness
        // instead of an exact colour lets the shade change as long as it stays dark.
        const QColor plate = popup->property("background").value<QQuickItem*>()->property("color").value<QColor>();
        EXPECT_LT(plate.lightnessF(), 0.3);
    } else {
        ADD_FAILURE() << "no tooltip";
    }
    views.savePng(QStringLiteral("chat-tooltip"));
    views.unhover();

    // Speaking or confirming with no messages still shows the (empty) conversation.
    state.setPhase(Phase::speaking);
    views.settle();
    EXPECT_TRUE(shows("conversationArea"));
    EXPECT_FALSE(shows("typing"));
}

TEST_F(ChatPageTest, TypedTextIsSentTrimmedWithReturnAndWhiteSpaceAloneIsNot)
{
    show();
    views.advance(100ms);
    views.type(QStringLiteral("   "));
    views.key(Qt::Key_Return);
    EXPECT_TRUE(calls.sent.empty());
    // The refused text stays in the draft, so the next typing continues after these three spaces.
    EXPECT_EQ(state.chatDraft(), QStringLiteral("   "));

    // The draft is now three spaces, the question and two more spaces. What is sent has lost both
    // ends but kept the spaces between the words.
    views.type(QStringLiteral("What is on my screen?  "));
    EXPECT_TRUE(views.find(QStringLiteral("send"))->isEnabled());
    views.key(Qt::Key_Return);
    EXPECT_EQ(calls.sent, std::vector<QString>{QStringLiteral("What is on my screen?")});
    EXPECT_EQ(state.chatDraft(), QString());
}

TEST_F(ChatPageTest, WhileWorkingTheTypingIndicatorShowsUntilTheReplyStreams)
{
    state.appendChatMessage(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Summarise this page")));
    state.beginInteraction(Phase::thinking, QStringLiteral("Thinking"), QString());
    show();
    ASSERT_TRUE(shows("typing"));
    QQuickItem* typing = views.find(QStringLiteral("typing"));
    QQuickItem* dots = views.find(QStringLiteral("typingBubble"));
    // The dots' x is relative to the typing row, so a small value means the left side. Below,
    // listening is recognised by the right edge, x + width, lying within one unit of the row's own
    // width.
    EXPECT_LT(dots->x(), 20) << "thinking sits on the assistant's side";
    views.advance(300ms);
    views.savePng(QStringLiteral("chat-thinking"));

    state.setPhase(Phase::listening);
    views.settle();
    EXPECT_GT(dots->x() + dots->width(), typing->width() - 1) << "listening sits on the user's side";

    state.setPhase(Phase::thinking);
    state.appendStreamingDelta(QStringLiteral("The page is about"));
    views.settle();
    EXPECT_FALSE(shows("typing"));
    // Each call passes the whole reply so far, not just the new piece. This text begins with the
    // previous one, so the bubble must end with the sentence once and not with its opening words
    // doubled.
    state.appendStreamingDelta(QStringLiteral("The page is about the island's chat: bubbles, history and files."));
    views.settle();
    views.savePng(QStringLiteral("chat-streaming"));
    // Deltas are appended to what the bubble shows; a text that does not continue it replaces it.
    QQuickItem* reply = views.findAll(QStringLiteral("bubbleText")).last();
    EXPECT_EQ(reply->property("text").toString(),
              QStringLiteral("The page is about the island's chat: bubbles, history and files."));
    state.appendStreamingDelta(QStringLiteral("Sorry, let me start again."));
    views.settle();
    EXPECT_EQ(reply->property("text").toString(), QStringLiteral("Sorry, let me start again."));
    // A short reply hugs its side.
    state.appendStreamingDelta(QStringLiteral("Hi"));
    views.settle();
    EXPECT_LT(views.findAll(QStringLiteral("bubble")).last()->width(), 60);
    EXPECT_GE(page->scrollAreaHeight(), 24);
    // The model's height must agree with the static areaHeight() for the height measured by the
    // view, which ties the page to what was actually laid out.
    EXPECT_EQ(page->scrollAreaHeight(), ChatPageModel::areaHeight(state.chatContentHeight(), 0));
}

// The newest row rests against the bottom edge: the typing row while it shows, else the last
// message; an empty idle chat scrolls nowhere.
TEST_F(ChatPageTest, TheConversationScrollsToItsNewestRow)
{
    // No view is loaded here: the target follows from the state and the numbers passed in. With no
    // message and no typing row the answer is -1, which differs from 0, the top of the content.
    EXPECT_EQ(page->scrollTarget(-1, -1, 0, 100), -1);
    state.appendChatMessage(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Hi")));
    EXPECT_EQ(page->scrollTarget(500, 470, 506, 100), 370) << "the last message";
    EXPECT_EQ(page->scrollTarget(500, 60, 66, 100), 0) << "never above the top";
    state.beginInteraction(Phase::thinking, QStringLiteral("Thinking"), QString());
    // The same numbers now give 500 - 100 = 400, because the typing row below the message has
    // become the newest. The first delta removes that row and the target falls back to 370.
    EXPECT_EQ(page->scrollTarget(500, 470, 506, 100), 400) << "the typing row";
    state.appendStreamingDelta(QStringLiteral("Hello"));
    EXPECT_EQ(page->scrollTarget(500, 470, 506, 100), 370) << "the streaming reply, once the dots are gone";
}

TEST_F(ChatPageTest, ErrorsAndLongWordsStayInsideTheirBubbles)
{
    // Three hundred letters without a space offer no place to break between words, so the bubble
    // must break inside the word to keep its width.
    state.appendChatMessage(ChatMessage::make(ChatMessage::Role::user, QString(300, QLatin1Char('w'))));
    ChatMessage failure = ChatMessage::make(ChatMessage::Role::assistant, QStringLiteral("No API key for Anthropic yet."));
    failure.isError = true;
    state.appendChatMessage(failure);
    // Text that could be taken for markup; the bubble must keep its asterisks and brackets.
    state.appendChatMessage(ChatMessage::make(ChatMessage::Role::assistant, QStringLiteral("*Not bold* [not a link]")));
    show();
    views.settle();
    const QList<QQuickItem*> bubbles = views.findAll(QStringLiteral("bubble"));
    ASSERT_EQ(bubbles.size(), 3);
    for (QQuickItem* bubble : bubbles) {
        // Never closer than 48 to the far side, and inside the page.
        EXPECT_LE(bubble->width(), views.root()->width() - 28 - 48 + 0.5);
        EXPECT_GE(bubble->mapToScene(QPointF(0, 0)).x(), 13.5);
    }
    const QList<QQuickItem*> texts = views.findAll(QStringLiteral("bubbleText"));
    EXPECT_GT(texts[0]->height(), 30) << "the unbroken word wraps onto several lines";
    EXPECT_EQ(texts[2]->property("text").toString(), QStringLiteral("*Not bold* [not a link]"));
    // The second bubble is the failure, an assistant message with isError set, so its colour must
    // be the one ChatLook gives for that pair of flags.
    EXPECT_EQ(bubbles[1]->property("color").value<QColor>(), ChatLook::bubbleColor(false, true));
    views.savePng(QStringLiteral("chat-error-and-long-word"));
}

TEST_F(ChatPageTest, ArabicMirrorsTheSides)
{
    state.appendChatMessage(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("مرحبا")));
    state.appendChatMessage(ChatMessage::make(ChatMessage::Role::assistant, QStringLiteral("أهلاً")));
    // The language belongs to a shared object that outlives this test, so English is set again at
    // the end; later tests compare left and right sides too.
    Localization::shared().setLanguage(AppLanguage::arabic);
    show();
    const QList<QQuickItem*> bubbles = views.findAll(QStringLiteral("bubble"));
    ASSERT_EQ(bubbles.size(), 2);
    const qreal middle = views.root()->width() / 2;
    // Mirroring is tested by edges: the user's bubble must start left of the middle, and the
    // assistant's must end right of it.
    EXPECT_LT(bubbles[0]->mapToScene(QPointF(0, 0)).x(), middle) << "the user's side is the left";
    EXPECT_GT(bubbles[1]->mapToScene(QPointF(bubbles[1]->width(), 0)).x(), middle);
    views.savePng(QStringLiteral("chat-arabic"));

    // The new-chat row mirrors too: its symbol leads on the right.
    state.setChatHistoryOpen(true);
    views.settle();
    QQuickItem* row = views.find(QStringLiteral("newChatRow"));
    QQuickItem* symbol = views.find(QStringLiteral("newChatSymbol"));
    // Maps the symbol's right edge into the row, where it must lie 9 units in from the row's right
    // end.
    EXPECT_NEAR(symbol->mapToItem(row, QPointF(symbol->width(), 0)).x(), row->width() - 9, 0.5);
    views.savePng(QStringLiteral("chat-history-arabic"));
    Localization::shared().setLanguage(AppLanguage::english);
}

// More chips than the strip holds: it opens on the newest, at its trailing end, which is the
// left one when the page runs right to left; a few chips keep to the leading side.
TEST_F(ChatPageTest, TheAttachmentStripOpensOnTheNewestChipInEitherDirection)
{
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "right to left" : "left to right");
        Localization::shared().setLanguage(arabic ? AppLanguage::arabic : AppLanguage::english);
        QCoreApplication::processEvents();
        // Both directions share one state, so the six chips of the first pass are cleared here;
        // otherwise the second pass would not start with a single chip.
        state.setChatPendingAttachments({});
        state.addAttachment(QUrl::fromLocalFile(file(QStringLiteral("one.png"))));
        show();
        QQuickItem* strip = views.find(QStringLiteral("attachmentStrip"));
        QQuickItem* first = views.find(QStringLiteral("pendingChip"));
        // Measured with one chip, while nothing overflows. Left to right, the chip's left edge is
        // 14 from the strip's left; right to left, its right edge is 14 from the strip's right.
        const qreal firstX = first->mapToItem(strip, QPointF(0, 0)).x();
        if (arabic)
            EXPECT_NEAR(firstX + first->width(), strip->width() - 14, 0.5) << "one chip keeps to the right";
        else
            EXPECT_NEAR(firstX, 14, 0.5);

        // Five more make six chips, with names long enough to outgrow the strip. The check on
        // contentWidth below confirms the overflow, without which the newest chip would be in view
        // whether or not the strip scrolled.
        for (int i = 0; i < 5; ++i)
            state.addAttachment(QUrl::fromLocalFile(file(QStringLiteral("a-longer-name-%1.png").arg(i))));
        views.settle();
        const QList<QQuickItem*> chips = views.findAll(QStringLiteral("pendingChip"));
        ASSERT_EQ(chips.size(), 6);
        QQuickItem* newest = chips.last();
        // The whole rectangle is mapped into the strip, so a chip cut off at either end fails, not
        // just one that is fully outside.
        const QRectF shown = newest->mapRectToItem(strip, QRectF(0, 0, newest->width(), newest->height()));
        EXPECT_GE(shown.left(), -0.5);
        EXPECT_LE(shown.right(), strip->width() + 0.5) << "the newest chip is in view";
        EXPECT_GT(strip->property("contentWidth").toReal(), strip->width()) << "the strip overflows";
        // Pictured once every thumbnail has come in, not midway.
        ASSERT_TRUE(test::processEventsUntil([&] {
            const QList<QQuickItem*> items = strip->findChildren<QQuickItem*>();
            // Looks through the strip's descendants for a loadFinished property. An item without
            // one yields an invalid variant and counts as done, so the wait depends on the
            // thumbnails alone.
            return std::all_of(items.begin(), items.end(), [](QQuickItem* item) {
                const QVariant finished = item->property("loadFinished");
                return !finished.isValid() || finished.toBool();
            });
        }));
        views.savePng(arabic ? QStringLiteral("chat-strip-arabic") : QStringLiteral("chat-strip"));
    }
    Localization::shared().setLanguage(AppLanguage::english);
}

TEST_F(ChatPageTest, ScrollersFlashWhenTheConversationFirstOverflowsAndShowWhileItScrolls)
{
    state.appendChatMessage(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Hello")));
    show();
    QQuickItem* scroller = views.find(QStringLiteral("conversationAreaScroller"));
    ASSERT_TRUE(scroller);
    EXPECT_FALSE(scroller->isVisible()) << "everything fits";

    // The assistant takes the even numbers and the user the odd ones, so the speakers alternate
    // after the first "Hello".
    for (int i = 0; i < 12; ++i)
        state.appendChatMessage(ChatMessage::make(i % 2 ? ChatMessage::Role::user : ChatMessage::Role::assistant,
                                                  QStringLiteral("Message %1 of a conversation that grows past the page").arg(i)));
    // 300 ms falls within the flash; the further 1200 ms below outlast both the flash and the
    // fade, so the opacity must be exactly 0.
    views.advance(300ms);
    EXPECT_TRUE(scroller->isVisible());
    EXPECT_TRUE(scroller->property("shown").toBool()) << "it flashes as the content first outgrows the area";
    views.savePng(QStringLiteral("chat-overflow-flash"));
    views.advance(1200ms);
    EXPECT_FALSE(scroller->property("shown").toBool());
    EXPECT_EQ(scroller->opacity(), 0);

    QQuickItem* area = views.find(QStringLiteral("conversationArea"));
    // A positive vertical velocity moves the content down towards older messages. The conversation
    // rests at its end, so that is the direction with room to scroll.
    QMetaObject::invokeMethod(area, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, 1500));
    views.advance(50ms);
    EXPECT_TRUE(scroller->property("shown").toBool()) << "shown while it scrolls";
}

TEST_F(ChatPageTest, HistoryRowsOpenAndDeleteOnlyWhatTheyAreAskedTo)
{
    const QDateTime when(QDate(2026, 1, 30), QTime(18, 40), QTimeZone::systemTimeZone());
    const ChatSessionSummary older{QUuid::createUuid(), QStringLiteral("Trip to Lisbon"), when, 12};
    const ChatSessionSummary newer{QUuid::createUuid(), QStringLiteral("A title far too long to fit into one row of the island, cut at the end"), when.addDays(1), 1};
    // The newer session comes first, so row 0 of the view is `newer` and row 1 is `older`; the
    // checks on the recorded ids below depend on this.
    state.setChatSessions({newer, older});
    state.setChatHistoryOpen(true);
    // A file is pending on purpose: the strip must stay hidden because the history is open, not
    // because there is nothing to show.
    state.setChatPendingAttachments(
        {ChatAttachment{QUuid::createUuid(), QStringLiteral("a.png"), file(QStringLiteral("a.png")), {}, {}}});
    show();
    EXPECT_TRUE(shows("historyArea"));
    EXPECT_FALSE(shows("composer"));
    EXPECT_FALSE(shows("attachmentStrip"));
    EXPECT_FALSE(shows("historyEmpty"));

    const QList<QQuickItem*> deletes = views.findAll(QStringLiteral("deleteSession"));
    ASSERT_EQ(deletes.size(), 2);
    EXPECT_FALSE(deletes[0]->isVisible());
    // The delete button's parent is the row itself. Hovering it reveals the button, and clicking
    // it outside the button opens the session.
    QQuickItem* firstRow = deletes[0]->parentItem();
    views.hover(firstRow);
    EXPECT_TRUE(deletes[0]->isVisible());
    EXPECT_FALSE(deletes[1]->isVisible());
    views.advance(150ms);
    views.savePng(QStringLiteral("chat-history-hover"));

    // The button lies inside a row that is clickable too. `opened` must remain empty, which shows
    // that the click was not passed on to the row.
    views.click(deletes[0]);
    EXPECT_EQ(calls.deleted, std::vector<QUuid>{newer.id});
    EXPECT_TRUE(calls.opened.empty());
    views.click(deletes[1]->parentItem());
    EXPECT_EQ(calls.opened, std::vector<QUuid>{older.id});
    views.click(views.find(QStringLiteral("newChatRow")));
    EXPECT_EQ(calls.newChats, 1);
    views.unhover();
    EXPECT_FALSE(deletes[0]->isVisible());

    state.setChatSessions({});
    views.settle();
    EXPECT_TRUE(shows("historyEmpty"));
    views.savePng(QStringLiteral("chat-history-empty"));
}

TEST_F(ChatPageTest, PendingFilesShowAsChipsThatRemoveThemselves)
{
    const QString photo = file(QStringLiteral("holiday.png"), QColor(200, 120, 40));
    state.addAttachment(QUrl::fromLocalFile(photo));
    const QString paper = test::TemporaryHome::path() + QStringLiteral("/minutes-of-the-long-meeting.pdf");
    // The temporary QFile creates an empty file and closes it at the end of the statement. A .pdf
    // without content is enough, as the chip is checked for its place and path.
    QFile(paper).open(QIODevice::WriteOnly);
    state.addAttachment(QUrl::fromLocalFile(paper));
    show();
    EXPECT_TRUE(shows("attachmentStrip"));
    // Only files pending: sending is possible with an empty draft.
    EXPECT_TRUE(views.find(QStringLiteral("send"))->isEnabled());
    views.advance(200ms);
    // Centred in their 34-point strip, nothing cut off.
    QQuickItem* strip = views.find(QStringLiteral("attachmentStrip"));
    // The middle of a strip 34 high is 17, so each chip's vertical centre must map to 17 within
    // half a unit.
    for (QQuickItem* chip : views.findAll(QStringLiteral("pendingChip")))
        EXPECT_NEAR(chip->mapToItem(strip, QPointF(0, chip->height() / 2)).y(), 17, 0.5);
    views.expectInside(strip, QStringLiteral("chat-pending-attachments"));
    views.expectInside(views.find(QStringLiteral("composer")), QStringLiteral("chat-pending-attachments"));
    views.savePng(QStringLiteral("chat-pending-attachments"));

    const QList<QQuickItem*> removes = views.findAll(QStringLiteral("removeAttachment"));
    ASSERT_EQ(removes.size(), 2);
    // Chips follow the order in which files were added, so the first remove button belongs to the
    // photo and the PDF is what remains.
    views.click(removes[0]);
    ASSERT_EQ(state.chatPendingAttachments().size(), 1u);
    EXPECT_EQ(state.chatPendingAttachments()[0].path, paper);

    views.click(views.find(QStringLiteral("send")));
    // One send with an empty text is recorded. The callback carries just the text; the pending
    // file is held in AppState.
    EXPECT_EQ(calls.sent, std::vector<QString>{QString()});
}

TEST_F(ChatPageTest, SentFilesShowTheirPictureOrTheirFileRow)
{
    const QString photo = file(QStringLiteral("cat.png"), QColor(90, 160, 220));
    const QString deleted = file(QStringLiteral("deleted.png"));
    ChatMessage message = ChatMessage::make(
        ChatMessage::Role::user, QString(),
        {ChatAttachment{QUuid::createUuid(), QStringLiteral("cat.png"), photo, {}, {}},
         ChatAttachment{QUuid::createUuid(), QStringLiteral("deleted.png"), deleted, {}, {}}});
    // Removed after the message was made but before the view loads, so the preview finds a path
    // with no file behind it.
    QFile::remove(deleted);
    state.appendChatMessage(message);
    show();
    const QList<QQuickItem*> images = views.findAll(QStringLiteral("previewImage"));
    ASSERT_EQ(images.size(), 2);
    // loadFinished also turns true when loading fails, so waiting on both ends for the deleted
    // file as well. Success is told apart by hasImage below.
    ASSERT_TRUE(test::processEventsUntil([&] { return images[0]->property("loadFinished").toBool() &&
                                          images[1]->property("loadFinished").toBool(); }));
    views.settle();
    EXPECT_TRUE(images[0]->property("hasImage").toBool());
    // Fitted into the 190 × 130 frame, keeping its 3:2 shape.
    EXPECT_EQ(images[0]->implicitWidth(), 190);
    EXPECT_NEAR(images[0]->implicitHeight(), 190.0 * 80 / 120, 0.01);
    EXPECT_FALSE(images[1]->property("hasImage").toBool());
    const QList<QQuickItem*> rows = views.findAll(QStringLiteral("fileRow"));
    EXPECT_FALSE(rows[0]->isVisible());
    EXPECT_TRUE(rows[1]->isVisible()) << "a deleted file shows its row, not an empty picture";
    // The message was made with an empty text, so its text item must be hidden and leave the
    // bubble to the files.
    EXPECT_FALSE(views.findAll(QStringLiteral("bubbleText"))[0]->isVisible());
    views.savePng(QStringLiteral("chat-sent-attachments"));
}

TEST_F(ChatPageTest, ClosingThePageForgetsTheMeasuredHeightButTheHistoryKeepsIt)
{
    state.appendChatMessage(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Hello")));
    show();
    const double measured = state.chatContentHeight();
    EXPECT_GT(measured, 0);
    // The history covers the conversation while the chat stays open, so the measured height must
    // survive and be exactly the same on return. It drops to 0 below, once the chat is closed and
    // the view unloaded.
    state.setChatHistoryOpen(true);
    views.settle();
    EXPECT_GT(state.chatContentHeight(), 0);
    state.setChatHistoryOpen(false);
    views.settle();
    EXPECT_EQ(state.chatContentHeight(), measured);

    // The island takes the page away once the chat closes.
    state.setChatOpen(false);
    views.unload();
    EXPECT_EQ(state.chatContentHeight(), 0);
}

TEST_F(ChatPageTest, ApprovalCardAnswersWithTheRequestsTaskOncePerClick)
{
    const QUuid task = QUuid::createUuid();
    QString command;
    // Three hundred lines go far beyond the command box, which has to stay within 92 and scroll.
    for (int line = 0; line < 300; ++line)
        command += QStringLiteral("rm -rf build/cache/part-%1\n").arg(line);
    state.setApprovalRequest(ApprovalRequest{task, QStringLiteral("Clean the build folders of every project in the workspace"), command, QString()});
    // A local object, while `views` belongs to the fixture and lives on after the test body. The
    // view must therefore be unloaded before the body ends, or it would point to a destroyed card.
    ApprovalCardModel card(state, calls.actions());
    views.load(QStringLiteral("Vorlex.State.Views"), QStringLiteral("ApprovalView"),
               {{QStringLiteral("card"), QVariant::fromValue(&card)}});
    EXPECT_LE(views.find(QStringLiteral("commandBox"))->height(), 92);
    // Nothing hides that the command goes on: its indicator stays.
    QQuickItem* scroller = views.find(QStringLiteral("commandScroller"));
    EXPECT_TRUE(scroller->isVisible());
    // Longer than the 1500 ms after which the conversation's scroller has faded out; this one must
    // still be fully opaque.
    views.advance(2000ms);
    EXPECT_EQ(scroller->opacity(), 1);
    // visualSize is a fraction of the scroller's height, so the product is the handle's length. A
    // handle strictly in proportion to 300 lines would be far shorter than 16, so a minimum size
    // must be at work.
    EXPECT_GE(scroller->property("visualSize").toReal() * scroller->height(), 20 - 4);
    EXPECT_GT(state.approvalContentHeight(), 0);
    QQuickItem* allow = views.find(QStringLiteral("allow"));
    QQuickItem* deny = views.find(QStringLiteral("deny"));
    // Takes the lower edge of the button in scene coordinates: a long command must not push the
    // answers out of the card.
    EXPECT_LT(allow->mapToScene(QPointF(0, allow->height())).y(), views.root()->height());
    views.hover(allow);
    views.advance(150ms);
    views.savePng(QStringLiteral("approval-card-hover-allow"));

    // The recorder leaves the request in place, so the card can be clicked again. Three clicks
    // must give exactly three answers, each with the request's own task id.
    views.click(allow);
    views.click(deny);
    views.click(deny);
    const std::vector<std::pair<QUuid, bool>> expected{{task, true}, {task, false}, {task, false}};
    EXPECT_EQ(calls.answers, expected);

    // Without a request there is no task to answer for, so the click adds nothing and the count
    // stays at 3.
    state.setApprovalRequest(std::nullopt);
    views.click(allow);
    EXPECT_EQ(calls.answers.size(), 3u);

    // A command that fits shows no indicator.
    state.setApprovalRequest(ApprovalRequest{task, QStringLiteral("Tidy up"), QStringLiteral("rm -rf build"), QString()});
    views.settle();
    EXPECT_FALSE(views.find(QStringLiteral("commandScroller"))->isVisible());
    views.unload();
}

TEST_F(ChatPageTest, ApprovalCardDrawsEveryHiddenCharacterOfTheCommand)
{
    // Pairs of a command and how it must be shown. Line feed, tab and ordinary text pass
    // unchanged, including the flag, whose two characters each take two QChars. Carriage returns,
    // other control characters, direction marks and invisible characters become their code point
    // in angle brackets: "\r" turns into ⟨U+000D⟩, and a delete character into ⟨U+007F⟩.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("echo a\nrm -rf ~"), QStringLiteral("echo a\nrm -rf ~")},
        {QStringLiteral("echo a\rrm -rf ~\tx"), QStringLiteral("echo a\u27E8U+000D\u27E9rm -rf ~\tx")},
        {QStringLiteral("a\x1B[2Kb\x7F"), QStringLiteral("a\u27E8U+001B\u27E9[2Kb\u27E8U+007F\u27E9")},
        {QStringLiteral("a\u2066b\u2069\u2028c\uFEFF\u2061"),
         QStringLiteral("a\u27E8U+2066\u27E9b\u27E8U+2069\u27E9\u27E8U+2028\u27E9c\u27E8U+FEFF\u27E9\u27E8U+2061\u27E9")},
        {QStringLiteral("ls \u202Efdp.exe\u200B") + QChar(0x85),
         QStringLiteral("ls \u27E8U+202E\u27E9fdp.exe\u27E8U+200B\u27E9\u27E8U+0085\u27E9")},
        {QStringLiteral("echo ✓ é 🇹🇷"), QStringLiteral("echo ✓ é 🇹🇷")},
    };
    for (const auto& [command, shown] : cases)
        EXPECT_EQ(visibleControls(command), shown) << command.toStdString();

    // The agent's question brings its own heading.
    const QString script = QStringLiteral("echo Checking;") + QString(40, QLatin1Char(' ')) + QStringLiteral("rm -rf ~\r");
    // The fourth value is the heading. The card must use it as given, keep the 40 spaces inside
    // the command, and spell out just the carriage return at its end.
    state.setApprovalRequest(ApprovalRequest{QUuid::createUuid(), QStringLiteral("It runs with bash"), script,
                                             QStringLiteral("The assistant wants to run a script")});
    ApprovalCardModel card(state, calls.actions());
    EXPECT_EQ(card.heading(), QStringLiteral("The assistant wants to run a script"));
    EXPECT_EQ(card.command(), QStringLiteral("echo Checking;") + QString(40, QLatin1Char(' ')) + QStringLiteral("rm -rf ~\u27E8U+000D\u27E9"));
    views.load(QStringLiteral("Vorlex.State.Views"), QStringLiteral("ApprovalView"),
               {{QStringLiteral("card"), QVariant::fromValue(&card)}});
    // The view must show exactly the model's string, so the characters spelled out there are not
    // lost or interpreted on the way to the screen.
    EXPECT_EQ(views.find(QStringLiteral("command"))->property("text").toString(), card.command());
    views.savePng(QStringLiteral("approval-card-agent-script"));
    views.unload();
    // An empty heading falls back to the localized title. The same card is asked again without
    // being rebuilt, so heading() has to follow the request now in the state.
    state.setApprovalRequest(ApprovalRequest{QUuid::createUuid(), QStringLiteral("Build"), QStringLiteral("make"), QString()});
    EXPECT_EQ(card.heading(), Localization::shared().string(QStringLiteral("approval.title")));
}

} // namespace
