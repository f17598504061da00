#include "foundation/Permissions.h"
#include "support/ManualClock.h"
#include "support/PrivateBus.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtDBus/QDBusAbstractAdaptor>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// Every test of this program talks to one private bus that has no AT-SPI bus of its own.
[[maybe_unused]] testing::Environment* const g_bus = testing::AddGlobalTestEnvironment(new test::PrivateSessionBus);

// The desktop's accessibility bus launcher as far as the checks see it: org.a11y.Bus with its
// address and org.a11y.Status with the enabled flag.
class A11yState : public QObject {
    Q_OBJECT
public:
    QString address = QStringLiteral("unix:path=/run/user/1000/at-spi/bus");
    bool enabled = false;
    bool holdAddress = false;
    int addressCalls = 0;
    std::vector<QDBusMessage> held;
};

class BusAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")
public:
    explicit BusAdaptor(A11yState* state) : QDBusAbstractAdaptor(state), m_state(state) {}

public Q_SLOTS:
    QString GetAddress(const QDBusMessage& message)
    {
        ++m_state->addressCalls;
        if (m_state->holdAddress) {
            message.setDelayedReply(true);
            m_state->held.push_back(message);
            return {};
        }
        return m_state->address;
    }

private:
    A11yState* m_state;
};

class StatusAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool IsEnabled READ isEnabled WRITE setIsEnabled)
public:
    explicit StatusAdaptor(A11yState* state) : QDBusAbstractAdaptor(state), m_state(state) {}
    bool isEnabled() const { return m_state->enabled; }
    void setIsEnabled(bool enabled) { m_state->enabled = enabled; }

private:
    A11yState* m_state;
};

// A second connection to the bus that owns org.a11y.Bus for the length of one test.
class A11yPeer {
public:
    A11yPeer() : m_connection(QDBusConnection::connectToBus(test::PrivateSessionBus::address(), QStringLiteral("a11y-peer")))
    {
        new BusAdaptor(&state);
        new StatusAdaptor(&state);
        registered = m_connection.registerObject(QStringLiteral("/org/a11y/bus"), &state,
                                                 QDBusConnection::ExportAdaptors)
            && m_connection.registerService(QStringLiteral("org.a11y.Bus"));
    }
    ~A11yPeer()
    {
        m_connection.unregisterService(QStringLiteral("org.a11y.Bus"));
        QDBusConnection::disconnectFromBus(QStringLiteral("a11y-peer"));
    }

    A11yState state;
    bool registered = false;

private:
    QDBusConnection m_connection;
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

#include "PermissionsBusTest.moc"
