// The checklist's tick flight under xcompmgr (started here when no compositing manager runs): the
// time from the flight's launch (the list window settled) to the flight window's first frame,
// beside a bare QQuickWindow of the same size and kind made, shown and drawn once (target at most
// 1.2×); and the worst interval between two frames over the flight's 0.78 s (target under 20 ms),
// beside a bare window of the same size that moves a square for as long, which shows what the
// X server and the compositor allow on this machine at the time.
// The variants take turns, round after round, so that a change of the machine's load meets them
// alike; each figure is the median and the 75th percentile over the rounds.
// Run it on an X server: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/checklist/bench_checklist [ROUNDS]
#include "guides/ChecklistCenter.h"
#include "guides/ChecklistController.h"
#include "guides/FlightTimeline.h"

#include "foundation/SettingsStore.h"
#include "platform/x11/WindowShape.h"
#include "state/AppState.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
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

void runFor(std::chrono::milliseconds time)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < time.count())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The times of a window's swapped frames, taken where the render loop swaps them.
class FrameLog {
public:
    explicit FrameLog(QQuickWindow& window)
    {
        m_connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            std::lock_guard lock(m_lock);
            m_frames.push_back(Clocked::now());
        }, Qt::DirectConnection);
    }
    ~FrameLog() { QObject::disconnect(m_connection); }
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
    QMetaObject::Connection m_connection;
};

double milliseconds(Clocked::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The longest interval between two frames within the flight's length from the first.
double worstInterval(const std::vector<Clocked::time_point>& frames)
{
    double worst = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i] - frames.front() > std::chrono::duration<double>(FlightTimeline::duration))
            break;
        worst = std::max(worst, milliseconds(frames[i] - frames[i - 1]));
    }
    return worst;
}

struct Run {
    double firstFrameMs = -1;
    double worstFrameMs = 0;
};

struct Checklist {
    QTemporaryDir dir;
    SettingsStore settings{dir.filePath(QStringLiteral("settings.json"))};
    AppState state{settings};
    ChecklistCenter center{state, settings};
    ChecklistController controller{center, ChecklistActions{}};
};

// One tick flight, asked for as the tour asks for it, from its launch (once the list window has
// settled) until its window goes.
Run fly(ChecklistController& controller)
{
    std::optional<Clocked::time_point> start;
    const QMetaObject::Connection launched = QObject::connect(&controller, &ChecklistController::flightStarted,
                                                              [&] { start = Clocked::now(); });
    controller.requestFlight(QRectF(600, 500, 40, 40));
    Run run;
    const bool flew = runUntil([&] { return controller.flightPanel() != nullptr; });
    QObject::disconnect(launched);
    if (!flew || !start)
        return run;
    const FrameLog log(*controller.flightPanel());
    if (!runUntil([&] { return log.any(); }))
        return run;
    run.firstFrameMs = milliseconds(log.frames().front() - *start);
    runUntil([&] { return controller.flightPanel() == nullptr; });
    run.worstFrameMs = worstInterval(log.frames());
    return run;
}

std::unique_ptr<QQuickWindow> bareWindow()
{
    auto window = std::make_unique<QQuickWindow>();
    window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
                     | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    window->setColor(Qt::transparent);
    QSurfaceFormat format = window->format();
    format.setAlphaBufferSize(8);
    window->setFormat(format);
    window->setGeometry(QGuiApplication::primaryScreen()->geometry());
    return window;
}

// A bare window made, shown and drawn once.
Run bareFirstFrame()
{
    const Clocked::time_point start = Clocked::now();
    std::unique_ptr<QQuickWindow> window = bareWindow();
    const FrameLog log(*window);
    window->show();
    Run run;
    if (runUntil([&] { return log.any(); }))
        run.firstFrameMs = milliseconds(log.frames().front() - start);
    return run;
}

