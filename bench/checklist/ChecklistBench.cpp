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

#include <QtCore/QDir>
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

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace vorlex;
using Clocked = std::chrono::steady_clock;

namespace {

// The loop sleeps between events: processEvents with a time limit would not wait for them and
// would spin a core, which the flight would then compete with.
template <typename Pred>
bool runUntil(Pred pred, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    QTimer look;
    look.start(5);
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runFor(std::chrono::milliseconds time)
{
    QElapsedTimer timer;
    timer.start();
    runUntil([&] { return timer.elapsed() >= time.count(); }, int(time.count()) + 1000);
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

// What the user sees: the compositing manager's paints of the screen, as X damage of the root
// window seen on a connection of its own, from a thread of its own. The rectangles of one paint
// come together, with one server time (in ms); an update is a run of rectangles no more than
// 1 ms apart on the server's clock, timed by the server and, finer, by when it came.
class ScreenUpdates {
public:
    struct Update {
        Clocked::time_point received;
        uint32_t serverMs = 0;
    };

    ScreenUpdates()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_connection, &xcb_damage_id);
        if (!damage || !damage->present)
            return;
        std::free(xcb_damage_query_version_reply(m_connection, xcb_damage_query_version(m_connection, 1, 1), nullptr));
        m_damageEvent = uint8_t(damage->first_event + XCB_DAMAGE_NOTIFY);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_damage_create(m_connection, xcb_generate_id(m_connection), root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(m_connection);
        m_running = true;
        m_thread = std::thread([this] { watch(); });
    }
    ~ScreenUpdates()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        xcb_disconnect(m_connection);
    }
    bool valid() const { return m_thread.joinable(); }
    // The updates that came from since on.
    std::vector<Update> since(Clocked::time_point since) const
    {
        std::lock_guard lock(m_lock);
        std::vector<Update> found;
        for (const Update& update : m_updates)
            if (update.received >= since)
                found.push_back(update);
        return found;
    }

private:
    void watch()
    {
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (m_running) {
            poll(&fd, 1, 20);
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == m_damageEvent) {
                    const uint32_t at = reinterpret_cast<xcb_damage_notify_event_t*>(event)->timestamp;
                    std::lock_guard lock(m_lock);
                    if (m_updates.empty() || at - m_lastRectangle > 1)
                        m_updates.push_back({Clocked::now(), at});
                    m_lastRectangle = at;
                }
                std::free(event);
            }
            if (xcb_connection_has_error(m_connection))
                return;
        }
    }

    xcb_connection_t* m_connection = nullptr;
    uint8_t m_damageEvent = 0;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<Update> m_updates;
    uint32_t m_lastRectangle = 0;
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

// CPU time in ms of the processes that draw what the screen shows: the X server, the compositing
// manager and this process, from /proc.
struct Cpu {
    static inline qint64 server = 0;
    static inline qint64 compositor = 0;

    static double of(qint64 pid)
    {
        QFile file(pid ? QStringLiteral("/proc/%1/stat").arg(pid) : QStringLiteral("/proc/self/stat"));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray stat = file.readAll();
        // utime and stime: the 12th and 13th fields after the command's closing parenthesis.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }
    struct Times {
        double server = 0, compositor = 0, self = 0;
        Times operator-(const Times& o) const { return {server - o.server, compositor - o.compositor, self - o.self}; }
    };
    static Times drawing() { return {of(server), of(compositor), of(0)}; }
    // The X server of DISPLAY: the Xvfb or Xorg process whose command line names it.
    static qint64 findServer()
    {
        const QByteArray display = qgetenv("DISPLAY");
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> args = file.readAll().split('\0');
            if (!args.isEmpty() && (args[0].endsWith("Xvfb") || args[0].endsWith("Xorg")) && args.contains(display))
                return entry.toLongLong();
        }
        return 0;
    }
};

struct Run {
    double firstFrameMs = -1;
    double worstFrameMs = 0;
    // The screen's updates over the same time: the worst interval on the server's clock and by
    // when they came, and how many.
    double seenWorstMs = 0;
    double seenWorstReceivedMs = 0;
    int seenUpdates = 0;
    // The CPU time that the X server, the compositing manager and this process spent meanwhile.
    Cpu::Times cpu;
};

// The screen updates over the flight's length from the first at or after from.
void addSeen(Run& run, const ScreenUpdates& screen, Clocked::time_point from)
{
    const std::vector<ScreenUpdates::Update> updates = screen.since(from);
    const auto length = std::chrono::duration<double>(FlightTimeline::duration);
    for (size_t i = 0; i < updates.size(); ++i) {
        if (updates[i].received - updates.front().received > length)
            break;
        ++run.seenUpdates;
        if (i == 0)
            continue;
        run.seenWorstMs = std::max(run.seenWorstMs, double(updates[i].serverMs - updates[i - 1].serverMs));
        run.seenWorstReceivedMs
            = std::max(run.seenWorstReceivedMs, milliseconds(updates[i].received - updates[i - 1].received));
    }
}

