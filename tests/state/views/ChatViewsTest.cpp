/*
 * Checks the chat page's arithmetic and models by calling them directly, with no QML scene loaded.
 * Many of the calls are static functions fed plain values; the message list and the typing dots
 * are objects whose signals are counted by spies. Time for the dots comes from a manual clock, so
 * a second passes at once. The thumbnail tests write real files under the temporary home and run
 * the event loop until the loader answers, because it reports through a callback.
 */
#include "state/views/AttachmentThumbnails.h"
#include "state/views/BrandGlyphView.h"
#include "state/views/ChatLook.h"
#include "state/views/ChatMessageList.h"
#include "state/views/ChatPageModel.h"
#include "state/views/TypingIndicator.h"

#include "foundation/Localization.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>

#include <cmath>
#include <numbers>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

TEST(ChatViewsTest, ScrollAreaHeightFollowsContentWithinItsBoundsPlusTheDraggedHeight)
{
    // With content, the height does not fall below 24: 10 + 0 and 50 - 100 both give 24. Without
    // content that floor is gone, so 0 + 30 stays 30 and 0 - 20 stops at 0. At the top, 1000 + 50
    // ends at 420, while 370 + 10 passes unchanged as 380.
    struct Case {
        qreal content, dock, height;
    };
    for (const Case& c : std::vector<Case>{
             {10, 0, 24}, {1000, 50, 420}, {0, 30, 30}, {50, -100, 24}, {0, 0, 0}, {0, -20, 0}, {200, 0, 200},
             {370, 10, 380}}) {
        SCOPED_TRACE(testing::Message() << c.content << " + " << c.dock);
        EXPECT_EQ(ChatPageModel::areaHeight(c.content, c.dock), c.height);
    }
}

TEST(ChatViewsTest, SendNeedsTextBeyondWhiteSpaceOrAPendingFile)
{
    EXPECT_FALSE(ChatPageModel::canSend(QStringLiteral(" \n\t "), false));
    // A pending file is enough by itself, with blank text or with none; without one the text must
    // hold something besides white space.
    EXPECT_TRUE(ChatPageModel::canSend(QStringLiteral(" \n "), true));
    EXPECT_TRUE(ChatPageModel::canSend(QString(), true));
    EXPECT_TRUE(ChatPageModel::canSend(QStringLiteral(" hi "), false));
}

TEST(ChatViewsTest, BubbleColoursTestTheErrorFlagBeforeTheRole)
{
    const QColor errorText = QColor::fromRgbF(1.0f, 0.78f, 0.6f);
    EXPECT_EQ(ChatLook::messageTextColor(true, true), errorText);
    EXPECT_EQ(ChatLook::messageTextColor(false, true), errorText);
    EXPECT_EQ(ChatLook::bubbleColor(true, true), ChatLook::bubbleColor(false, true));
    EXPECT_NE(ChatLook::bubbleColor(true, false), ChatLook::bubbleColor(false, false));
}

