// The reminders panel with 200 reminders (the store's most) beside the same with 20: its first
// frame when it opens, and the frame after a change of the store (a title edited), which draws
// the sections anew; each a software-rendered frame of 380 × 380 in one engine and window, as
// the island's. The first opening, which loads the panel's types into the engine, is shown on
// its own row. Prints the median, 95th percentile and worst frame in wall clock and thread CPU
// time; target: worst frames under 16 ms (a 60 Hz frame).
#include "foundation/Clock.h"
#include "foundation/SettingsStore.h"
#include "reminders/ReminderStore.h"
#include "reminders/views/RemindersPageModel.h"
#include "state/AppState.h"
#include "support/BenchSupport.h"
#include "support/ViewFrames.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

using namespace vorlex;

namespace {

using bench::Frames;
using bench::sharedWindow;
using bench::threadCpuMs;

Frames firstOpening;
std::map<int, Frames> opening;
std::map<int, Frames> redrawing;

// A home of its own and a store of count reminders: a fifth overdue, two fifths upcoming (some
// repeating, with a task, snoozed), two fifths completed; the panel over it.
struct Panel {
    explicit Panel(int count)
    {
        settings = std::make_unique<SettingsStore>(home.filePath(QStringLiteral("settings.json")));
        state = std::make_unique<AppState>(*settings);
        store = std::make_unique<ReminderStore>();
        const QDateTime now = Clock::shared().now();
        for (int i = 0; i < count; ++i) {
            Reminder r;
            r.id = QUuid::createUuid();
            r.title = QStringLiteral("Reminder %1: call the office about the quarterly figures").arg(i);
            r.createdAt = now;
            switch (i % 5) {
            case 0: r.fireDate = now.addSecs(-600 - 60 * i); break;
            case 1:
            case 2:
                r.fireDate = now.addSecs(1800 + 3600 * i);
                if (i % 3 == 0)
                    r.repeatRule = *ReminderRepeat::validated(QStringLiteral("every:3:week"));
                if (i % 4 == 1)
                    r.taskPrompt = QStringLiteral("Summarise the news");
                if (i % 7 == 2)
                    r.snoozedUntil = now.addSecs(900);
                break;
            default:
                r.fireDate = now.addSecs(-86400 - 60 * i);
                r.completedAt = now.addSecs(-60 * i);
            }
            store->add(r);
        }
        model = std::make_unique<RemindersPageModel>(*state, *store, NotchActions{});
        // The completed section open, so that its 15 rows are drawn too.
        model->toggleCompleted();
    }

    void open() { view = bench::openPage("import Vorlex.Reminders\nRemindersView {}\n", model.get()); }

    bench::ScratchHome home;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<AppState> state;
    std::unique_ptr<ReminderStore> store;
    std::unique_ptr<RemindersPageModel> model;
    std::unique_ptr<QQuickItem> view;
};

void BM_Open(benchmark::State& bench)
{
    const int count = int(bench.range(0));
    for (auto _ : bench) {
        bench.PauseTiming();
        Panel panel(count);
        bench.ResumeTiming();
        QElapsedTimer frame;
        frame.start();
        const double cpuStart = threadCpuMs();
        panel.open();
        Frames& frames = firstOpening.wall.empty() ? firstOpening : opening[count];
        frames.wall.push_back(double(frame.nsecsElapsed()) / 1e6);
        frames.cpu.push_back(threadCpuMs() - cpuStart);
        bench.PauseTiming();
        panel.view.reset();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_Open)->Arg(20)->Arg(200)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(11);

void BM_RedrawAfterAChange(benchmark::State& bench)
{
    const int count = int(bench.range(0));
    for (auto _ : bench) {
        bench.PauseTiming();
        Panel panel(count);
        panel.open();
        bench.ResumeTiming();
        for (int i = 0; i < 60; ++i) {
            QElapsedTimer frame;
            frame.start();
            const double cpuStart = threadCpuMs();
            Reminder& first = const_cast<Reminder&>(panel.store->reminders().front());
            first.title = QStringLiteral("Edited %1").arg(i);
            panel.store->save();
            QCoreApplication::processEvents();
            sharedWindow().grabWindow();
            redrawing[count].wall.push_back(double(frame.nsecsElapsed()) / 1e6);
            redrawing[count].cpu.push_back(threadCpuMs() - cpuStart);
        }
        bench.PauseTiming();
        panel.view.reset();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_RedrawAfterAChange)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenSoftware();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    bench::printFramesHead(40);
    // The first opening loads the types: shown, not held to the target.
    bench::printFrames("first open, 20 reminders", firstOpening, 40);
    bool met = true;
    for (const int count : {20, 200}) {
        met = bench::printFrames("open, " + std::to_string(count) + " reminders", opening[count], 40) && met;
        met = bench::printFrames("redraw after a change, " + std::to_string(count), redrawing[count], 40) && met;
    }
    std::printf("target: every worst frame after the first opening (wall clock) < 16 ms: %s\n", met ? "met" : "NOT met");
    return 0;
}
