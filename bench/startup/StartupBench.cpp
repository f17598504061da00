// The time from exec to the program's first mapped window and the resident memory after 10 s of
// idling, beside a bare Qt Quick window started the same way in the same run: same environment,
// same display, one process at a time. Targets: at most 1.6× its start time and 1.6× its
// memory. Needs a display: run it under xvfb-run or in a desktop session.
#include "support/RatioReporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using namespace std::chrono_literals;

constexpr auto kIdle = 10s;
constexpr auto kLimit = 60s;

QTemporaryDir* g_home = nullptr;

// A home of its own for each program, with a runtime folder for the single instance.
QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = g_home->path();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    return env;
}

bool isVorlex(int program) { return program == 0; }

// The display's top-level windows as they are mapped (no window manager reparents them under
// xvfb-run).
xcb_connection_t* g_x = nullptr;
xcb_atom_t g_pidAtom = XCB_NONE;

bool connectDisplay()
{
    g_x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(g_x))
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(g_x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(g_x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(g_x, xcb_intern_atom(g_x, 0, 11, "_NET_WM_PID"), nullptr);
    g_pidAtom = atom ? atom->atom : XCB_NONE;
    std::free(atom);
    xcb_flush(g_x);
    return g_pidAtom != XCB_NONE;
}

qint64 windowPid(xcb_window_t window)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        g_x, xcb_get_property(g_x, 0, window, g_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    qint64 pid = 0;
    if (reply && xcb_get_property_value_length(reply) == 4)
        pid = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return pid;
}

// Whether a window of the process has been mapped since the last call.
bool mapped(qint64 pid)
{
    bool found = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(g_x)) {
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && !found)
            found = windowPid(reinterpret_cast<xcb_map_notify_event_t*>(event)->window) == pid;
        std::free(event);
    }
    return found;
}

// Starts the program and returns once its first window is mapped, with the seconds that took;
// nothing when no window came.
std::optional<double> start(int program, QProcess& process)
{
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    mapped(0);
    QElapsedTimer clock;
    clock.start();
    process.start(QString::fromUtf8(isVorlex(program) ? VORLEX_EXECUTABLE : BARE_QUICK_WINDOW), QStringList());
    if (!process.waitForStarted())
        return std::nullopt;
    while (!mapped(process.processId())) {
        if (process.state() == QProcess::NotRunning || clock.elapsed() > std::chrono::milliseconds(kLimit).count())
            return std::nullopt;
        QThread::usleep(200);
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

void measureStart(benchmark::State& bench, int program)
{
    for (auto _ : bench) {
        QProcess process;
        const std::optional<double> seconds = start(program, process);
        stop(process);
        if (!seconds) {
            bench.SkipWithError("the program mapped no window");
            return;
        }
        bench.SetIterationTime(*seconds);
    }
}
void BM_StartVorlex(benchmark::State& bench) { measureStart(bench, 0); }
void BM_StartBareQuickWindow(benchmark::State& bench) { measureStart(bench, 1); }
BENCHMARK(BM_StartVorlex)->UseManualTime()->Iterations(1)->Repetitions(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartBareQuickWindow)->UseManualTime()->Iterations(1)->Repetitions(9)->Unit(benchmark::kMillisecond);

qint64 g_rss[2] = {0, 0};

void measureIdleMemory(benchmark::State& bench, int program)
{
    for (auto _ : bench) {
        QProcess process;
        if (!start(program, process)) {
            bench.SkipWithError("the program mapped no window");
            stop(process);
            return;
        }
        QThread::sleep(static_cast<unsigned long>(kIdle.count()));
        g_rss[program] = residentKiB(process.processId());
        stop(process);
    }
    bench.counters["RSS_MiB"] = double(g_rss[program]) / 1024.0;
}
void BM_IdleMemoryVorlex(benchmark::State& bench) { measureIdleMemory(bench, 0); }
void BM_IdleMemoryBareQuickWindow(benchmark::State& bench) { measureIdleMemory(bench, 1); }
BENCHMARK(BM_IdleMemoryVorlex)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleMemoryBareQuickWindow)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !connectDisplay()) {
        std::fputs("bench_startup needs a display: run it under xvfb-run.\n", stderr);
        return 1;
    }
    QTemporaryDir home;
    g_home = &home;
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    benchmark::Initialize(&argc, argv);
    vorlex::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double vorlexStart = reporter.median("BM_StartVorlex");
    const double bareStart = reporter.median("BM_StartBareQuickWindow");
    std::printf("\nfirst mapped window, median of 9: Vorlex %.0f ms, bare Qt Quick window %.0f ms: %.2fx (target at most 1.6x)\n",
                vorlexStart * 1e3, bareStart * 1e3, bareStart > 0 ? vorlexStart / bareStart : 0.0);
    std::printf("resident after %lld s idle: Vorlex %.1f MiB, bare Qt Quick window %.1f MiB: %.2fx (target at most 1.6x)\n",
                static_cast<long long>(kIdle.count()), double(g_rss[0]) / 1024.0, double(g_rss[1]) / 1024.0,
                g_rss[1] > 0 ? double(g_rss[0]) / double(g_rss[1]) : 0.0);
    benchmark::Shutdown();
    return 0;
}