struct Checklist {
    QTemporaryDir dir;
    SettingsStore settings{dir.filePath(QStringLiteral("settings.json"))};
    AppState state{settings};
    ChecklistCenter center{state, settings};
    ChecklistController controller{center, ChecklistActions{}};
};

// One tick flight, asked for as the tour asks for it, from its launch (once the list window has
// settled) until its window goes.
Run fly(ChecklistController& controller, const ScreenUpdates& screen)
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
    const FrameLog log(*controller.flightSurface());
    const Cpu::Times cpuBefore = Cpu::drawing();
    if (!runUntil([&] { return log.any(); }))
        return run;
    run.firstFrameMs = milliseconds(log.frames().front() - *start);
    runUntil([&] { return controller.flightPanel() == nullptr; });
    run.cpu = Cpu::drawing() - cpuBefore;
    run.worstFrameMs = worstInterval(log.frames());
    addSeen(run, screen, log.frames().front());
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
Run bareMoving(QQuickWindow& window, QQuickItem& square, const ScreenUpdates& screen)
{
    const FrameLog log(window);
    const Clocked::time_point start = Clocked::now();
    const Cpu::Times cpuBefore = Cpu::drawing();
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
    run.cpu = Cpu::drawing() - cpuBefore;
    run.worstFrameMs = worstInterval(log.frames());
    addSeen(run, screen, start);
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
    const ScreenUpdates screen;
    if (!screen.valid()) {
        std::fprintf(stderr, "the X server reports no damage\n");
        return 1;
    }
    Cpu::server = Cpu::findServer();
    Cpu::compositor = compositor.processId() ? compositor.processId() : 0;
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
    const Run cold = fly(checklist.controller, screen);
    QQmlEngine engine;
    QQmlComponent squareType(&engine);
    squareType.setData("import QtQuick\nRectangle { width: 60; height: 60; radius: 30; color: \"#f0b400\" }\n", QUrl());
    std::unique_ptr<QQuickItem> square(qobject_cast<QQuickItem*>(squareType.create()));
    if (!square) {
        std::fprintf(stderr, "the bare square did not load\n");
        return 1;
    }

    Figures flightFirst, bareFirst, flightWorst, bareWorst, flightSeen, flightSeenReceived, flightUpdates, bareSeen,
        bareSeenReceived, bareUpdates, flightCpu[3], bareCpu[3];
    const auto moving = [&] {
        std::unique_ptr<QQuickWindow> window = bareWindow();
        square->setParentItem(window->contentItem());
        const FrameLog log(*window);
        window->show();
        if (!runUntil([&] { return log.any(); }))
            return;
        const Run run = bareMoving(*window, *square, screen);
        bareWorst.add(run.worstFrameMs);
        bareSeen.add(run.seenWorstMs);
        bareSeenReceived.add(run.seenWorstReceivedMs);
        bareUpdates.add(run.seenUpdates);
        bareCpu[0].add(run.cpu.server);
        bareCpu[1].add(run.cpu.compositor);
        bareCpu[2].add(run.cpu.self);
        square->setParentItem(nullptr);
    };
    for (int round = 0; round < rounds; ++round) {
        const auto flight = [&] {
            const Run run = fly(checklist.controller, screen);
            if (run.firstFrameMs >= 0) {
                flightFirst.add(run.firstFrameMs);
                flightWorst.add(run.worstFrameMs);
                flightSeen.add(run.seenWorstMs);
                flightSeenReceived.add(run.seenWorstReceivedMs);
                flightUpdates.add(run.seenUpdates);
                flightCpu[0].add(run.cpu.server);
                flightCpu[1].add(run.cpu.compositor);
                flightCpu[2].add(run.cpu.self);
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
    const auto intervals = [](const char* what, const Figures& seen, const Figures& received, const Figures& updates,
                              const Figures& swapped, const Figures* cpu) {
        std::printf("%s: worst interval between screen updates %.0f / %.0f ms (server clock), %.1f / %.1f ms (as "
                    "they came), the worst of all %.0f ms; %.0f updates; worst between swapped frames %.1f / %.1f ms; "
                    "CPU of the X server %.0f ms, the compositor %.0f ms, this process %.0f ms\n",
                    what, seen.median(), seen.p75(), received.median(), received.p75(), seen.worst(),
                    updates.median(), swapped.median(), swapped.p75(), cpu[0].median(), cpu[1].median(), cpu[2].median());
    };
    intervals("a flight (target under 20 ms)", flightSeen, flightSeenReceived, flightUpdates, flightWorst, flightCpu);
    intervals("the bare full-screen window moving a square", bareSeen, bareSeenReceived, bareUpdates, bareWorst,
              bareCpu);
    std::printf("the process's first flight: first frame %.1f ms, worst interval between screen updates %.0f ms\n",
                cold.firstFrameMs, cold.seenWorstMs);
    std::printf("%d cores, load before %s, after %s\n", QThread::idealThreadCount(), loadBefore.constData(),
                load().constData());
    compositor.terminate();
    compositor.waitForFinished(5000);
    return 0;
}
