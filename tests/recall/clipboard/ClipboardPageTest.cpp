#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "recall/clipboard/ClipboardPageModel.h"
#include "recall/clipboard/ClipboardStore.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/ViewHarness.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtQuick/QQuickItem>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

struct Calls {
    std::vector<QUuid> pasted;
    std::vector<QUuid> deleted;
    int clears = 0;
};

QByteArray png(const QColor& colour, int width = 120, int height = 80)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // A stripe, so a thumbnail that fills its square shows which part it kept.
    for (int x = 0; x < width; ++x)
        image.setPixelColor(x, height / 2, Qt::white);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

class ClipboardPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        NotchActions actions;
        actions.pasteClipboardItem = [this](const QUuid& id) { calls.pasted.push_back(id); };
        actions.deleteClipboardItem = [this](const QUuid& id) {
            calls.deleted.push_back(id);
            store.remove(id);
        };
        actions.clearClipboard = [this] {
            ++calls.clears;
            store.clear();
        };
        state.openClipboard();
        page = std::make_unique<ClipboardPageModel>(state, &store, actions);
    }

    QQuickItem* show()
    {
        return views.loadSource(
            QStringLiteral("import Vorlex.Recall.Clipboard\nClipboardView { implicitHeight: 340 }"),
            { { QStringLiteral("page"), QVariant::fromValue(page.get()) } }, 420);
    }

    ClipboardItem text(
        const QString& value, std::optional<QString> source = QStringLiteral("Editor"), int minutesAgo = 5)
    {
        ClipboardItem item { QUuid::createUuid(), ClipboardItem::Kind::text, value, {}, {}, {},
            value.toUtf8().size(), std::move(source), clock.now().addSecs(-60 * minutesAgo) };
        return item;
    }

    ClipboardItem image(const QByteArray& data, int width, int height, std::optional<QString> source = {})
    {
        return { QUuid::createUuid(), ClipboardItem::Kind::image, {}, {}, width, height, data.size(),
            std::move(source), clock.now().addSecs(-7200) };
    }

    // The shown row at that index, or nullptr.
    QQuickItem* row(int index) const
    {
        for (QQuickItem* item : views.findAll(QStringLiteral("clipboardRow")))
            if (item->isVisible() && item->property("index").toInt() == index)
                return item;
        return nullptr;
    }
    QQuickItem* child(QQuickItem* parent, const QString& name) const
    {
        for (QQuickItem* item : views.findAll(name))
            for (QQuickItem* up = item; up; up = up->parentItem())
                if (up == parent)
                    return item;
        return nullptr;
    }
    QString textIn(int index, const char* name) const
    {
        QQuickItem* item = child(row(index), QString::fromLatin1(name));
        return item ? item->property("text").toString() : QString();
    }
    bool highlighted(int index) const { return row(index) && row(index)->property("selected").toBool(); }
    std::vector<int> highlightedRows() const
    {
        std::vector<int> out;
        for (QQuickItem* item : views.findAll(QStringLiteral("clipboardRow")))
            if (item->isVisible() && item->property("selected").toBool())
                out.push_back(item->property("index").toInt());
        return out;
    }
    bool shows(const char* name) const
    {
        QQuickItem* item = views.find(QString::fromLatin1(name));
        return item && item->isVisible();
    }
    // Where a row's centre sits in the list's visible area, from 0 (top) to 1 (bottom).
    qreal placeInList(int index) const
    {
        QQuickItem* list = views.find(QStringLiteral("clipboardList"));
        const QPointF centre = row(index)->mapToItem(list, QPointF(0, row(index)->height() / 2));
        return centre.y() / list->height();
    }

    test::ManualClock clock;
    SettingsStore settings { test::TemporaryHome::path() + QStringLiteral("/settings.json") };
    AppState state { settings };
    ClipboardStore store;
    Calls calls;
    std::unique_ptr<ClipboardPageModel> page;
    test::ViewHarness views { &clock };
};

