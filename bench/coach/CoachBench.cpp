// One look of the settings coach at served trees of 200, 2,000 and 10,000 objects (a button every
// tenth, and no step to find, so every finder walks the whole tree), beside as many bare round
// trips to the same application, one after the other, in the same run (each the read of an
// object's identifier, the look's most common call); and the main thread's longest stall during
// the looks. Targets: a look takes at most 1.2 × the bare round trips, and
// the main thread never stalls 5 ms.
#include "guides/SettingsCoach.h"
#include "platform/accessibility/AtspiBus.h"
#include "platform/accessibility/AtspiReader.h"
#include "support/DesktopFixture.h"
#include "support/DesktopHarness.h"
#include "support/RunTask.h"
#include "support/StallSampler.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace std::chrono_literals;
using namespace vorlex;

namespace {

constexpr int kRounds = 7;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// count reads of an object's identifier, the call the look makes most, over the served objects
// in turn, each awaited before the next is sent.
QCoro::Task<void> bareRoundTrips(QDBusConnection bus, QString service, quint64 count, int objects)
{
    for (quint64 i = 0; i < count; ++i) {
        QDBusMessage msg = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/a11y/atspi/accessible/%1").arg(i % quint64(objects) + 1),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        msg << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("AccessibleId");
        co_await AtspiBus::call(bus, msg, 1500ms, CancelToken());
    }
}

// The fixture's name on the accessibility bus.
QCoro::Task<QString> serviceOf(QDBusConnection bus, qint64 pid)
{
    AtspiReader reader(bus, 1500ms);
    for (const AccessibleRef& application : co_await reader.applications())
        if (co_await reader.processId(application.service) == pid)
            co_return application.service;
    co_return QString();
}

// The main loop's stalls during a look: a 1 ms timer beats a StallSampler, whose gaps less the
// period are the stalls, in wall time and in the main thread's own CPU time. On a loaded
// machine the first also counts the moments the thread was not scheduled at all, the second only
// what the thread itself was doing; the sampler's stacks show what ran.
class StallMeter : public QObject {
public:
    explicit StallMeter(bool sample) : m_sampler(std::chrono::microseconds(3000)), m_sample(sample)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { m_sampler.beat(); });
    }
    void start()
    {
        m_sampler.start(m_sample);
        m_sampler.beat();
        m_timer.start();
    }
    // The worst gap, wall and CPU, in ms.
    std::pair<double, double> stop()
    {
        m_sampler.beat();
        m_timer.stop();
        m_sampler.stop();
        double wall = 0, cpu = 0;
        for (const bench::StallSampler::Stall& stall : m_sampler.stalls(0)) {
            wall = std::max(wall, double(stall.endNs - stall.beginNs) / 1e6 - 1);
            cpu = std::max(cpu, double(stall.cpuNs) / 1e6);
        }
        return {wall, cpu};
    }
    const bench::StallSampler& sampler() const { return m_sampler; }

private:
    bench::StallSampler m_sampler;
    bool m_sample;
    QTimer m_timer;
};

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    test::DesktopHarness harness;
    harness.SetUp();
    if (!test::DesktopHarness::instance()) {
        std::fprintf(stderr, "the desktop did not start\n");
        return 1;
    }
    const auto bus = test::runTask(AtspiBus::connection(2s));
    std::printf("%8s %10s %8s %10s %8s %s\n", "objects", "look (ms)", "calls", "bare (ms)", "ratio",
                "worst stall, wall / main thread CPU (ms)");
    bool met = true;
    // Sizes may be named on the command line, for a profile of one.
    // With --stacks, each stall of 5 ms or more is printed with what the main thread ran in it.
    std::vector<int> sizes;
    bool stacks = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stacks") == 0)
            stacks = true;
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {200, 2000, 10000};
    for (int objects : sizes) {
        const auto fixture = test::DesktopFixture::start(
            test::DesktopFixture::Toolkit::tree, {QStringLiteral("--nodes"), QString::number(objects),
                                                  QStringLiteral("--every"), QStringLiteral("10"),
                                                  QStringLiteral("--pane"), QStringLiteral("none")});
        if (!fixture || !bus) {
            harness.TearDown();
            return 1;
        }
        SettingsCoach coach(QStringList{fixture->bundleID()});
        std::vector<double> looks, bares;
        quint64 calls = 0;
        double stall = 0, stallCPU = 0;
        QString service;
        StallMeter meter(stacks);
        // Alternating, so both see the same load; the first pair warms both sides.
        for (int i = 0; i <= kRounds; ++i) {
            const quint64 before = AtspiBus::callCount();
            const int64_t began = bench::StallSampler::wallNs();
            meter.start();
            QElapsedTimer timer;
            timer.start();
            const SettingsCoach::Evaluation look = test::runTask(
                coach.evaluate(std::nullopt, SettingsCoach::Stage::none, SettingsCoach::Stage::none), 120s);
            const double lookMs = double(timer.nsecsElapsed()) / 1e6;
            const auto [lookStall, lookStallCPU] = meter.stop();
            if (stacks && i > 0)
                meter.sampler().print(5, began);
            calls = AtspiBus::callCount() - before;
            if (look.settingsGone || look.step) {
                std::fprintf(stderr, "the look did not walk the served tree: %s\n",
                             look.settingsGone ? "it found no settings application (a read timed out?)" : "it found a step");
                harness.TearDown();
                return 1;
            }
            if (service.isEmpty())
                service = test::runTask(serviceOf(*bus, fixture->pid()), 10s);
            timer.restart();
            test::runTask(bareRoundTrips(*bus, service, calls, objects), 120s);
            const double bareMs = double(timer.nsecsElapsed()) / 1e6;
            if (i > 0) {
                looks.push_back(lookMs);
                bares.push_back(bareMs);
                stall = std::max(stall, lookStall);
                stallCPU = std::max(stallCPU, lookStallCPU);
            }
        }
        const double look = median(looks);
        const double bare = median(bares);
        met = met && look <= 1.2 * bare && stallCPU < 5;
        std::printf("%8d %10.1f %8llu %10.1f %8.2f %8.2f / %.2f\n", objects, look, calls, bare, look / bare, stall,
                    stallCPU);
    }
    std::printf("targets (a look <= 1.2 x the bare round trips, the main thread busy under 5 ms at a time): %s\n",
                met ? "met" : "missed");
    harness.TearDown();
    return 0;
}
