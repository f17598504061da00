// The time from exec to the program's first mapped window and the resident memory after 10 s of
// idling, beside a bare Qt Quick window started the same way in the same run: same environment,
// same display, one process at a time, the two taking turns round by round (the order swapped
// each round) so that a change in the machine's load meets both alike; medians of the rounds,
// with the machine's load printed. The bare window is as large as the island's first window, which
// the uncounted first start measures: pixels cost the renderer time and memory, so a smaller
// window would be no fair anchor. Targets: at most 1.6× its start time and 1.6× its memory.
// Needs a display: run it under xvfb-run or in a desktop session.
#include "support/BenchSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSize>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <xcb/xcb.h>

#include <array>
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

// The size of the island's window, given to the bare window; zero until the first start.
QSize g_size;

// Whether a window of the process has been mapped since the last call; the first one's size
// goes into size.
bool mapped(qint64 pid, QSize* size = nullptr)
{
    bool found = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(g_x)) {
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && !found) {
            const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            found = windowPid(window) == pid;
            if (found && size) {
                xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(g_x, xcb_get_geometry(g_x, window), nullptr);
                if (geometry)
                    *size = QSize(geometry->width, geometry->height);
                std::free(geometry);
            }
        }
        std::free(event);
    }
    return found;
}

// Starts the program and returns once its first window is mapped, with the seconds that took;
// nothing when no window came.
std::optional<double> start(int program, QProcess& process, QSize* size = nullptr)
{
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    mapped(0);
    QElapsedTimer clock;
    clock.start();
    if (isVorlex(program))
        process.start(QString::fromUtf8(VORLEX_EXECUTABLE), QStringList());
    else
        process.start(QString::fromUtf8(BARE_QUICK_WINDOW),
                      {QString::number(g_size.width()), QString::number(g_size.height())});
    if (!process.waitForStarted())
        return std::nullopt;
    while (!mapped(process.processId(), size)) {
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

// Seconds to the first mapped window; nothing when no window came.
std::optional<double> timeStart(int program)
{
    QProcess process;
    const std::optional<double> seconds = start(program, process);
    stop(process);
    return seconds;
}

// Resident KiB after idling; nothing when no window came.
std::optional<qint64> idleMemory(int program)
{
    QProcess process;
    if (!start(program, process)) {
        stop(process);
        return std::nullopt;
    }
    QThread::sleep(static_cast<unsigned long>(kIdle.count()));
    const qint64 kib = residentKiB(process.processId());
    stop(process);
    return kib;
}

// Each program once a round for that many rounds, the order swapped each round, with what
// measure gave; empty when a program mapped no window.
template <typename Measure>
std::array<std::vector<double>, 2> interleaved(int rounds, Measure measure)
{
    std::array<std::vector<double>, 2> values;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const int program = round % 2 == 0 ? k : 1 - k;
            const auto value = measure(program);
            if (!value)
                return {};
            values[size_t(program)].push_back(double(*value));
        }
    }
    return values;
}

double medianRatio(const std::array<std::vector<double>, 2>& values)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < values[0].size(); ++i)
        ratios.push_back(values[0][i] / values[1][i]);
    return vorlex::bench::percentile(ratios, 0.5);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !connectDisplay()) {
        std::fputs("bench_startup needs a display: run it under xvfb-run.\n", stderr);
        return 1;
    }
    QTemporaryDir home;
    g_home = &home;
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    std::printf("load at the start: %s\n", qPrintable(vorlex::bench::loadAverage()));
    // The first start makes the home's settings and stores; the counted ones start in it as a
    // user's every later start does; it measures the island's window for the bare one.
    {
        QProcess first;
        const std::optional<double> seconds = start(0, first, &g_size);
        stop(first);
        if (!seconds || g_size.isEmpty()) {
            std::fputs("Vorlex mapped no window\n", stderr);
            return 1;
        }
    }
    std::printf("the bare window is as large as the island's: %dx%d\n", g_size.width(), g_size.height());
    constexpr int kStartRounds = 9;
    constexpr int kMemoryRounds = 3;
    const auto starts = interleaved(kStartRounds, timeStart);
    std::printf("load after the starts: %s\n", qPrintable(vorlex::bench::loadAverage()));
    const auto memory = interleaved(kMemoryRounds, idleMemory);
    std::printf("load after the idle rounds: %s\n", qPrintable(vorlex::bench::loadAverage()));
    if (starts[0].empty() || memory[0].empty()) {
        std::fputs("a program mapped no window\n", stderr);
        return 1;
    }
    const auto median = [](const std::vector<double>& v) { return vorlex::bench::percentile(v, 0.5); };
    std::printf("first mapped window, median of %d interleaved rounds: Vorlex %.0f ms, bare Qt Quick window %.0f ms: "
                "%.2fx, of the rounds' ratios %.2fx (target at most 1.6x)\n",
                kStartRounds, median(starts[0]) * 1e3, median(starts[1]) * 1e3, median(starts[0]) / median(starts[1]),
                medianRatio(starts));
    std::printf("resident after %lld s idle, median of %d interleaved rounds: Vorlex %.1f MiB, bare Qt Quick window "
                "%.1f MiB: %.2fx, of the rounds' ratios %.2fx (target at most 1.6x)\n",
                static_cast<long long>(kIdle.count()), kMemoryRounds, median(memory[0]) / 1024.0,
                median(memory[1]) / 1024.0, median(memory[0]) / median(memory[1]), medianRatio(memory));
    return 0;
}
