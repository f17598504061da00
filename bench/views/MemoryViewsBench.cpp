// The memory page of the settings with its management area open, at 300 entries (the store's
// cap) beside the same with 30: its first frame when it opens, the frame that scrolls its entry
// rows into view, and with them in view the frame after a change of the store (an entry
// restated, so its row moves to the top and every count and the status line follow); each a
// software-rendered frame of 380 × 380 in one engine and window, the page inside a scroll area
// as the settings page holds it. The first opening, which loads the
// page's types into the engine, is shown on its own row. Prints the median, 95th percentile
// and worst frame in wall clock and thread CPU time; target: worst frames under 16 ms (a 60 Hz
// frame).
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "recall/memory/MemoryCenter.h"
#include "recall/memory/MemoryStore.h"
#include "recall/memory/MemoryViewModel.h"
#include "state/AppState.h"
#include "support/BenchSupport.h"
#include "support/ViewFrames.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace vorlex;

namespace {

using bench::Frames;
using bench::sharedWindow;

Frames firstOpening;
std::map<int, Frames> opening;
std::map<int, Frames> scrolling;
std::map<int, Frames> redrawing;

const char* const pageQml = "import QtQuick\nimport Vorlex.Recall\n"
                            "Flickable {\n"
                            "    id: scroll\n"
                            "    required property MemoryViewModel page\n"
                            "    contentHeight: view.height\n"
                            "    clip: true\n"
                            "    MemoryView { id: view; x: 16; width: scroll.width - 32; model: scroll.page }\n"
                            "}\n";

// A home of its own, a store of count entries (every third made by the user, some restated,
// some past the age limit) with an overview of a few sections, and the page over it.
struct Page {
    explicit Page(int count)
    {
        settings = std::make_unique<SettingsStore>(home.filePath(QStringLiteral("settings.json")));
        settings->set(QStringLiteral("memoryEnabled"), JSONValue(true));
        settings->set(QStringLiteral("memoryRetentionDays"), JSONValue(0));
        state = std::make_unique<AppState>(*settings);
        state->setMemoryManaging(true);
        const QDateTime now = Clock::shared().now();
        std::vector<MemoryItem> items;
        for (int i = 0; i < count; ++i) {
            const QDateTime when = now.addSecs(-3600LL * 7 * i);
            items.push_back({QUuid::createUuid(),
                QStringLiteral("Fact number %1: the user works on the quarterly figures with the Hamburg office").arg(i),
                when, when, i % 3 == 0 ? MemorySource::user : MemorySource::assistant, 1 + i % 4});
        }
        QDir().mkpath(Paths::dataDir());
        const QString path = Paths::dataDir() + QStringLiteral("/memory.json");
        AtomicFile::write(path, encodeMemory(items, std::nullopt, {}));
        store = std::make_unique<MemoryStore>(path);
        store->setSummary(MemorySummary{QStringLiteral("## Work\nWorks on the quarterly figures.\n## Home\nLives in "
                                                       "Hamburg with a cat.\n## Habits\nDrinks green tea."),
                                        now, int64_t(store->items().size()), store->latestItemChange()});
        center = std::make_unique<MemoryCenter>(*store);
        model = std::make_unique<MemoryViewModel>(*state, *center);
    }
    ~Page() { store->flush(); }

    void open() { view = bench::openPage(pageQml, model.get()); }
    // Scrolls the entries card to the top of the window and draws the frame.
    void scrollToEntries()
    {
        auto* card = view->findChild<QQuickItem*>(QStringLiteral("memoryEntriesCard"));
        auto* content = view->property("contentItem").value<QQuickItem*>();
        view->setProperty("contentY", card->mapToItem(content, QPointF(0, 0)).y());
        QCoreApplication::processEvents();
        sharedWindow().grabWindow();
    }

    bench::ScratchHome home;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<AppState> state;
    std::unique_ptr<MemoryStore> store;
    std::unique_ptr<MemoryCenter> center;
    std::unique_ptr<MemoryViewModel> model;
    std::unique_ptr<QQuickItem> view;
};

void BM_Open(benchmark::State& bench)
{
    const int count = int(bench.range(0));
    for (auto _ : bench) {
        bench.PauseTiming();
        Page page(count);
        bench.ResumeTiming();
        bench::timeFrame(firstOpening.wall.empty() ? firstOpening : opening[count], [&] { page.open(); });
        bench.PauseTiming();
        page.view.reset();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_Open)->Arg(30)->Arg(300)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(11);

void BM_ScrollToTheEntries(benchmark::State& bench)
{
    const int count = int(bench.range(0));
    for (auto _ : bench) {
        bench.PauseTiming();
        Page page(count);
        page.open();
        bench.ResumeTiming();
        bench::timeFrame(scrolling[count], [&] { page.scrollToEntries(); });
        bench.PauseTiming();
        page.view.reset();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_ScrollToTheEntries)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(11);

void BM_RedrawAfterAChange(benchmark::State& bench)
{
    const int count = int(bench.range(0));
    for (auto _ : bench) {
        bench.PauseTiming();
        Page page(count);
        page.open();
        page.scrollToEntries();
        bench.ResumeTiming();
        for (int i = 0; i < 60; ++i) {
            // The last row's fact restated: it moves to the top.
            const std::vector<MemoryItem> items = page.store->items();
            const MemoryItem& oldest = *std::min_element(items.begin(), items.end(),
                [](const MemoryItem& a, const MemoryItem& b) { return a.updatedAt < b.updatedAt; });
            const QString text = oldest.text;
            bench::timeFrame(redrawing[count], [&] {
                page.store->add(text, MemorySource::user);
                QCoreApplication::processEvents();
                sharedWindow().grabWindow();
            });
        }
        bench.PauseTiming();
        page.view.reset();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_RedrawAfterAChange)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenSoftware();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    bench::printFramesHead(40);
    // The first opening loads the types: shown, not held to the target.
    bench::printFrames("first open, 30 entries", firstOpening, 40);
    bool met = true;
    for (const int count : {30, 300}) {
        met = bench::printFrames("open, " + std::to_string(count) + " entries", opening[count], 40) && met;
        met = bench::printFrames("scroll to the entries, " + std::to_string(count), scrolling[count], 40) && met;
        met = bench::printFrames("redraw after a change, " + std::to_string(count), redrawing[count], 40) && met;
    }
    std::printf("target: every worst frame after the first opening (wall clock) < 16 ms: %s\n", met ? "met" : "NOT met");
    return 0;
}
