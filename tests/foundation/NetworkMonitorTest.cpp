#include "foundation/Log.h"
#include "foundation/NetworkMonitor.h"
#include "foundation/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <memory>
#include <thread>

using namespace vorlex;

namespace {

const QString kLost = QStringLiteral("Ağ bağlantısı kesildi — çevrimdışı uyarısı açıldı.");
const QString kBack = QStringLiteral("Ağ bağlantısı geri geldi.");

// The text of each line logged since the session began.
QStringList loggedTexts()
{
    flushLog();
    QFile file(Paths::logFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList texts;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype at = line.indexOf("] ");
        if (!line.startsWith("\n") && at > 0)
            texts.append(QString::fromUtf8(line.mid(at + 2)));
    }
    return texts;
}

struct Observed {
    std::vector<bool> changes;
    bool eachOnMainThreadAfterTheChange = true;
};

void observe(NetworkMonitor& monitor, Observed& observed)
{
    QObject::connect(&monitor, &NetworkMonitor::isOfflineChanged, [&monitor, &observed](bool offline) {
        observed.changes.push_back(offline);
        const bool sound = QThread::currentThread() == qApp->thread() && offline == monitor.isOffline();
        observed.eachOnMainThreadAfterTheChange = observed.eachOnMainThreadAfterTheChange && sound;
    });
}

} // namespace

TEST(NetworkMonitor, ChangesOnlyWhenOfflineFlipsAndLogsEachChange)
{
    struct Step {
        PathStatus status;
        bool offline;
    };
    // Online at start-up, lost, lost again, back through an on-demand path, lost, back.
    const std::vector<Step> steps = {
        {PathStatus::satisfied, false},          {PathStatus::unsatisfied, true},
        {PathStatus::unsatisfied, true},         {PathStatus::requiresConnection, false},
        {PathStatus::satisfied, false},          {PathStatus::unsatisfied, true},
        {PathStatus::satisfied, false},
    };
    NetworkMonitor monitor;
    Observed observed;
    observe(monitor, observed);

    for (const Step& step : steps) {
        monitor.reportPath(step.status);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(monitor.isOffline(), step.offline);
    }
    EXPECT_EQ(observed.changes, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(loggedTexts(), (QStringList{kLost, kBack, kLost, kBack}));

    // A report still on its way when its monitor goes is dropped, not delivered to freed memory.
    auto gone = std::make_unique<NetworkMonitor>();
    gone->reportPath(PathStatus::unsatisfied);
    gone.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(loggedTexts(), (QStringList{kLost, kBack, kLost, kBack}));
    EXPECT_EQ(observed.changes.size(), 4u);
}

TEST(NetworkMonitor, ReportsFromAnotherThreadArriveOnTheMainThreadInOrder)
{
    constexpr int kReports = 501;
    NetworkMonitor monitor;
    Observed observed;
    observe(monitor, observed);

    std::thread reporter([&monitor] {
        for (int i = 0; i < kReports; ++i)
            monitor.reportPath(i % 2 ? PathStatus::satisfied : PathStatus::unsatisfied);
    });
    reporter.join();
    QCoreApplication::sendPostedEvents();

    ASSERT_EQ(observed.changes.size(), size_t(kReports));
    for (size_t i = 0; i < observed.changes.size(); ++i)
        ASSERT_EQ(observed.changes[i], i % 2 == 0) << "change " << i;
    EXPECT_TRUE(observed.eachOnMainThreadAfterTheChange);
    EXPECT_TRUE(monitor.isOffline());
}

TEST(NetworkMonitor, SharedInstanceWatchesTheSystemFromTheMainThread)
{
    NetworkMonitor* shared = NetworkMonitor::shared();
    EXPECT_EQ(shared, NetworkMonitor::shared());
    EXPECT_EQ(shared->thread(), qApp->thread());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shared->property("isOffline").toBool(), shared->isOffline());
}
