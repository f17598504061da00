// The clipboard history's costs, each beside a baseline measured in the same run:
// - the watcher noticing a 3840×2160 PNG that xclip owns (reading it over X, decoding it,
//   encoding it as PNG, writing its file and queueing the index) beside QImage's decode and PNG
//   encode of the same bytes; target at most 1.2×;
// - the clipboard page's first frame (opening it, building the view, one software-rendered
//   frame) with 20 such images beside 20 text entries; target at most 2×.
// Run under an X server: xvfb-run -a build/bench/bench/clipboard/bench_clipboard
#include "support/BenchSupport.h"
#include "foundation/SettingsStore.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/quick/ViewEngine.h"
#include "recall/clipboard/ClipboardPageModel.h"
#include "recall/clipboard/ClipboardStore.h"
#include "recall/clipboard/ClipboardWatcher.h"
#include "state/AppState.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace vorlex;

namespace {

// Samples behind each median. The page benchmark makes one run more and leaves its first, cold one
// out.
constexpr int kRuns = 9;

using vorlex::bench::median;

// A screenshot-like picture: gradients, bands and text, so it compresses as real ones do.
QByteArray screenshot(int seed)
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3840, 2160);
    // The remainder keeps the hue within the 0 to 359 that fromHsv takes: seed 10 gives 370 % 360
    // = 10 here and 710 % 360 = 350 for the other end.
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 120, 230));
    gradient.setColorAt(1, QColor::fromHsv(seed * 71 % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(28);
    painter.setFont(font);
    // The seed also changes the line spacing, from 48 to 52 pixels, so pictures differ in layout
    // as well as in colour and wording.
    for (int y = 40; y < 2160; y += 48 + seed % 5)
        painter.drawText(40 + seed * 3, y,
            QStringLiteral("Line %1 of a window's text, copied as a picture %2").arg(y).arg(seed));
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Waits until the change count has moved on from the given one and the clipboard reports its
// content as current; handling events in between lets the X notices in. Gives up with false after
// 20 seconds.
bool waitForOwnerChange(int before)
{
    QElapsedTimer deadline;
    deadline.start();
    Clipboard& clipboard = Clipboard::shared();
    while (clipboard.changeCount() == before || !clipboard.contentCurrent()) {
        if (deadline.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void benchWatcher(const QString& folder)
{
    const QByteArray pictures[] = { screenshot(1), screenshot(2) };
    ClipboardStore store;
    ClipboardWatcher watcher(store);
    std::vector<double> watched;
    std::vector<double> baseline;
    for (int run = 0; run < kRuns; ++run) {
        // The two pictures alternate, so each run copies something other than the run before it;
        // from run 2 on, the pictures come round again.
        const QByteArray& bytes = pictures[run % 2];
        const QString path = folder + QStringLiteral("/copied.png");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        // Closing flushes the bytes to disk before xclip opens the same path.
        file.close();

        // The baseline works from bytes in memory, so it includes neither the file nor the
        // transfer over X.
        QElapsedTimer timer;
        timer.start();
        QImage decoded = QImage::fromData(bytes, "PNG");
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        decoded.save(&buffer, "PNG");
        baseline.push_back(double(timer.nsecsElapsed()) / 1e6);

        // Read before xclip starts: taken later, the count might already include the change, and
        // the wait would run to its timeout.
        const int before = Clipboard::shared().changeCount();
        QProcess xclip;
        // With -quiet xclip stays in the foreground, so this QProcess is the selection's owner and
        // the kill below really ends it.
        xclip.start(QStringLiteral("xclip"),
            { QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-i"), path });
        if (!xclip.waitForStarted() || !waitForOwnerChange(before)) {
            std::printf("xclip did not take the clipboard\n");
            return;
        }
        const size_t entries = store.items().size();
        // The timer restarts only once the new content is current, so the wait for xclip to take
        // the selection is not in the sample.
        timer.restart();
        watcher.poll();
        watched.push_back(double(timer.nsecsElapsed()) / 1e6);
        // An unchanged number of entries is not enough for a complaint, since a repeated picture
        // need not add one. The front entry's size is therefore also compared with the baseline's
        // PNG, from run 2 on.
        if (store.items().size() == entries && run > 1 && store.items().front().byteCount != encoded.size())
            std::printf("the copy was not recorded\n");
        // Called after the sample is taken, so the time it needs does not count towards the poll.
        ClipboardStore::drain();
        xclip.kill();
        xclip.waitForFinished();
    }
    // A ratio of medians, so one slow run on either side hardly moves it: 230 ms over 200 ms gives
    // 1.15 and counts as met.
    const double ratio = median(watched) / median(baseline);
    std::printf("3840x2160 PNG (%lld bytes), median of %d (ms):\n", qlonglong(pictures[0].size()), kRuns);
    std::printf(
        "  watcher poll: %8.1f\n  QImage decode + PNG encode: %8.1f\n  ratio: %.2fx (target <= 1.2x): %s\n",
        median(watched), median(baseline), ratio, ratio <= 1.2 ? "met" : "NOT met");
}

// The page opened with what the store holds: the first of the runs decodes the thumbnails.
std::vector<double> firstFrames(QQmlEngine& engine, ClipboardStore& store)
{
    // No settings file exists at this path, so the user's own settings cannot affect the figures.
    SettingsStore settings(QStringLiteral("/nonexistent/settings.json"));
    AppState state(settings);
    ClipboardPageModel page(state, &store, NotchActions {});
    QQmlComponent component(&engine);
    component.setData("import Vorlex.Recall.Clipboard\nClipboardView {}\n", QUrl());
    QQuickWindow window;
    window.resize(420, 340);
    window.show();
    QCoreApplication::processEvents();
    std::vector<double> times;
    // One run more than kRuns, ten in all; the caller splits off the first.
    for (int run = 0; run <= kRuns; ++run) {
        // Closed before the timer starts, so that openClipboard goes from closed to open in every
        // run.
        state.setClipboardOpen(false);
        QElapsedTimer timer;
        timer.start();
        state.openClipboard();
        // The page is handed over as an initial property, so it is set before the view's creation
        // completes. The caller owns the created item, hence the unique_ptr; the parent set below
        // is only the visual one.
        std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            { { QStringLiteral("page"), QVariant::fromValue(&page) } })));
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(420, 340));
        // Renders the scene and returns only when the frame is there, so the sample ends with a
        // drawn frame. Reading the image back costs images and texts alike.
        window.grabWindow();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        view.reset();
        QCoreApplication::processEvents();
    }
    return times;
}

void benchPage()
{
    QQmlEngine engine;
    ViewEngine::prepare(engine);
    ClipboardStore store;
    // Removes whatever the store loaded from the data folder that benchWatcher used earlier in
    // this process.
    store.clear();
    // Goes by what the store holds rather than by what was added: if a picture is not kept, the
    // next seed replaces it, up to 40 tries. Seeds start at 3 because benchWatcher used 1 and 2.
    for (int i = 0; store.items().size() < 20 && i < 40; ++i) {
        const QByteArray png = screenshot(i + 3);
        ClipboardItem item { QUuid::createUuid(), ClipboardItem::Kind::image, {}, {}, 3840, 2160, png.size(),
            QStringLiteral("Screenshot"), QDateTime::currentDateTimeUtc() };
        store.add(item, png);
    }
    const std::vector<double> images = firstFrames(engine, store);
    store.clear();
    for (int i = 0; i < 20; ++i) {
        const QString text = QStringLiteral(
            "A copied line of text number %1, long enough to wrap onto its second line in the list")
                                 .arg(i);
        store.add({ QUuid::createUuid(), ClipboardItem::Kind::text, text, {}, {}, {}, text.toUtf8().size(),
            QStringLiteral("Editor"), QDateTime::currentDateTimeUtc() });
    }
    const std::vector<double> texts = firstFrames(engine, store);
    store.clear();
    ClipboardStore::drain();
    // Drops the cold first run, leaving nine samples; the texts lose theirs too, so that both
    // sides are treated alike.
    const std::vector<double> warmImages(images.begin() + 1, images.end());
    const std::vector<double> warmTexts(texts.begin() + 1, texts.end());
    const double ratio = median(warmImages) / median(warmTexts);
    std::printf("clipboard page's first frame, 20 entries, median of %d (ms):\n", kRuns);
    std::printf("  20 images: %8.1f (thumbnails cold on the first open: %.1f)\n  20 texts: %8.1f\n"
                "  ratio: %.2fx (target <= 2x): %s\n",
        median(warmImages), images.front(), median(warmTexts), ratio, ratio <= 2 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    // All set before the application object exists, because Qt picks its platform plugin while
    // constructing it. The xcb platform puts this process on the same X clipboard as xclip.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_STATE_HOME", home.filePath(QStringLiteral("state")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    benchWatcher(home.path());
    benchPage();
    return 0;
}
