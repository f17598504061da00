// The checklist's flight window under xcompmgr (started here when no compositing manager runs):
// the time from the flight's launch to the flight window's first frame, beside a bare
// QQuickWindow of the same size and kind shown and drawn once (target at most 1.2×), and the
// worst interval between two frames over the flight's 0.78 s (target under 20 ms).
// Run it on an X server: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/checklist/bench_checklist
#include "guides/ChecklistCenter.h"
#include "guides/ChecklistController.h"
#include "guides/FlightTimeline.h"

#include "foundation/SettingsStore.h"
#include "platform/x11/WindowShape.h"
#include "state/AppState.h"
#include "support/RunBenchmarks.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtQuick/QQuickWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

using namespace vorlex;
using Clocked = std::chrono::steady_clock;

namespace {

template <typename Pred>
bool runUntil(Pred pred, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The times of a window's swapped frames, taken where the render loop swaps them.
class FrameLog {
public:
    void follow(QQuickWindow& window)
    {
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            std::lock_guard lock(m_lock);
            m_frames.push_back(Clocked::now());
        }, Qt::DirectConnection);
    }
    std::vector<Clocked::time_point> frames() const
    {
        std::lock_guard lock(m_lock);
        return m_frames;
    }
    bool any() const
    {
        std::lock_guard lock(m_lock);
        return !m_frames.empty();
    }

private:
    mutable std::mutex m_lock;
    std::vector<Clocked::time_point> m_frames;
};

double milliseconds(Clocked::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Checklist {
    QTemporaryDir dir;
    SettingsStore settings{dir.filePath(QStringLiteral("settings.json"))};
    AppState state{settings};
    ChecklistCenter center{state, settings};
    ChecklistController controller{center, ChecklistActions{}};
};

Checklist* g_checklist = nullptr;
double g_worstFrame = 0;

struct Flight {
    double firstFrameMs = -1;
    double worstFrameMs = 0;
};

// One tick flight from its launch until its window goes.
Flight fly()
{
    ChecklistController& controller = g_checklist->controller;
    const Clocked::time_point start = Clocked::now();
    controller.startFlight(QRectF(600, 500, 40, 40));
    QQuickWindow* window = controller.flightPanel();
    Flight flight;
    if (!window)
        return flight;
    FrameLog log;
    log.follow(*window);
    if (!runUntil([&] { return log.any(); }))
        return flight;
    flight.firstFrameMs = milliseconds(log.frames().front() - start);
    runUntil([&] { return controller.flightPanel() == nullptr; });
    const std::vector<Clocked::time_point> frames = log.frames();
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i] - frames.front() > std::chrono::duration<double>(FlightTimeline::duration))
            break;
        flight.worstFrameMs = std::max(flight.worstFrameMs, milliseconds(frames[i] - frames[i - 1]));
    }
    return flight;
}

void BM_FlightFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        const Flight flight = fly();
        if (flight.firstFrameMs < 0) {
            state.SkipWithError("the flight window drew no frame");
            return;
        }
        state.SetIterationTime(flight.firstFrameMs / 1e3);
        g_worstFrame = std::max(g_worstFrame, flight.worstFrameMs);
    }
}
BENCHMARK(BM_FlightFirstFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareWindowFirstFrame(benchmark::State& state)
{
    const QRect area = QGuiApplication::primaryScreen()->geometry();
    for (auto _ : state) {
        const Clocked::time_point start = Clocked::now();
        auto window = std::make_unique<QQuickWindow>();
        window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                         | Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput
                         | Qt::WindowDoesNotAcceptFocus);
        window->setColor(Qt::transparent);
        QSurfaceFormat format = window->format();
        format.setAlphaBufferSize(8);
        window->setFormat(format);
        window->setGeometry(area);
        FrameLog log;
        log.follow(*window);
        window->show();
        if (!runUntil([&] { return log.any(); })) {
            state.SkipWithError("the bare window drew no frame");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(log.frames().front() - start).count());
        window.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_BareWindowFirstFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QProcess compositor;
    if (!WindowShape::compositorRunning()) {
        compositor.start(QStringLiteral("xcompmgr"), {});
        if (!compositor.waitForStarted(10000) || !runUntil([] { return WindowShape::compositorRunning(); })) {
            std::fprintf(stderr, "xcompmgr did not start\n");
            return 1;
        }
    }
    Checklist checklist;
    g_checklist = &checklist;
    checklist.center.setOpen(true);
    QQuickWindow* panel = checklist.controller.panel();
    if (!panel || !runUntil([&] { return panel->isExposed() && panel->height() > 48; })) {
        std::fprintf(stderr, "the list window did not show\n");
        return 1;
    }
    // The process's first flight pays once for what every later one reuses (the view's
    // compiled type, the scene graph's shaders, the symbol's glyph); it is shown apart.
    const Flight cold = fly();
    bench::runBenchmarks(argc, argv, 9, [cold](const bench::RatioReporter& report) {
        const double flight = report.median("BM_FlightFirstFrame");
        const double bare = report.median("BM_BareWindowFirstFrame");
        std::printf("\nflight request to first frame: %.1f ms, bare window: %.1f ms, ratio %.2f× (target at most 1.2×)\n",
                    flight * 1e3, bare * 1e3, bare > 0 ? flight / bare : 0.0);
        QFile load(QStringLiteral("/proc/loadavg"));
        load.open(QIODevice::ReadOnly);
        std::printf("worst frame interval over the flights: %.1f ms (target under 20 ms)\n", g_worstFrame);
        std::printf("the process's first flight: first frame %.1f ms, worst frame interval %.1f ms\n",
                    cold.firstFrameMs, cold.worstFrameMs);
        std::printf("%d cores, load %s\n", QThread::idealThreadCount(), load.readLine().trimmed().constData());
    });
    compositor.terminate();
    compositor.waitForFinished(5000);
    return 0;
}
