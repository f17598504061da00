// The tasks page: opening it with 100 cards, and a 200-step task's page while its run records
// a step every frame (the store drops the oldest, the page drops its row and adds one), each a
// software-rendered frame of 380 × 380 in one engine and window, as the island's; then the
// Markdown of a 60,000-character result read into blocks (and, the page's whole work, into
// blocks with their inline rich text) beside the same text only split into lines. The first
// opening, which loads the page's types into the engine, is shown on its own row. Prints the
// median, 95th percentile and worst frame in wall clock and thread CPU time, and the parse
// beside the split; targets: worst frames under 16 ms (a 60 Hz frame), the parse within 5× of
// the split.
#include "foundation/SettingsStore.h"
#include "support/BenchSupport.h"
#include "support/RatioReporter.h"
#include "support/ViewFrames.h"
#include "state/AppState.h"
#include "tasks/TaskStore.h"
#include "tasks/views/MarkdownBlocks.h"
#include "tasks/views/TasksLook.h"
#include "tasks/views/TasksPageModel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace vorlex;

namespace {

using bench::Frames;
using bench::sharedWindow;
using bench::threadCpuMs;

Frames firstOpening;
Frames opening;
Frames appending;

// A home of its own, a store of count tasks (the first running with steps steps), the page.
struct Page {
    explicit Page(int count, int steps)
    {
        settings = std::make_unique<SettingsStore>(home.filePath(QStringLiteral("settings.json")));
        state = std::make_unique<AppState>(*settings);
        store = std::make_unique<TaskStore>();
        for (int i = 0; i < count; ++i) {
            AgentTask task;
            task.id = QUuid::createUuid();
            task.prompt = QStringLiteral("Task %1: gather the quarterly figures and write a short report").arg(i);
            task.status = i + 1 == count ? TaskStatus::running : TaskStatus(2 + i % 4);
            task.createdAt = task.updatedAt = QDateTime::currentDateTimeUtc();
            task.resultText = QStringLiteral("# Report\n- one\n- two\n");
            store->add(task);
            first = task.id;
        }
        for (int i = 0; i < steps; ++i)
            store->appendStep(first, QStringLiteral("Ran step %1 of the plan and wrote its output to the folder").arg(i));
        model = std::make_unique<TasksPageModel>(*state, *store, NotchActions{});
    }

    void open() { view = bench::openPage("import Vorlex.Tasks.Views\nTasksView {}\n", model.get()); }

    bench::ScratchHome home;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<AppState> state;
    std::unique_ptr<TaskStore> store;
    std::unique_ptr<TasksPageModel> model;
    QUuid first;
    std::unique_ptr<QQuickItem> view;
};

void BM_OpenWithHundredCards(benchmark::State& bench)
{
    for (auto _ : bench) {
        bench.PauseTiming();
        Page page(100, 0);
        bench.ResumeTiming();
        QElapsedTimer frame;
        frame.start();
        const double cpuStart = threadCpuMs();
        page.open();
        Frames& frames = firstOpening.wall.empty() ? firstOpening : opening;
        frames.wall.push_back(double(frame.nsecsElapsed()) / 1e6);
        frames.cpu.push_back(threadCpuMs() - cpuStart);
        bench.PauseTiming();
        page.view.reset();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_OpenWithHundredCards)->Unit(benchmark::kMillisecond)->Iterations(11);

void BM_StepEveryFrame(benchmark::State& bench)
{
    for (auto _ : bench) {
        bench.PauseTiming();
        Page page(1, TaskStore::maxSteps);
        page.state->setTaskDetailID(page.first);
        page.open();
        bench.ResumeTiming();
        for (int i = 0; i < 120; ++i) {
            QElapsedTimer frame;
            frame.start();
            const double cpuStart = threadCpuMs();
            page.store->appendStep(page.first, QStringLiteral("Wrote section %1 of the report").arg(i));
            QCoreApplication::processEvents();
            sharedWindow().grabWindow();
            appending.wall.push_back(double(frame.nsecsElapsed()) / 1e6);
            appending.cpu.push_back(threadCpuMs() - cpuStart);
        }
        bench.PauseTiming();
        page.view.reset();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_StepEveryFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

// A result as a model writes one: headings, paragraphs with inline styles, lists, code.
const QString& result()
{
    static const QString text = [] {
        const QString section = QStringLiteral(
            "## Findings\n"
            "The folder holds **three** reports and a `summary.csv`; the _oldest_ one is ~~obsolete~~ kept.\n"
            "See [the index](https://example.org/index_(2024)) for details.\n\n"
            "- first point about the figures\n"
            "- second point, with *emphasis*\n"
            "1. open the file\n"
            "2) check the totals\n"
            "```\n"
            "total = sum(rows)\n"
            "```\n"
            "---\n");
        QString all;
        while (all.size() < 60'000)
            all += section;
        return all.left(60'000);
    }();
    return text;
}

void BM_SplitIntoLines(benchmark::State& bench)
{
    for (auto _ : bench)
        benchmark::DoNotOptimize(result().split(QLatin1Char('\n')));
}
BENCHMARK(BM_SplitIntoLines)->Unit(benchmark::kMicrosecond);

void BM_ParseBlocks(benchmark::State& bench)
{
    for (auto _ : bench)
        benchmark::DoNotOptimize(MarkdownBlocks::parse(result()));
}
BENCHMARK(BM_ParseBlocks)->Unit(benchmark::kMicrosecond);

void BM_ParseBlocksAndInline(benchmark::State& bench)
{
    for (auto _ : bench)
        benchmark::DoNotOptimize(TasksLook::markdownBlocks(result()));
}
BENCHMARK(BM_ParseBlocksAndInline)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenSoftware();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    bool met = true;
    bench::printFramesHead(34);
    for (const auto& [name, frames] : {std::pair{"first open with 100 cards", &firstOpening},
                                       std::pair{"open with 100 cards", &opening},
                                       std::pair{"200-step page, a step a frame", &appending}}) {
        // As in the other pages' benchmarks, the first opening is shown but not held to the target.
        const bool underTarget = bench::printFrames(name, *frames, 34);
        met = (underTarget || frames == &firstOpening) && met;
    }
    const double split = reporter.fastest("BM_SplitIntoLines") * 1e6;
    const double parse = reporter.fastest("BM_ParseBlocks") * 1e6;
    const double full = reporter.fastest("BM_ParseBlocksAndInline") * 1e6;
    if (split > 0) {
        std::printf("60,000 characters: split into lines %.1f us, blocks %.1f us (%.2fx), blocks with inline rich text %.1f us (%.2fx)\n",
                    split, parse, parse / split, full, full / split);
        met = met && parse / split <= 5;
    }
    std::printf("targets: every worst frame (wall clock) < 16 ms, blocks <= 5x the split: %s\n", met ? "met" : "NOT met");
    return 0;
}
