// The action executor on the benchmark's own desktop, against the Qt fixture: a click at a
// point, a paste and 1,000 typed characters, each as its time beyond the fixed waits it made
// (every timer of the clock that fired), and a capture of the 1920×1080 display beside the same
// work done bare: an MIT-SHM grab of the display, a smooth scale to the model's 1568×882 and a
// JPEG encode, in the same run. Target: the capture takes at most 1.3× the bare work.
#include "support/BenchSupport.h"
#include "agent/actions/ActionExecutor.h"
#include "agent/perception/AXPerception.h"
#include "foundation/Clock.h"
#include "platform/screen/ScreenGrabber.h"
#include "platform/windows/DisplayList.h"
#include "support/DesktopFixture.h"
#include "support/DesktopHarness.h"
#include "support/RunTask.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;
using namespace vorlex;

namespace {

constexpr int kRuns = 5;

// The real clock, adding up the delays of the timers that fired: the waits an operation made.
class CountingClock : public Clock {
public:
    explicit CountingClock(Clock& real) : m_real(real) {}
    QDateTime now() const override { return m_real.now(); }
    Duration monotonic() const override { return m_real.monotonic(); }
    std::unique_ptr<ClockTimer> schedule(Duration delay, std::function<void()> fn) override
    {
        return m_real.schedule(delay, [this, delay, fn = std::move(fn)] {
            m_waited += delay.count();
            fn();
        });
    }
    long long waited() const { return m_waited; }

private:
    Clock& m_real;
    std::atomic<long long> m_waited{0};
};

using vorlex::bench::median;

struct Timing {
    double total = 0;
    double waits = 0;
};

template <typename Make>
Timing measure(CountingClock& clock, test::DesktopFixture& fixture, Make make)
{
    std::vector<double> totals, waits;
    for (int run = 0; run < kRuns; ++run) {
        fixture.call(QStringLiteral("Reset"));
        fixture.waitForReport(QStringLiteral("focus"), QStringLiteral("name"));
        const long long before = clock.waited();
        QElapsedTimer timer;
        timer.start();
        test::runTask(make(), 60s);
        totals.push_back(double(timer.nsecsElapsed()) / 1e6);
        waits.push_back(double(clock.waited() - before));
    }
    return {median(totals), median(waits)};
}

} // namespace

int main(int argc, char** argv)
{
    test::DesktopHarness::startServerBeforeApplication();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    test::DesktopHarness harness;
    harness.SetUp();
    if (!test::DesktopHarness::instance()) {
        std::fprintf(stderr, "the desktop did not start\n");
        return 1;
    }
    auto fixture = test::DesktopFixture::start(test::DesktopFixture::Toolkit::qt);
    if (!fixture) {
        std::fprintf(stderr, "the fixture did not start\n");
        return 1;
    }
    CountingClock clock(Clock::shared());
    Clock::setShared(&clock);
    {
        AXPerception perception;
        ActionExecutor executor(perception);
        const ScreenSnapshot snapshot = test::runTask(perception.snapshot());
        QPointF save;
        for (const UIElementInfo& info : snapshot.elements)
            if (info.label == QStringLiteral("Save") && info.frame)
                save = info.frame->center();

        std::printf("%-22s %10s %14s %12s\n", "action", "total (ms)", "fixed waits", "beyond (ms)");
        const auto row = [](const char* name, Timing t) {
            std::printf("%-22s %10.1f %14.1f %12.1f\n", name, t.total, t.waits, t.total - t.waits);
        };
        row("click at a point", measure(clock, *fixture, [&] { return executor.clickAt(save.x(), save.y(), false, 1); }));
        row("paste 40 characters", measure(clock, *fixture, [&] {
                return executor.typeText(QStringLiteral("The quick brown fox jumps over the dog."), false, false);
            }));
        QString thousand;
        while (thousand.size() < 1000)
            thousand += QStringLiteral("typed wörds ✓ ");
        thousand.truncate(1000);
        row("type 1,000 characters",
            measure(clock, *fixture, [&] { return executor.typeText(thousand, false, true); }));
        // Let the clipboard restore of the pastes run before the capture.
        test::processEventsUntil([&] { return !executor.clipboardRestorePending(); }, 10s);

        const QRect display = DisplayList::displays().front().frame;
        std::vector<double> ours, bare;
        for (int run = 0; run < kRuns * 2; ++run) {
            QElapsedTimer timer;
            timer.start();
            const auto shot = test::runTask(executor.captureScreen(std::nullopt, std::nullopt, 1568, 0.65), 30s);
            ours.push_back(double(timer.nsecsElapsed()) / 1e6);
            timer.restart();
            const auto image = ScreenGrabber::shared()->grab(display);
            const QImage scaled = image->scaled(QSize(1568, 882), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const QByteArray jpeg = ActionExecutor::jpegData(scaled, 0.65);
            bare.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (shot.data.isEmpty() || jpeg.isEmpty())
                return 1;
        }
        const double capture = median(ours);
        const double baseline = median(bare);
        std::printf("\ncapture 1920x1080 -> 1568x882: %.1f ms; bare SHM grab, scale to 1568x882 and JPEG: %.1f ms; "
                    "ratio %.2f (target <= 1.3)\n",
                    capture, baseline, capture / baseline);
    }
    Clock::setShared(nullptr);
    fixture.reset();
    harness.TearDown();
    return 0;
}