TEST_F(ClipboardPageTest, EmptyUntilSomethingIsCopied)
{
    show();
    EXPECT_TRUE(shows("emptyState"));
    EXPECT_FALSE(shows("clipboardList"));
    EXPECT_FALSE(shows("footer"));
    EXPECT_EQ(views.find(QStringLiteral("emptyTitleLabel"))->property("text").toString(),
        Localization::shared().string(QStringLiteral("clipboard.empty.title")));
    views.savePng(QStringLiteral("clipboard-empty"));

    store.add(text(QStringLiteral("copied")));
    views.settle();
    EXPECT_FALSE(shows("emptyState"));
    EXPECT_TRUE(shows("clipboardList"));
    EXPECT_TRUE(shows("footer"));
    EXPECT_EQ(textIn(0, "summaryLabel"), QStringLiteral("copied"));
}

TEST_F(ClipboardPageTest, RowsShowEachKindWithItsThumbnailAndMetaLine)
{
    const QByteArray teal = png(Qt::darkCyan);
    const QByteArray gone = png(Qt::darkMagenta, 50, 50);
    store.add({ QUuid::createUuid(), ClipboardItem::Kind::file,
        QStringLiteral("/home/u/report.pdf\n/home/u/notes.txt"), {}, {}, {}, 34, QStringLiteral("Files"),
        clock.now().addDays(-3) });
    store.add(image(gone, 50, 50), gone);
    const QString goneFile = *store.items().front().imagePath();
    store.add(image(teal, 120, 80, QStringLiteral("Drawing")), teal);
    store.add(
        text(QStringLiteral(
                 "A text of several lines\nthat the summary puts on one line, long enough that it has to "
                 "wrap onto a second line and then be cut short at the end of that"),
            std::nullopt, 1));
    ASSERT_TRUE(QFile::remove(goneFile));
    // The page is built as it opens: the file is gone by then.
    state.setClipboardOpen(false);
    state.openClipboard();
    show();

    EXPECT_EQ(highlightedRows(), std::vector<int> { 0 }) << "just opened: the newest";
    EXPECT_EQ(textIn(0, "numberLabel"), QStringLiteral("1"));
    EXPECT_EQ(textIn(0, "metaLabel"), QStringLiteral("1 min. ago")) << "no source: the date alone";
    EXPECT_EQ(textIn(1, "metaLabel"),
        QStringLiteral("Drawing · 2 hr. ago · ")
            + QLocale(QStringLiteral("en")).formattedDataSize(teal.size(), 1, QLocale::DataSizeSIFormat));
    EXPECT_EQ(textIn(3, "metaLabel"), QStringLiteral("Files · 3 days ago"));
    EXPECT_EQ(textIn(3, "summaryLabel"), QStringLiteral("/home/u/report.pdf /home/u/notes.txt"));
    QQuickItem* summary = child(row(0), QStringLiteral("summaryLabel"));
    EXPECT_EQ(summary->property("lineCount").toInt(), 2);
    EXPECT_TRUE(summary->property("truncated").toBool());

    const auto symbolOf = [&](int index) {
        QQuickItem* symbol = child(row(index), QStringLiteral("thumbnailSymbol"));
        return symbol && symbol->isVisible() ? symbol->property("symbol").toString() : QString();
    };
    EXPECT_EQ(symbolOf(0), QStringLiteral("text.alignleft"));
    EXPECT_EQ(symbolOf(1), QString()) << "a picture";
    EXPECT_TRUE(child(row(1), QStringLiteral("thumbnailImage"))->isVisible());
    EXPECT_EQ(symbolOf(2), QStringLiteral("photo")) << "its file is gone";
    EXPECT_EQ(symbolOf(3), QStringLiteral("doc"));
    views.checkGeometry(QStringLiteral("clipboard-kinds"));
    views.savePng(QStringLiteral("clipboard-kinds"));
}

