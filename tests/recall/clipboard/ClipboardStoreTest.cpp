#include "recall/clipboard/ClipboardStore.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "support/CountingUuids.h"
#include "support/QtPrinters.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace vorlex;
using test::CountingUuids;

namespace {

const QDateTime t0 = QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53, 400), Qt::UTC);

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString logText()
{
    flushLog();
    return QString::fromUtf8(readFile(Paths::logFile()));
}

QByteArray png(int width, int height, QRgb colour = qRgb(200, 40, 40))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

ClipboardItem text(const QString& value, std::optional<QString> source = QStringLiteral("Editor"))
{
    ClipboardItem item;
    item.id = UuidSource::next();
    item.kind = ClipboardItem::Kind::text;
    item.text = value;
    item.byteCount = value.toUtf8().size();
    item.sourceApp = std::move(source);
    item.date = t0;
    return item;
}

ClipboardItem image(const QByteArray& data, int width, int height)
{
    ClipboardItem item;
    item.id = UuidSource::next();
    item.kind = ClipboardItem::Kind::image;
    item.pixelWidth = width;
    item.pixelHeight = height;
    item.byteCount = data.size();
    item.date = t0;
    return item;
}

QStringList pngFiles()
{
    return QDir(ClipboardItem::folder()).entryList({ QStringLiteral("*.png") }, QDir::Files, QDir::Name);
}

QStringList texts(const ClipboardStore& store)
{
    QStringList out;
    for (const ClipboardItem& item : store.items())
        out.append(item.kind == ClipboardItem::Kind::image ? item.summary() : item.text.value_or(QString()));
    return out;
}

class ClipboardStoreTest : public testing::Test {
protected:
    static QByteArray storedIndex()
    {
        ClipboardStore::drain();
        return readFile(ClipboardStore::indexPath());
    }
    CountingUuids uuids;
};

