#include "support/PrivateBus.h"

#include <QtCore/QFile>

#include <csignal>
#include <sys/prctl.h>

namespace vorlex::test {

PrivateBus::PrivateBus()
{
    const QString config = m_dir.path() + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(m_dir.path())
                   .toUtf8());
    file.close();
    // A test executable that crashes leaves no daemon behind.
    m_daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    // The daemon prints its address once it listens.
    if (!m_daemon.waitForStarted(10000))
        return;
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
}

void PrivateSessionBus::SetUp()
{
    s_bus = std::make_unique<PrivateBus>();
    ASSERT_FALSE(s_bus->address().isEmpty()) << "dbus-daemon did not start";
    s_bus->makeSessionBus();
}

void PrivateSessionBus::TearDown() { s_bus.reset(); }

QString PrivateSessionBus::address() { return s_bus ? s_bus->address() : QString(); }

void PrivateBus::makeSessionBus() const { qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8()); }

void PrivateBus::makeSystemBus() const { qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8()); }

void PrivateSystemBus::SetUp()
{
    s_bus = std::make_unique<PrivateBus>();
    ASSERT_FALSE(s_bus->address().isEmpty()) << "dbus-daemon did not start";
    s_bus->makeSystemBus();
}

void PrivateSystemBus::TearDown() { s_bus.reset(); }

QString PrivateSystemBus::address() { return s_bus ? s_bus->address() : QString(); }

} // namespace vorlex::test
