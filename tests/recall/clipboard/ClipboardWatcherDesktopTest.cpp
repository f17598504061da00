// The watcher on a real X clipboard: copies made by the Qt fixture (any formats) and by xclip,
// a clipboard program of the desktop's own.
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "platform/clipboard/Clipboard.h"
#include "recall/clipboard/ClipboardStore.h"
#include "recall/clipboard/ClipboardWatcher.h"
#include "support/DesktopFixture.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

using namespace vorlex;
using namespace vorlex::test;

namespace {

std::unique_ptr<DesktopFixture> s_qt;

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(30, 120, 200));
    return image;
}

QString logText()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ClipboardWatcherTest : public testing::Test {
protected:
    void SetUp() override
    {
        prepareShared(s_qt, DesktopFixture::Toolkit::qt);
        ASSERT_TRUE(s_qt);
        s_qt->clearReports();
    }
    void TearDown() override
    {
        for (QProcess* process : m_processes) {
            process->kill();
            process->waitForFinished();
            delete process;
        }
    }

    // The fixture owns the clipboard with these formats, and our side has taken in the change.
    void copy(const QVariantMap& formats)
    {
        const int before = Clipboard::shared().changeCount();
        s_qt->clearReports();
        ASSERT_TRUE(s_qt->call(QStringLiteral("CopyFormats"), { formats }));
        ASSERT_TRUE(s_qt->waitForReport(QStringLiteral("copy"), QString()));
        awaitChangeAfter(before);
    }
    // xclip owns the clipboard with data of one type.
    void copyWithXclip(const QByteArray& data, const QString& type)
    {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            << "scripts/install-deps test";
        const QString path = m_dir.filePath(QStringLiteral("xclip-%1").arg(m_processes.size()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        const int before = Clipboard::shared().changeCount();
        auto* process = new QProcess;
        m_processes.push_back(process);
        // In the foreground, so it is ours to end.
        process->start(QStringLiteral("xclip"),
            { QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                QStringLiteral("-t"), type, QStringLiteral("-i"), path });
        ASSERT_TRUE(process->waitForStarted());
        awaitChangeAfter(before);
    }
    static void awaitChangeAfter(int before)
    {
        ASSERT_TRUE(processEventsUntil([&] {
            Clipboard& clipboard = Clipboard::shared();
            return clipboard.changeCount() != before && clipboard.contentCurrent();
        }));
    }
    // One tick of the watcher's timer.
    void tick() { clock.advance(std::chrono::milliseconds(ClipboardWatcher::kIntervalMs)); }

    ManualClock clock;
    QTemporaryDir m_dir;
    std::vector<QProcess*> m_processes;
};

TEST_F(ClipboardWatcherTest, RecordsEachKindOfCopyOnce)
{
    const QByteArray png = encoded(picture(64, 48), "PNG");
    const QByteArray jpeg = encoded(picture(40, 30), "JPEG");
    const QByteArray uris = "file:///tmp/a.txt\r\nfile:///tmp/b%20c.txt\r\n";
    struct Case {
        const char* name;
        QVariantMap formats;
        ClipboardItem::Kind kind;
        std::optional<QString> text;
        QSize size;
        const char* logged;
    };
    const std::vector<Case> cases {
        { "text", { { "text/plain", QByteArray("  hello\nthere") } }, ClipboardItem::Kind::text,
            QStringLiteral("  hello\nthere"), {}, "Pano: 13 karakter metin eklendi (Qt Fixture)." },
        { "png", { { "image/png", png } }, ClipboardItem::Kind::image, {}, { 64, 48 },
            "Pano: görsel eklendi (64×48, Qt Fixture)." },
        { "jpeg only", { { "image/jpeg", jpeg } }, ClipboardItem::Kind::image, {}, { 40, 30 },
            "Pano: görsel eklendi (40×30, Qt Fixture)." },
        { "two files", { { "text/uri-list", uris } }, ClipboardItem::Kind::file,
            QStringLiteral("/tmp/a.txt\n/tmp/b c.txt"), {}, "Pano: 2 dosya eklendi (Qt Fixture)." },
        { "image and text",
            { { "image/png", encoded(picture(20, 10), "PNG") }, { "text/plain", QByteArray("caption") } },
            ClipboardItem::Kind::image, {}, { 20, 10 }, "Pano: görsel eklendi (20×10, Qt Fixture)." },
    };
    ClipboardStore store;
    ClipboardWatcher watcher(store);
    watcher.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = store.items().size();
        copy(c.formats);
        tick();
        ASSERT_EQ(store.items().size(), before + 1);
        const ClipboardItem& item = store.items().front();
        EXPECT_EQ(item.kind, c.kind);
        EXPECT_EQ(item.text, c.text);
        EXPECT_EQ(item.sourceApp, s_qt->appName());
        EXPECT_EQ(item.date, clock.now());
        if (c.kind == ClipboardItem::Kind::image) {
            EXPECT_EQ(QSize(int(*item.pixelWidth), int(*item.pixelHeight)), c.size);
            const QImage stored(*item.imagePath(), "PNG");
            EXPECT_EQ(stored.size(), c.size) << "kept as PNG";
            EXPECT_EQ(item.byteCount, QFileInfo(*item.imagePath()).size());
        }
        EXPECT_TRUE(logText().contains(QString::fromUtf8(c.logged)));
        // The next tick sees no change.
        tick();
        EXPECT_EQ(store.items().size(), before + 1);
    }
}

TEST_F(ClipboardWatcherTest, LeavesOutMarkedBlankOversizedOwnAndStartingContent)
{
    copy({ { "text/plain", QByteArray("there at launch") } });
    ClipboardStore store;
    ClipboardWatcher watcher(store);
    watcher.start();
    tick();
    EXPECT_TRUE(store.items().empty()) << "what was there at start is no copy";

    struct Case {
        const char* name;
        QVariantMap formats;
        const char* logged;
    };
    // Noise does not compress: a little over 20 MiB as PNG.
    QImage noise(2660, 2660, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        QRandomGenerator::global()->fillRange(line, noise.width());
    }
    const QByteArray large = encoded(noise, "PNG");
    ASSERT_GT(large.size(), ClipboardWatcher::kMaxBytes);
    ASSERT_LT(large.size(), ClipboardWatcher::kMaxBytes + 1024 * 1024);
    const std::vector<Case> cases {
        { "concealed",
            { { "text/plain", QByteArray("hunter2") }, { "org.nspasteboard.ConcealedType", QByteArray() } },
            "Pano: gizli/geçici içerik atlandı." },
        { "transient",
            { { "text/plain", QByteArray("t") }, { "org.nspasteboard.TransientType", QByteArray() } },
            "Pano: gizli/geçici içerik atlandı." },
        { "password manager",
            { { "text/plain", QByteArray("s3cret") }, { "x-kde-passwordManagerHint", QByteArray("secret") } },
            "Pano: gizli/geçici içerik atlandı." },
        { "blank", { { "text/plain", QByteArray(" \n\t ") } }, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString line = c.logged ? QString::fromUtf8(c.logged) : QStringLiteral("\n");
        const qsizetype before = logText().count(line);
        copy(c.formats);
        tick();
        EXPECT_TRUE(store.items().empty());
        EXPECT_EQ(logText().count(line), before + (c.logged ? 1 : 0));
    }
    EXPECT_FALSE(logText().contains(QStringLiteral("hunter2")));

    // Too large. Put there by this process without ignoreNextChange, so it counts as a copy like
    // any other; the bytes stay in the process, too many for one call on the bus.
    const int before = Clipboard::shared().changeCount();
    Clipboard::shared().restore(Clipboard::Snapshot{ { { QStringLiteral("image/png"), large } } });
    awaitChangeAfter(before);
    tick();
    EXPECT_TRUE(store.items().empty());
    EXPECT_EQ(logText().count(QStringLiteral("Pano: görsel çok büyük (20 MB), atlandı.")), 1);

    // Our own write.
    Clipboard::shared().setText(QStringLiteral("own"));
    ClipboardWatcher::ignoreNextChange();
    tick();
    EXPECT_TRUE(store.items().empty());
}

TEST_F(ClipboardWatcherTest, OfTwoCopiesWithinOneIntervalOnlyTheSecondIsRecorded)
{
    ClipboardStore store;
    ClipboardWatcher watcher(store);
    watcher.start();
    copy({ { "text/plain", QByteArray("first") } });
    copy({ { "text/plain", QByteArray("second") } });
    tick();
    ASSERT_EQ(store.items().size(), 1u);
    EXPECT_EQ(store.items().front().text, QStringLiteral("second"));
}

TEST_F(ClipboardWatcherTest, RecordsCopiesMadeWithXclip)
{
    ClipboardStore store;
    ClipboardWatcher watcher(store);
    watcher.start();
    copyWithXclip("from a terminal", QStringLiteral("UTF8_STRING"));
    tick();
    ASSERT_EQ(store.items().size(), 1u);
    EXPECT_EQ(store.items().front().text, QStringLiteral("from a terminal"));

    copyWithXclip(encoded(picture(33, 22), "PNG"), QStringLiteral("image/png"));
    tick();
    ASSERT_EQ(store.items().size(), 2u);
    EXPECT_EQ(store.items().front().kind, ClipboardItem::Kind::image);
    EXPECT_EQ(store.items().front().pixelWidth, 33);
}

} // namespace