TEST_F(ClipboardPageTest, TheKeysScrollTheSelectionToTheMiddleWhileARestingPointerKeepsOff)
{
    for (int i = 20; i >= 1; --i)
        store.add(text(QStringLiteral("Entry %1").arg(i)));
    show();
    QQuickItem* list = views.find(QStringLiteral("clipboardList"));

    // The first hover always counts: the row under the pointer is selected, and nothing scrolls.
    views.hover(row(2));
    EXPECT_EQ(state.clipboardSelection(), 2);
    EXPECT_EQ(list->property("contentY").toReal(), -8);

    // The keys move the selection; rows pass under the resting pointer and leave it alone.
    for (int selection = 3; selection <= 12; ++selection) {
        SCOPED_TRACE(selection);
        state.setClipboardSelection(selection);
        views.advance(200ms);
        EXPECT_EQ(state.clipboardSelection(), selection);
        EXPECT_EQ(highlightedRows(), std::vector<int> { selection });
        if (selection >= 5)
            EXPECT_NEAR(placeInList(selection), 0.5, 0.02) << "centred";
    }
    state.setClipboardSelection(4);
    views.advance(200ms);
    EXPECT_NEAR(placeInList(4), 0.5, 0.02);
    views.unhover();
    views.savePng(QStringLiteral("clipboard-fifth-of-twenty"));

    // Near the end the list stops at its bottom.
    state.setClipboardSelection(19);
    views.advance(200ms);
    EXPECT_NEAR(list->property("contentY").toReal() + list->height(),
        list->property("contentHeight").toReal() + 8, 0.5);

    // Moving the pointer onto another row takes it at once and does not scroll.
    const qreal resting = list->property("contentY").toReal();
    views.hover(row(17));
    views.advance(200ms);
    EXPECT_EQ(state.clipboardSelection(), 17);
    EXPECT_EQ(list->property("contentY").toReal(), resting);
}

TEST_F(ClipboardPageTest, DeleteRemovesWithoutPastingAndAClickPastes)
{
    store.add(text(QStringLiteral("third")));
    store.add(text(QStringLiteral("second")));
    store.add(text(QStringLiteral("first")));
    const QUuid second = store.items()[1].id;
    show();

    QQuickItem* deleteButton = child(row(1), QStringLiteral("deleteButton"));
    // Its tooltip's delay runs on wall time: shown at once here.
    deleteButton->setProperty("tipDelay", 0);
    views.hover(deleteButton);
    views.advance(300ms);
    QObject* tip = deleteButton->findChild<QObject*>(QStringLiteral("toolTip"));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(state.clipboardSelection(), 1) << "the pointer entered its row";
    EXPECT_TRUE(tip->property("visible").toBool());
    EXPECT_EQ(
        tip->property("text").toString(), Localization::shared().string(QStringLiteral("clipboard.delete")));
    views.savePng(QStringLiteral("clipboard-hover-delete"));
    views.click(deleteButton);
    EXPECT_EQ(calls.deleted, std::vector<QUuid> { second });
    EXPECT_TRUE(calls.pasted.empty());
    views.settle();
    ASSERT_EQ(store.items().size(), 2u);

    views.click(row(0));
    EXPECT_EQ(calls.pasted, std::vector<QUuid> { store.items()[0].id });

    // The selected last row deleted: the selection points past the end and nothing is lit.
    state.setClipboardSelection(1);
    views.settle();
    views.click(child(row(1), QStringLiteral("deleteButton")));
    views.settle();
    EXPECT_EQ(state.clipboardSelection(), 1);
    EXPECT_TRUE(highlightedRows().empty());

    views.click(views.find(QStringLiteral("clearButton")));
    EXPECT_EQ(calls.clears, 1);
    views.settle();
    EXPECT_TRUE(shows("emptyState"));
}

} // namespace
