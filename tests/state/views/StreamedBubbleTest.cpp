#include "support/ViewHarness.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextDocument>
#include <QtQuick/QQuickTextDocument>
#include <QtTest/QTest>

using namespace vorlex;

namespace {

// Two assistant bubbles side by side: the left one streams its text delta by delta, the right
// one is given each text at once, as a finished message is.
const char* const gallery = R"(
import QtQuick
import Vorlex.State.Views
Row {
    id: row
    property real bubbleWidth: 320
    property bool rightToLeft: false
    ChatBubble {
        objectName: "streamed"
        width: row.bubbleWidth
        text: ""
        isUser: false
        streaming: true
        textColor: "white"
        bubbleColor: "#3a3a3c"
        attachments: []
        LayoutMirroring.enabled: row.rightToLeft
        LayoutMirroring.childrenInherit: true
    }
    ChatBubble {
        objectName: "whole"
        width: row.bubbleWidth
        text: ""
        isUser: false
        streaming: false
        textColor: "white"
        bubbleColor: "#3a3a3c"
        attachments: []
        LayoutMirroring.enabled: row.rightToLeft
        LayoutMirroring.childrenInherit: true
    }
}
)";

struct Paragraph {
    const char* name;
    QString sentence;
    bool rightToLeft;
};

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            count += std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 ||
                     std::abs(qBlue(p) - qBlue(q)) > 24;
        }
    return count;
}

// One paragraph of about 3,000 characters, with no line break anywhere.
QString paragraph(const QString& sentence)
{
    QString text;
    while (text.size() < 3000)
        text += sentence;
    return text.trimmed();
}

class StreamedBubbleTest : public testing::TestWithParam<Paragraph> {
protected:
    void SetUp() override
    {
        views.loadSource(QString::fromUtf8(gallery), {{QStringLiteral("rightToLeft"), GetParam().rightToLeft}}, 640);
        streamed = views.find(QStringLiteral("streamed"));
        whole = views.find(QStringLiteral("whole"));
        ASSERT_TRUE(streamed && whole);
        const QList<QQuickItem*> texts = views.findAll(QStringLiteral("bubbleText"));
        ASSERT_EQ(texts.size(), 2);
        streamedText = texts[0];
        wholeText = texts[1];
    }

    // Deltas of 100 characters, each the whole text so far, one frame each.
    void stream(const QString& text, qsizetype from, qsizetype to)
    {
        for (qsizetype end = from + 100; end < to + 100; end += 100) {
            streamed->setProperty("text", text.left(std::min(end, to)));
            views.settle();
        }
    }

    // Both bubbles show the same pixels: the same lines, wrapped at the same places.
    void expectSameAs(const QString& text, const QString& state)
    {
        whole->setProperty("text", text);
        const QImage shown = views.grab();
        const auto area = [&](QQuickItem* item) {
            return shown.copy(QRectF(item->mapToScene(QPointF(0, 0)), item->size()).toAlignedRect());
        };
        EXPECT_EQ(streamedText->property("lineCount"), wholeText->property("lineCount")) << state.toStdString();
        EXPECT_EQ(streamed->height(), whole->height()) << state.toStdString();
        // The same glyphs in the same places; a half-size text is scaled down, which may
        // round a few edge pixels of a block apart differently.
        if (differingPixels(area(streamed), area(whole)) > 8)
            ADD_FAILURE() << state.toStdString() << " differs, see " << views.savePng(state).toStdString();
    }

    int streamedBlocks() const
    {
        return streamedText->property("textDocument").value<QQuickTextDocument*>()->textDocument()->blockCount();
    }

    test::ViewHarness views;
    QQuickItem* streamed = nullptr;
    QQuickItem* whole = nullptr;
    QQuickItem* streamedText = nullptr;
    QQuickItem* wholeText = nullptr;
};

