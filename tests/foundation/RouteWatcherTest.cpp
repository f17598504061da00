#include "foundation/RouteWatcher.h"
#include "support/PrivateNamespace.h"
#include "support/RunTask.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <mutex>

using namespace vorlex;
using vorlex::test::processEventsUntil;

namespace {

// Collects the watcher's reports, which arrive on its own queue.
class Reports {
public:
    std::function<void(PathStatus)> sink()
    {
        return [this](PathStatus status) {
            std::lock_guard lock(m_mutex);
            m_statuses.push_back(status);
        };
    }
    std::vector<PathStatus> statuses() const
    {
        std::lock_guard lock(m_mutex);
        return m_statuses;
    }
    bool waitFor(const std::vector<PathStatus>& expected) const
    {
        return processEventsUntil([&] { return statuses() == expected; });
    }

private:
    mutable std::mutex m_mutex;
    std::vector<PathStatus> m_statuses;
};

bool ip(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("ip"), arguments) == 0;
}

} // namespace

TEST(RouteWatcher, ReadsThisMachinesDefaultRoute)
{
    Reports reports;
    {
        RouteWatcher watcher(reports.sink());
        ASSERT_TRUE(processEventsUntil([&] { return !reports.statuses().empty(); }));
    }
    const auto statuses = reports.statuses();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(statuses[0] == PathStatus::satisfied || statuses[0] == PathStatus::unsatisfied);
}

// Changes the routes of a network namespace of its own and follows each change.
TEST(RouteWatcher, FollowsTheDefaultRouteOfAPrivateNetwork)
{
    if (!test::inPrivateNamespace({QStringLiteral("-rn")}))
        return;

    using enum PathStatus;
    Reports reports;
    RouteWatcher watcher(reports.sink());
    // A fresh namespace has only its loopback link, down, and no routes.
    ASSERT_TRUE(reports.waitFor({unsatisfied}));

    ASSERT_TRUE(ip({"link", "set", "lo", "up"}));
    ASSERT_TRUE(ip({"route", "add", "default", "dev", "lo"}));
    ASSERT_TRUE(reports.waitFor({unsatisfied, satisfied}));

    // Neither of these leads anywhere, so removing the real default must go offline.
    ASSERT_TRUE(ip({"route", "add", "default", "dev", "lo", "table", "100"}));
    ASSERT_TRUE(ip({"route", "add", "unreachable", "default", "metric", "2000"}));
    ASSERT_TRUE(ip({"route", "del", "default", "dev", "lo"}));
    ASSERT_TRUE(reports.waitFor({unsatisfied, satisfied, unsatisfied}));

    ASSERT_TRUE(ip({"-6", "route", "add", "default", "dev", "lo"}));
    ASSERT_TRUE(reports.waitFor({unsatisfied, satisfied, unsatisfied, satisfied}));
    ASSERT_TRUE(ip({"-6", "route", "del", "default", "dev", "lo"}));
    ASSERT_TRUE(reports.waitFor({unsatisfied, satisfied, unsatisfied, satisfied, unsatisfied}));

    // Taking the link down drops its IPv4 routes without a route message; with IPv6 off on
    // the link no IPv6 route goes either, so only the link's own message tells.
    QFile ipv6(QStringLiteral("/proc/sys/net/ipv6/conf/lo/disable_ipv6"));
    ASSERT_TRUE(ipv6.open(QIODevice::WriteOnly) && ipv6.write("1") == 1);
    ipv6.close();
    ASSERT_TRUE(ip({"route", "add", "default", "dev", "lo"}));
    ASSERT_TRUE(reports.waitFor({unsatisfied, satisfied, unsatisfied, satisfied, unsatisfied, satisfied}));
    ASSERT_TRUE(ip({"link", "set", "lo", "down"}));
    EXPECT_TRUE(reports.waitFor({unsatisfied, satisfied, unsatisfied, satisfied, unsatisfied, satisfied, unsatisfied}));
}