TEST_F(ClipboardStoreTest, AddKeepsOneEntryPerThingNewestFirstAndAtMostTwenty)
{
    ClipboardStore store;
    QSignalSpy changes(&store, &ClipboardStore::itemsChanged);
    store.add(text(QStringLiteral("A")));
    const ClipboardItem first = store.items().front();
    ASSERT_FALSE(storedIndex().isEmpty());
    QFile::remove(ClipboardStore::indexPath());

    // The same text again: nothing changes and nothing is written.
    ClipboardItem again = text(QStringLiteral("A"), QStringLiteral("Other"));
    again.date = t0.addSecs(60);
    store.add(again);
    EXPECT_EQ(store.items().front(), first);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(QFile::exists(ClipboardStore::indexPath()));

    // A, B, A: the new A replaces the old one.
    store.add(text(QStringLiteral("B")));
    store.add(again);
    EXPECT_EQ(texts(store), (QStringList { QStringLiteral("A"), QStringLiteral("B") }));
    EXPECT_EQ(store.items().front().id, again.id);
    EXPECT_EQ(store.items().front().sourceApp, QStringLiteral("Other"));

    // An image copied again between others: the old entry and its PNG go.
    const QByteArray red = png(80, 60);
    store.add(image(red, 80, 60), red);
    const QString oldFile = *store.items().front().imageFile;
    EXPECT_EQ(oldFile, ClipboardItem::imageFileName(store.items().front().id));
    EXPECT_EQ(readFile(ClipboardItem::folder() + QLatin1Char('/') + oldFile), red);
    store.add(text(QStringLiteral("C")));
    // Another picture of the same PNG size and pixel size counts as the same image.
    QByteArray blue = red;
    blue[blue.size() - 20] = char(blue[blue.size() - 20] ^ 0x55);
    store.add(image(blue, 80, 60), blue);
    EXPECT_EQ(texts(store),
        (QStringList {
            QStringLiteral("80×60"), QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B") }));
    EXPECT_EQ(pngFiles(), QStringList { *store.items().front().imageFile });
    EXPECT_NE(*store.items().front().imageFile, oldFile);

    // The 21st entry evicts the oldest, with its PNG.
    for (int i = 0; i < 19; ++i)
        store.add(text(QStringLiteral("t%1").arg(i)));
    ASSERT_EQ(store.items().size(), 20u);
    EXPECT_EQ(store.items().back().kind, ClipboardItem::Kind::image);
    EXPECT_EQ(pngFiles().size(), 1);
    store.add(text(QStringLiteral("t19")));
    EXPECT_EQ(store.items().size(), 20u);
    EXPECT_EQ(store.items().back().text, QStringLiteral("t0"));
    EXPECT_TRUE(pngFiles().isEmpty());

    // Unknown ids, and moving the first to the top, change nothing.
    const int before = int(changes.count());
    store.remove(QUuid::createUuid());
    store.moveToTop(QUuid::createUuid());
    store.moveToTop(store.items().front().id);
    EXPECT_EQ(changes.count(), before);
    const QUuid last = store.items().back().id;
    store.moveToTop(last);
    EXPECT_EQ(store.items().front().id, last);
    EXPECT_EQ(store.items().front().date, t0) << "moved, not copied anew";
}

TEST_F(ClipboardStoreTest, AnImageThatCannotBeWrittenIsNotAdded)
{
    ClipboardStore store;
    const QByteArray red = png(4, 4);
    // A folder where the PNG file would go.
    ClipboardItem entry = image(red, 4, 4);
    QDir().mkpath(ClipboardItem::folder() + QLatin1Char('/') + ClipboardItem::imageFileName(entry.id));
    store.add(entry, red);
    store.add(image(red, 5, 5));
    EXPECT_TRUE(store.items().empty());
    EXPECT_TRUE(logText().contains(QStringLiteral("Pano görseli diske yazılamadı, satır atlandı.")));
}

TEST_F(ClipboardStoreTest, TheIndexReadsBackWholeSecondsAndOnlyEntriesWithTheirImages)
{
    const QByteArray red = png(8, 6);
    QUuid kept;
    {
        ClipboardStore store;
        ClipboardItem withFile = image(red, 8, 6);
        store.add(withFile, red);
        const QByteArray other = png(9, 6);
        store.add(image(other, 9, 6), other);
        ClipboardItem plain = text(QStringLiteral("  two\nlines "), std::nullopt);
        store.add(plain);
        kept = plain.id;
        // The image deleted by hand.
        QFile::remove(*store.items()[1].imagePath());
        EXPECT_TRUE(storedIndex().startsWith(
            R"([{"id":"00000000-0000-4000-8000-000000000003","kind":"text","text":"  two\nlines ","byteCount":12,)"
            R"("date":"2025-03-14T09:26:53Z"},{"id")"))
            << storedIndex().toStdString();
    }
    ClipboardStore reloaded;
    ASSERT_EQ(reloaded.items().size(), 2u);
    EXPECT_EQ(reloaded.items()[0].id, kept);
    EXPECT_EQ(reloaded.items()[0].date, QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC));
    EXPECT_EQ(reloaded.items()[0].sourceApp, std::nullopt);
    EXPECT_EQ(reloaded.items()[1].pixelWidth, 8);
    EXPECT_EQ(readFile(*reloaded.items()[1].imagePath()), red);
}

TEST_F(ClipboardStoreTest, AnUndecodableIndexIsMovedAsideWithItsImagesKept)
{
    const std::vector<std::pair<const char*, QByteArray>> cases {
        { "unknown kind",
            R"([{"id":"00000000-0000-4000-8000-000000000001","kind":"video","byteCount":1,"date":"2025-03-14T09:26:53Z"}])" },
        { "no byteCount",
            R"([{"id":"00000000-0000-4000-8000-000000000001","kind":"text","text":"a","date":"2025-03-14T09:26:53Z"}])" },
        { "fractional date",
            R"([{"id":"00000000-0000-4000-8000-000000000001","kind":"text","byteCount":1,"date":"2025-03-14T09:26:53.5Z"}])" },
        { "not JSON", "[{" },
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        QDir(ClipboardItem::folder()).removeRecursively();
        writeFile(ClipboardStore::indexPath(), bytes);
        writeFile(
            ClipboardItem::folder() + QStringLiteral("/00000000-0000-4000-8000-000000000009.png"), png(2, 2));
        ClipboardStore store;
        EXPECT_TRUE(store.items().empty());
        EXPECT_EQ(readFile(ClipboardStore::indexPath() + QStringLiteral(".corrupt")), bytes);
        EXPECT_EQ(pngFiles().size(), 1) << "the corrupt index's pictures stay";
        store.add(text(QStringLiteral("new")));
        EXPECT_TRUE(storedIndex().contains("new"));
        EXPECT_EQ(readFile(ClipboardStore::indexPath() + QStringLiteral(".corrupt")), bytes);
    }
    EXPECT_TRUE(logText().contains(QStringLiteral("Pano geçmişi okunamadı: ")));
}

TEST_F(ClipboardStoreTest, AnIndexThatCannotBeReadIsNeverWrittenOver)
{
    writeFile(ClipboardStore::indexPath(), "[]");
    QFile::setPermissions(ClipboardStore::indexPath(), QFileDevice::Permissions());
    if (QFile(ClipboardStore::indexPath()).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running as a user that reads every file";
    ClipboardStore store;
    store.add(text(QStringLiteral("A")));
    EXPECT_EQ(store.items().size(), 1u);
    QFile::setPermissions(ClipboardStore::indexPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(storedIndex(), "[]");
}

TEST_F(ClipboardStoreTest, LoadAndClearLeaveNoUnnamedPictures)
{
    const QByteArray red = png(3, 3);
    {
        ClipboardStore store;
        store.add(image(red, 3, 3), red);
        ClipboardStore::drain();
    }
    // Left by a crash between an image write and the index save.
    const QString stray
        = ClipboardItem::folder() + QStringLiteral("/00000000-0000-4000-8000-0000000000FF.png");
    writeFile(stray, red);
    ClipboardStore store;
    EXPECT_FALSE(QFile::exists(stray));
    ASSERT_EQ(pngFiles().size(), 1);

    writeFile(stray, red);
    store.clear();
    EXPECT_TRUE(store.items().empty());
    EXPECT_TRUE(pngFiles().isEmpty());
    EXPECT_EQ(storedIndex(), "[]");
    EXPECT_TRUE(logText().contains(QStringLiteral("Pano geçmişi temizlendi.")));
}

TEST_F(ClipboardStoreTest, ADrainWritesTheLastSave)
{
    ClipboardStore store;
    for (int i = 0; i < 50; ++i)
        store.add(text(QStringLiteral("t%1").arg(i)));
    ClipboardStore::drain();
    const std::vector<ClipboardItem> stored = decodeClipboardIndex(readFile(ClipboardStore::indexPath()));
    ASSERT_EQ(stored.size(), 20u);
    EXPECT_EQ(stored.front().text, QStringLiteral("t49"));
}

TEST(ClipboardItemTest, SummaryIdentityAndJPEG)
{
    ClipboardItem item;
    item.kind = ClipboardItem::Kind::text;
    const QString hundredTwenty = QString(119, QLatin1Char('a')) + QStringLiteral("👩‍👩‍👧");
    const std::vector<std::pair<QString, QString>> summaries {
        { hundredTwenty, hundredTwenty },
        { hundredTwenty + QLatin1Char('b'), hundredTwenty + QChar(0x2026) },
        { QStringLiteral("\n  first\nsecond \n"), QStringLiteral("first second") },
    };
    for (const auto& [in, out] : summaries) {
        item.text = in;
        EXPECT_EQ(item.summary(), out) << in.toStdString();
    }
    EXPECT_EQ(item.identityKey(), QStringLiteral("text:\n  first\nsecond \n"));
    item.kind = ClipboardItem::Kind::image;
    item.text.reset();
    item.byteCount = 1234567;
    EXPECT_EQ(item.identityKey(), QStringLiteral("image:1234567:0x0"));
    EXPECT_EQ(item.summary(), Localization::shared().string(QStringLiteral("clipboard.summary.image")));
    item.pixelWidth = 800;
    item.pixelHeight = 600;
    EXPECT_EQ(item.identityKey(), QStringLiteral("image:1234567:800x600"));
    EXPECT_EQ(item.summary(), QStringLiteral("800×600"));

    // A name that leaves the folder is no image of the history's.
    item.imageFile = QStringLiteral("../index.json");
    EXPECT_EQ(item.imagePath(), std::nullopt);
    EXPECT_EQ(item.jpegData(1568, 0.6), std::nullopt);

    const std::vector<std::pair<QSize, QSize>> sizes { { { 3000, 2000 }, { 1568, 1045 } },
        { { 1000, 800 }, { 1000, 800 } }, { { 5000, 1 }, { 1568, 1 } } };
    for (const auto& [in, out] : sizes) {
        QImage picture(in, QImage::Format_ARGB32);
        picture.fill(QColor(10, 20, 30, 128));
        item.imageFile = QStringLiteral("jpeg.png");
        ASSERT_TRUE(picture.save(*item.imagePath(), "PNG"));
        const std::optional<QByteArray> jpeg = item.jpegData(1568, 0.6);
        ASSERT_TRUE(jpeg);
        QBuffer buffer;
        buffer.setData(*jpeg);
        QImageReader reader(&buffer, "JPEG");
        EXPECT_EQ(reader.size(), out);
        EXPECT_FALSE(reader.read().hasAlphaChannel());
    }
}

} // namespace