// A bare window of the same size moving a square of the seal's size along a line, a step every
// 16 ms for the flight's length.
Run bareMoving(QQuickWindow& window, QQuickItem& square)
{
    const FrameLog log(window);
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer step;
    step.setTimerType(Qt::PreciseTimer);
    QObject::connect(&step, &QTimer::timeout, &square, [&] {
        const qreal p = std::min(1.0, double(elapsed.elapsed()) / 1000.0 / FlightTimeline::duration);
        square.setPosition(QPointF(600 + 1000 * p, 500 + 200 * p));
        square.setOpacity(1 - p);
    });
    step.start(16);
    runFor(std::chrono::milliseconds(int(FlightTimeline::duration * 1000) + 200));
    step.stop();
    Run run;
    run.worstFrameMs = worstInterval(log.frames());
    return run;
}

struct Figures {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    double at(double quantile) const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[size_t(quantile * double(sorted.size() - 1) + 0.5)];
    }
    double median() const { return at(0.5); }
    double p75() const { return at(0.75); }
    double worst() const { return at(1); }
};

QByteArray load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("unknown");
    return file.readLine().trimmed();
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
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
    const QByteArray loadBefore = load();
    Checklist checklist;
    checklist.center.setOpen(true);
    QQuickWindow* panel = checklist.controller.panel();
    if (!panel || !runUntil([&] { return panel->isExposed() && panel->height() > 48; })) {
        std::fprintf(stderr, "the list window did not show\n");
        return 1;
    }
    runFor(std::chrono::milliseconds(500));

    // The process's first flight pays once for what every later one reuses; it is shown apart.
    const Run cold = fly(checklist.controller);
    QQmlEngine engine;
    QQmlComponent squareType(&engine);
    squareType.setData("import QtQuick\nRectangle { width: 60; height: 60; radius: 30; color: \"#f0b400\" }\n", QUrl());
    std::unique_ptr<QQuickItem> square(qobject_cast<QQuickItem*>(squareType.create()));
    if (!square) {
        std::fprintf(stderr, "the bare square did not load\n");
        return 1;
    }

    Figures flightFirst, bareFirst, flightWorst, bareWorst;
    const auto moving = [&] {
        std::unique_ptr<QQuickWindow> window = bareWindow();
        square->setParentItem(window->contentItem());
        const FrameLog log(*window);
        window->show();
        if (!runUntil([&] { return log.any(); }))
            return;
        bareWorst.add(bareMoving(*window, *square).worstFrameMs);
        square->setParentItem(nullptr);
    };
    for (int round = 0; round < rounds; ++round) {
        const auto flight = [&] {
            const Run run = fly(checklist.controller);
            if (run.firstFrameMs >= 0) {
                flightFirst.add(run.firstFrameMs);
                flightWorst.add(run.worstFrameMs);
            }
        };
        const auto bare = [&] {
            const Run run = bareFirstFrame();
            if (run.firstFrameMs >= 0)
                bareFirst.add(run.firstFrameMs);
            runFor(std::chrono::milliseconds(100));
        };
        if (round % 2) {
            flight();
            bare();
            moving();
        } else {
            moving();
            bare();
            flight();
        }
        runFor(std::chrono::milliseconds(100));
    }
    if (flightFirst.values.empty() || bareFirst.values.empty()) {
        std::fprintf(stderr, "no frame was drawn\n");
        return 1;
    }
    std::printf("%d rounds, medians / 75th percentiles\n", rounds);
    std::printf("flight launch to first frame: %.1f / %.1f ms, bare window: %.1f / %.1f ms, ratio %.2f× / %.2f× "
                "(target at most 1.2×)\n",
                flightFirst.median(), flightFirst.p75(), bareFirst.median(), bareFirst.p75(),
                flightFirst.median() / bareFirst.median(), flightFirst.p75() / bareFirst.p75());
    std::printf("worst frame interval in a flight: %.1f / %.1f ms, the worst of all %.1f ms (target under 20 ms)\n",
                flightWorst.median(), flightWorst.p75(), flightWorst.worst());
    std::printf("worst frame interval of the bare window moving a square: %.1f / %.1f ms, the worst of all %.1f ms\n",
                bareWorst.median(), bareWorst.p75(), bareWorst.worst());
    std::printf("the process's first flight: first frame %.1f ms, worst frame interval %.1f ms\n", cold.firstFrameMs,
                cold.worstFrameMs);
    std::printf("%d cores, load before %s, after %s\n", QThread::idealThreadCount(), loadBefore.constData(),
                load().constData());
    compositor.terminate();
    compositor.waitForFinished(5000);
    return 0;
}