TEST_P(StreamedBubbleTest, ALongStreamedParagraphShowsAndCopiesAsTheSameTextGivenAtOnce)
{
    const QString text = paragraph(GetParam().sentence);
    const QString name = QString::fromLatin1(GetParam().name);
    const qsizetype half = text.size() / 2;
    stream(text, 0, half);
    // Guards the comparisons below: the streamed paragraph is laid out in parts.
    ASSERT_GT(streamedBlocks(), 1);
    expectSameAs(text.left(half), QStringLiteral("streamed-%1-half").arg(name));

    // Narrower mid-stream: both rewrap alike, and so does what streams after.
    views.root()->setProperty("bubbleWidth", 250);
    expectSameAs(text.left(half), QStringLiteral("streamed-%1-narrower").arg(name));
    const qsizetype most = text.size() * 3 / 4;
    stream(text, half, most);
    expectSameAs(text.left(most), QStringLiteral("streamed-%1-most").arg(name));

    // Selected by mouse while it streams, from the first line to the last but two: the
    // selection is the reply's own text, without a line break it never had, and so is what
    // is copied.
    const qreal lineHeight = streamedText->height() / streamedText->property("lineCount").toReal();
    const QPointF from = streamedText->mapToScene(QPointF(4, lineHeight / 2));
    const QPointF to = streamedText->mapToScene(QPointF(streamedText->width() / 2, streamedText->height() - lineHeight * 2.5));
    QTest::mousePress(&views.window(), Qt::LeftButton, {}, from.toPoint());
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(&views.window(), (from + (to - from) * step / 4).toPoint());
    QTest::mouseRelease(&views.window(), Qt::LeftButton, {}, to.toPoint());
    const int start = streamedText->property("selectionStart").toInt();
    const int end = streamedText->property("selectionEnd").toInt();
    const QString selected = streamedText->property("selectedText").toString();
    EXPECT_GT(selected.size(), most - 300);
    EXPECT_EQ(selected, text.mid(start, end - start));
    QMetaObject::invokeMethod(streamedText, "copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), selected);
    stream(text, most, most + 300);
    EXPECT_EQ(streamedText->property("selectedText").toString(), selected) << "the selection stays put";
    QMetaObject::invokeMethod(streamedText, "deselect");

    stream(text, most + 300, text.size());
    expectSameAs(text, QStringLiteral("streamed-%1-streaming").arg(name));
    streamed->setProperty("streaming", false);
    expectSameAs(text, QStringLiteral("streamed-%1-finished").arg(name));
    EXPECT_EQ(streamedText->property("text").toString(), text);
    views.savePng(QStringLiteral("streamed-%1").arg(name));
}

INSTANTIATE_TEST_SUITE_P(
    Paragraphs, StreamedBubbleTest,
    testing::Values(
        Paragraph{"english",
                  QStringLiteral("The island keeps the conversation in view (while the reply grows), one delta at a "
                                 "time; long words like Donaudampfschifffahrtsgesellschaft wrap, and 3.14 stays put. "),
                  false},
        // Arabic with English words, full stops and numbers inside, some of them where a line
        // may start.
        Paragraph{"arabic",
                  QStringLiteral("تبقى المحادثة ظاهرة بينما يكبر الرد، مع Qt Quick. Qt Quick. Qt Quick. يرسم "
                                 "الفقاعة عند 3.14 بكسل، وتلتف الكلمات الطويلة داخلها (كما ينبغي) مع كل دفعة. "),
                  true},
        // No spaces at all: the layout may wrap between any two characters.
        Paragraph{"chinese",
                  QStringLiteral("回复变长时，岛屿会让对话一直可见，每次只追加一小段；长句子在气泡里换行，"
                                 "数字3.14不会移动（括号也一样）。"),
                  false},
        Paragraph{"unbroken", QStringLiteral("Donaudampfschifffahrtsgesellschaftskapitaensmuetzenabzeichen3.14"), false}),
    [](const testing::TestParamInfo<Paragraph>& info) { return std::string(info.param.name); });

} // namespace