// A streamed reply grows one row; it must not rebuild the conversation on every delta.
TEST(ChatViewsTest, MessageListUpdatesOneRowPerDeltaAndInsertsNewMessages)
{
    ChatMessageList list;
    std::vector<ChatMessage> messages{ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Hello"))};
    list.sync(messages);
    // The spies attach after the first sync, so the counts below leave out the signals of the
    // first fill.
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);

    messages.push_back(ChatMessage::make(ChatMessage::Role::assistant, QStringLiteral("Hi")));
    list.sync(messages);
    // Only the text changes here; the id and the row stay, so sync must answer with dataChanged
    // for row 1 and not with another insert.
    messages.back().text += QStringLiteral(" there");
    list.sync(messages);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserts.count(), 1);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(list.data(list.index(1), ChatMessageList::TextRole).toString(), QStringLiteral("Hi there"));

    // The reply that streams is marked until it ends, changing only its own row.
    list.setStreamingID(messages.back().id);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes[1][0].toModelIndex().row(), 1);
    EXPECT_TRUE(list.data(list.index(1), ChatMessageList::StreamingRole).toBool());
    EXPECT_FALSE(list.data(list.index(0), ChatMessageList::StreamingRole).toBool());
    list.setStreamingID({});
    EXPECT_EQ(changes.count(), 3);
    EXPECT_FALSE(list.data(list.index(1), ChatMessageList::StreamingRole).toBool());

    // A different conversation is a reset.
    list.sync({ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Other"))});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(list.rowCount(), 1);
}

TEST(ChatViewsTest, TypingDotsPulseFromTheClockTwentyTimesASecond)
{
    // Where 6t is a multiple of 2π, dot 0 is halfway (0.575) and rising; the others lag behind.
    const double t = 2 * std::numbers::pi / 6 * 1000;
    EXPECT_NEAR(TypingIndicator::opacity(0, t), 0.575, 1e-9);
    EXPECT_GT(TypingIndicator::opacity(0, t + 0.01), TypingIndicator::opacity(0, t));
    EXPECT_LT(TypingIndicator::opacity(1, t), 0.575);
    EXPECT_LT(TypingIndicator::opacity(2, t), 0.575);
    // One pulse lasts 2π/6, about 1.05 seconds, so two seconds in steps of 0.01 take each dot
    // through its full range.
    for (double step = 0; step < 2; step += 0.01)
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(TypingIndicator::opacity(i, step), 0.35 - 1e-12);
            EXPECT_LE(TypingIndicator::opacity(i, step), 0.80 + 1e-12);
        }

    test::ManualClock clock;
    TypingIndicator indicator;
    QSignalSpy ticks(&indicator, &TypingIndicator::tick);
    indicator.setRunning(true);
    clock.advance(1000ms);
    // One more than the twenty 50 ms intervals that fit into 1000 ms.
    EXPECT_EQ(ticks.count(), 21);
    EXPECT_DOUBLE_EQ(indicator.dot0(), TypingIndicator::opacity(0, TypingIndicator::referenceSeconds(clock.now())));
    indicator.setRunning(false);
    clock.advance(1000ms);
    EXPECT_EQ(ticks.count(), 21);
    // Stopping has to take the timer off the clock as well; a timer that merely stayed silent
    // would pass the count above.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(ChatViewsTest, HistoryDetailFollowsTheInterfaceLanguage)
{
    const QDateTime date(QDate(2026, 3, 5), QTime(14, 7), QTimeZone::systemTimeZone());
    const QString english = ChatLook::historyDetail(date, 25);
    EXPECT_TRUE(english.contains(QStringLiteral("Mar"))) << english.toStdString();
    EXPECT_TRUE(english.contains(QStringLiteral("14:07"))) << english.toStdString();
    EXPECT_TRUE(english.endsWith(QStringLiteral(" \u00B7 25 messages"))) << english.toStdString();
    EXPECT_TRUE(ChatLook::historyDetail(date, 1).endsWith(QStringLiteral(" \u00B7 1 message")));

    Localization::shared().setLanguage(AppLanguage::german);
    const QString german = ChatLook::historyDetail(date, 1);
    // The language is shared by the whole process, so it goes back before the checks, and the
    // tests that follow do not run in German.
    Localization::shared().setLanguage(AppLanguage::english);
    EXPECT_TRUE(german.contains(QStringLiteral("März"))) << german.toStdString();
    EXPECT_TRUE(german.startsWith(QStringLiteral("5."))) << german.toStdString();
}

class ThumbnailTest : public testing::Test {
protected:
    QString file(const QString& name) const { return test::TemporaryHome::path() + QLatin1Char('/') + name; }

    // What the loader hands back, once it has.
    static std::optional<QImage> load(const ChatAttachment& attachment, double side)
    {
        QObject context;
        // The outer optional says whether the callback has run, the inner one whether it brought
        // an image. Assigning an empty image still fills the outer one, so a failed decode ends
        // the wait, while a loader that does not answer fails the EXPECT and then counts as no
        // image.
        std::optional<std::optional<QImage>> result;
        AttachmentThumbnails::load(attachment, side, &context, [&](std::optional<QImage> image) { result = image; });
        EXPECT_TRUE(test::processEventsUntil([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    }

    ChatAttachment attachment(const QString& name) const
    {
        // Each call draws a new id, and the cache key is built from the id. Two attachments for
        // the same file therefore have different keys, so a test that looks into the cache must
        // keep the one it loaded.
        return ChatAttachment{QUuid::createUuid(), name, file(name), std::nullopt, std::nullopt};
    }
};

TEST_F(ThumbnailTest, KeysTruncateTheSideAndKindsHaveTheirSymbols)
{
    const ChatAttachment photo = attachment(QStringLiteral("a.png"));
    // 22.7 is cut to 22, not rounded to 23, so sides 22.1 and 22.7 share one key.
    EXPECT_EQ(AttachmentThumbnails::cacheKey(photo, 22.7),
              photo.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("-22"));
    EXPECT_EQ(AttachmentThumbnails::kindSymbol(ChatAttachment::Kind::image), QStringLiteral("photo"));
    EXPECT_EQ(AttachmentThumbnails::kindSymbol(ChatAttachment::Kind::pdf), QStringLiteral("doc.richtext"));
    EXPECT_EQ(AttachmentThumbnails::kindSymbol(ChatAttachment::Kind::text), QStringLiteral("doc.text"));
    EXPECT_EQ(AttachmentThumbnails::kindSymbol(ChatAttachment::Kind::other), QStringLiteral("doc"));
}

TEST_F(ThumbnailTest, DecodesAtTwiceTheSideUprightAndCachesOnlySuccesses)
{
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(file(QStringLiteral("big.png"))));
    const ChatAttachment big = attachment(QStringLiteral("big.png"));
    const std::optional<QImage> chip = load(big, 22);
    ASSERT_TRUE(chip);
    // Side 22 asks for 44 pixels on the longer edge: 4000 becomes 44 and 3000 becomes 3000 * 44 /
    // 4000 = 33. A device pixel ratio of 2 then makes it 22 by 16.5 in layout units.
    EXPECT_EQ(chip->size(), QSize(44, 33));
    EXPECT_EQ(chip->deviceIndependentSize(), QSizeF(22, 16.5));
    EXPECT_TRUE(AttachmentThumbnails::cached(AttachmentThumbnails::cacheKey(big, 22)));
    EXPECT_FALSE(AttachmentThumbnails::cached(AttachmentThumbnails::cacheKey(big, 190)));

    // A photo stored sideways with its orientation tag comes out upright.
    QImage wide(60, 20, QImage::Format_RGB32);
    wide.fill(Qt::white);
    QImageWriter writer(file(QStringLiteral("turned.jpg")));
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(wide));
    const std::optional<QImage> turned =
        AttachmentThumbnails::makeThumbnail(file(QStringLiteral("turned.jpg")), 190);
    ASSERT_TRUE(turned);
    // Width and height swap, and nothing is enlarged: twice 190 would leave room for 380 pixels,
    // yet the longer edge keeps its 60.
    EXPECT_EQ(turned->size(), QSize(20, 60));

    // Not an image after all, a deleted file and another kind: nothing, and nothing cached.
    QFile broken(file(QStringLiteral("broken.png")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    const ChatAttachment undecodable = attachment(QStringLiteral("broken.png"));
    // Inside load() the callback must still arrive, so the failure has to be reported as an empty
    // image and not by silence.
    EXPECT_FALSE(load(undecodable, 22));
    EXPECT_FALSE(AttachmentThumbnails::cached(AttachmentThumbnails::cacheKey(undecodable, 22)));
    EXPECT_FALSE(load(attachment(QStringLiteral("gone.png")), 22));
    QFile pdf(file(QStringLiteral("paper.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.close();
    EXPECT_FALSE(load(attachment(QStringLiteral("paper.pdf")), 22));
}

TEST(ChatViewsTest, BrandGlyphScalesEachAxisAndNeedsAPainter)
{
    EXPECT_FALSE(BrandGlyphView::drawInCurrentContext(nullptr, QRectF(0, 0, 16, 16)));

    QImage square(32, 32, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QImage stretched(32, 16, QImage::Format_ARGB32_Premultiplied);
    stretched.fill(Qt::transparent);
    {
        // The two painters may be active together because each has its own image; the enclosing
        // braces end both before the pixels are read.
        QPainter painter(&square);
        EXPECT_TRUE(BrandGlyphView::drawInCurrentContext(&painter, QRectF(0, 0, 32, 32)));
        QPainter other(&stretched);
        BrandGlyphView::drawGlyph(other, QRectF(0, 0, 32, 16));
    }
    // The centre dot of the wave, (8, 9.6) on the grid, lands scaled on each axis; the frame's
    // inside stays empty.
    EXPECT_GT(qAlpha(square.pixel(16, 19)), 128);
    // In the 32 by 16 image x doubles from 8 to 16 while y stays 9.6, which falls in pixel row 9.
    // In the square y doubles too, to 19.2, hence row 19 above.
    EXPECT_GT(qAlpha(stretched.pixel(16, 9)), 100);
    EXPECT_EQ(qAlpha(square.pixel(8, 26)), 0);
    EXPECT_EQ(BrandGlyphView::glyphImage(2).size(), QSize(32, 32));
}

} // namespace
