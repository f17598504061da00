// One screen read of generated accessibility trees of 100, 500 and 2,500 objects (a button every
// tenth), served by the tree fixture on the benchmark's own desktop, beside a bare read of the
// same tree in the same run: the application found through the registry, the toolkit's cache
// taken, then level by level every call of the level sent at once (each object's basics, then
// its content and its box), with no decision in between. Target: a read takes at most 1.3 × the
// bare read on every tree.
#include "support/BenchSupport.h"
#include "agent/perception/AXPerception.h"
#include "platform/accessibility/AtspiBus.h"
#include "platform/accessibility/AtspiReader.h"
#include "support/DesktopFixture.h"
#include "support/DesktopHarness.h"
#include "support/RunTask.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSet>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;
using namespace vorlex;

namespace {

constexpr int kReads = 7;

using vorlex::bench::median;

// The bare read; its number of objects.
QCoro::Task<int> bareRead(QDBusConnection bus, qint64 pid)
{
    AtspiReader reader(bus, 1500ms);
    const std::vector<AccessibleRef> applications = co_await reader.applications();
    std::vector<QCoro::Task<std::optional<qint64>>> owners;
    for (const AccessibleRef& application : applications)
        owners.push_back(reader.processId(application.service));
    std::optional<AccessibleRef> target;
    for (size_t i = 0; i < owners.size(); ++i)
        if (co_await owners[i] == pid)
            target = applications[i];
    if (!target)
        co_return 0;
    co_await reader.loadCache(target->service);
    std::vector<AccessibleRef> level = co_await reader.children(*target);
    QSet<AccessibleRef> seen;
    int objects = 0;
    while (!level.empty()) {
        std::vector<QCoro::Task<std::optional<AtspiNode>>> reads;
        for (const AccessibleRef& ref : level)
            reads.push_back(reader.basics(ref));
        std::vector<AtspiNode> nodes;
        for (auto& read : reads)
            if (auto node = co_await read)
                nodes.push_back(std::move(*node));
        std::vector<QCoro::Task<void>> contents;
        std::vector<QCoro::Task<std::optional<QRect>>> boxes;
        for (AtspiNode& node : nodes) {
            contents.push_back(reader.readContent(node));
            boxes.push_back(reader.extents(node.ref));
        }
        for (auto& content : contents)
            co_await content;
        for (auto& box : boxes)
            co_await box;
        objects += int(nodes.size());
        std::vector<AccessibleRef> next;
        for (const AtspiNode& node : nodes)
            for (const AccessibleRef& child : node.children)
                if (!seen.contains(child)) {
                    seen.insert(child);
                    next.push_back(child);
                }
        level = std::move(next);
    }
    co_return objects;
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
    std::printf("%8s %12s %8s %12s %8s %8s\n", "objects", "read (ms)", "calls", "bare (ms)", "calls", "ratio");
    bool met = true;
    for (int objects : {100, 500, 2500}) {
        const auto fixture = test::DesktopFixture::start(
            test::DesktopFixture::Toolkit::tree,
            {QStringLiteral("--nodes"), QString::number(objects), QStringLiteral("--every"), QStringLiteral("10")});
        if (!fixture || !bus) {
            harness.TearDown();
            return 1;
        }
        std::vector<double> reads, bares;
        quint64 readCalls = 0, bareCalls = 0;
        // Alternating, so both see the same load; the first pair warms the caches of both sides.
        for (int i = 0; i <= kReads; ++i) {
            AXPerception perception;
            quint64 before = AtspiBus::callCount();
            QElapsedTimer timer;
            timer.start();
            const ScreenSnapshot snapshot = test::runTask(perception.snapshot(), 60s);
            const double readMs = double(timer.nsecsElapsed()) / 1e6;
            readCalls = AtspiBus::callCount() - before;
            before = AtspiBus::callCount();
            timer.restart();
            const int read = test::runTask(bareRead(*bus, fixture->pid()), 60s);
            const double bareMs = double(timer.nsecsElapsed()) / 1e6;
            bareCalls = AtspiBus::callCount() - before;
            if (snapshot.elements.empty() || read == 0) {
                harness.TearDown();
                return 1;
            }
            if (i > 0) {
                reads.push_back(readMs);
                bares.push_back(bareMs);
            }
        }
        const double read = median(reads);
        const double bare = median(bares);
        met = met && read <= 1.3 * bare;
        std::printf("%8d %12.1f %8llu %12.1f %8llu %8.2f\n", objects, read, readCalls, bare, bareCalls, read / bare);
    }
    std::printf("target read <= 1.3 x the level-parallel bare read: %s\n", met ? "met" : "missed");
    harness.TearDown();
    return 0;
}
