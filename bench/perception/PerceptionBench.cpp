// One screen read of generated accessibility trees of 100, 500 and 2,500 objects (a button every
// tenth), served by the tree fixture on the benchmark's own desktop, beside a bare round trip on
// the accessibility bus to the same fixture in the same run. Target: a read takes at most
// 1.5 × (its calls × the round trip), since the calls of one object go out together.
#include "agent/perception/AXPerception.h"
#include "platform/accessibility/AtspiBus.h"
#include "platform/accessibility/AtspiReader.h"
#include "support/DesktopFixture.h"
#include "support/DesktopHarness.h"
#include "support/RunTask.h"

#include <QtCore/QElapsedTimer>
#include <QtDBus/QDBusMessage>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;
using namespace vorlex;

namespace {

constexpr int kReads = 7;
constexpr int kRoundTrips = 300;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Microseconds of one GetRole call awaited alone, the median of several batches.
double roundTrip(QDBusConnection bus, const QString& service)
{
    std::vector<double> batches;
    for (int batch = 0; batch < 5; ++batch) {
        QElapsedTimer timer;
        timer.start();
        test::runTask([&]() -> QCoro::Task<void> {
            for (int i = 0; i < kRoundTrips / 5; ++i) {
                const auto reply = co_await AtspiBus::call(
                    bus, QDBusMessage::createMethodCall(service, QStringLiteral("/org/a11y/atspi/accessible/1"),
                                                        QStringLiteral("org.a11y.atspi.Accessible"),
                                                        QStringLiteral("GetRole")),
                    1500ms);
                if (!reply)
                    co_return;
            }
        }());
        batches.push_back(double(timer.nsecsElapsed()) / 1000.0 / (kRoundTrips / 5));
    }
    return median(batches);
}

QString serviceOf(qint64 pid, QDBusConnection bus)
{
    AtspiReader reader(bus, 1500ms);
    for (const AccessibleRef& application : test::runTask(reader.applications()))
        if (test::runTask(reader.processId(application.service)) == pid)
            return application.service;
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    test::DesktopHarness harness;
    harness.SetUp();
    if (!test::DesktopHarness::instance()) {
        std::fprintf(stderr, "the desktop did not start\n");
        return 1;
    }
    const auto bus = test::runTask(AtspiBus::connection(2s));
    std::printf("%8s %12s %8s %14s %16s %8s\n", "objects", "read (ms)", "calls", "round trip (us)",
                "calls x trip (ms)", "ratio");
    bool met = true;
    for (int objects : {100, 500, 2500}) {
        const auto fixture = test::DesktopFixture::start(
            test::DesktopFixture::Toolkit::tree,
            {QStringLiteral("--nodes"), QString::number(objects), QStringLiteral("--every"), QStringLiteral("10")});
        if (!fixture || !bus) {
            harness.TearDown();
            return 1;
        }
        const double trip = roundTrip(*bus, serviceOf(fixture->pid(), *bus));
        std::vector<double> times;
        quint64 calls = 0;
        for (int i = 0; i <= kReads; ++i) {
            AXPerception perception;
            const quint64 before = AtspiBus::callCount();
            QElapsedTimer timer;
            timer.start();
            const ScreenSnapshot snapshot = test::runTask(perception.snapshot(), 60s);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            calls = AtspiBus::callCount() - before;
            // The first read warms the caches of both sides.
            if (i > 0)
                times.push_back(ms);
            if (snapshot.elements.empty()) {
                harness.TearDown();
                return 1;
            }
        }
        const double read = median(times);
        const double bound = double(calls) * trip / 1000.0;
        met = met && read <= 1.5 * bound;
        std::printf("%8d %12.1f %8llu %14.1f %16.1f %8.2f\n", objects, read, calls, trip, bound, read / bound);
    }
    std::printf("target read <= 1.5 x calls x round trip: %s\n", met ? "met" : "missed");
    harness.TearDown();
    return 0;
}
