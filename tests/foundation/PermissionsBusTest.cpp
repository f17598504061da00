#include "foundation/Permissions.h"
#include "support/A11yStatusTestService.h"
#include "support/ManualClock.h"
#include "support/PrivateBus.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// Every test of this program talks to one private bus that has no AT-SPI bus of its own.
[[maybe_unused]] testing::Environment* const g_bus = testing::AddGlobalTestEnvironment(new test::PrivateSessionBus);

// A peer on the test's bus for the length of one test.
class A11yPeer : public test::A11yStatusTestService {
public:
    A11yPeer() : A11yStatusTestService(test::PrivateSessionBus::address()) {}
};

class EnvironmentOverride {
public:
    EnvironmentOverride(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

} // namespace

TEST(PermissionsBus, NothingThereGivesAllFalseWithoutHanging)
{
    const QByteArray home = test::TemporaryHome::path().toUtf8();
    EnvironmentOverride display("DISPLAY", QByteArray());
    EnvironmentOverride pulse("PULSE_SERVER", "unix:" + home + "/no-sound-server");
    EnvironmentOverride data("XDG_DATA_DIRS", home + "/share");

    EXPECT_EQ(test::runTask(Permissions::snapshot(), 5s), PermissionStatus{});
    EXPECT_FALSE(test::runTask(Permissions::requestAccessibility(), 5s));
    EXPECT_FALSE(test::runTask(Permissions::requestMicrophone(), 5s));
}

TEST(PermissionsBus, AccessibilityNeedsAnAddressAndTheEnabledFlag)
{
    A11yPeer peer;
    ASSERT_TRUE(peer.registered);

    EXPECT_FALSE(test::runTask(Permissions::accessibilityEnabled())) << "flag off";

    peer.state.enabled = true;
    EXPECT_TRUE(test::runTask(Permissions::accessibilityEnabled()));

    peer.state.address.clear();
    EXPECT_FALSE(test::runTask(Permissions::accessibilityEnabled())) << "no bus address";
}

TEST(PermissionsBus, RequestSwitchesAccessibilityOn)
{
    A11yPeer peer;
    ASSERT_TRUE(peer.registered);
    EXPECT_TRUE(test::runTask(Permissions::requestAccessibility()));
    EXPECT_TRUE(peer.state.enabled);
}

TEST(PermissionsBus, PeerThatNeverAnswersCountsAsFalseAfterTheTimeOut)
{
    test::ManualClock clock;
    A11yPeer peer;
    ASSERT_TRUE(peer.registered);
    peer.state.enabled = true;
    peer.state.holdAddress = true;

    auto check = Permissions::accessibilityEnabled();
    ASSERT_TRUE(test::processEventsUntil([&] { return peer.state.addressCalls == 1; }));
    clock.advance(3s);
    EXPECT_FALSE(test::runTask(std::move(check), 1s));
}

