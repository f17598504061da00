/*
 * Builds a throwaway desktop in layers for a whole test run and takes it down again. SetUp fills a
 * temporary data folder and the environment, then starts the X server, the bus, the accessibility
 * launcher and the window manager. The order matters because child processes inherit the
 * environment as it stands when they start. The launcher and the window manager count as ready
 * once they show on the bus or the display, not once their process exists. A failed step leaves a
 * fatal gtest failure, which SetUp looks for between stages.
 */
#include "support/DesktopHarness.h"

#include "foundation/Permissions.h"
#include "platform/x11/X11Connection.h"
#include "support/PrivateDisplay.h"
#include "support/RunTask.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include <csignal>

#include <sys/prctl.h>

namespace vorlex::test {
namespace {

DesktopHarness* g_instance = nullptr;

// A failed open returns from this function alone, as gtest's ASSERT macros do. For the desktop
// entries, SetUp notices at its first HasFatalFailure check.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

} // namespace

// Call it before start(): the modifier runs in the child between fork and exec. Linux ties the
// signal to the thread that started the child, so that thread has to last as long as the child is
// needed.
void endWithParent(QProcess& process)
{
    // A test executable that crashes leaves no server or bus behind.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

namespace {

void stop(QProcess& process)
{
    // A process that was never started also returns here, so TearDown works after a SetUp that
    // stopped halfway.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

DesktopHarness* DesktopHarness::instance() { return g_instance; }

QString DesktopHarness::dataDir() const { return m_dir.path() + QStringLiteral("/share"); }

void DesktopHarness::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    qputenv("XDG_SESSION_TYPE", "x11");
    qputenv("GSETTINGS_BACKEND", "memory");
    qunsetenv("NO_AT_BRIDGE");
    // The harness's folder comes first, so its entries win over installed ones with the same name.
    qputenv("XDG_DATA_DIRS", (dataDir() + QStringLiteral(":/usr/local/share:/usr/share")).toUtf8());
    // The fixtures' desktop entries name them the way an installed application is named.
    writeFile(dataDir() + QStringLiteral("/applications/com.kestrova.QtFixture.desktop"),
              "[Desktop Entry]\nType=Application\nName=Qt Fixture\nExec=vorlex_fixture_qt\n"
              "StartupWMClass=vorlex_fixture_qt\n");
    writeFile(dataDir() + QStringLiteral("/applications/com.kestrova.GtkFixture.desktop"),
              "[Desktop Entry]\nType=Application\nName=GTK Fixture\nExec=gtk_fixture.py\n"
              "StartupWMClass=GtkFixture\n");
    writeFile(dataDir() + QStringLiteral("/applications/com.kestrova.TreeFixture.desktop"),
              "[Desktop Entry]\nType=Application\nName=Tree Fixture\nExec=vorlex_fixture_tree\n"
              "StartupWMClass=TreeFixture\n");
    startXvfb();
    if (testing::Test::HasFatalFailure())
        return;
    m_bus = std::make_unique<PrivateBus>();
    ASSERT_FALSE(m_bus->address().isEmpty()) << "the private bus did not start";
    // Has to come before startAccessibilityBus, which makes this file's first use of sessionBus():
    // Qt opens that connection once and keeps it.
    m_bus->makeSessionBus();
    startAccessibilityBus();
    if (testing::Test::HasFatalFailure())
        return;
    startWindowManager();
    g_instance = this;
}

void DesktopHarness::TearDown()
{
    // Clients stop before what they are connected to: the window manager before the X server, the
    // launcher before the bus.
    g_instance = nullptr;
    stop(m_windowManager);
    stop(m_a11yLauncher);
    m_bus.reset();
    stop(m_xvfb);
    PrivateDisplay::stop();
}

void DesktopHarness::startServerBeforeApplication() { PrivateDisplay::start(); }

void DesktopHarness::startXvfb()
{
    // With a server already running, m_xvfb is never started and DISPLAY is not set here.
    if (!PrivateDisplay::display().isEmpty()) {
        m_display = PrivateDisplay::display();
        ASSERT_NE(X11Connection::shared(), nullptr) << "no connection to " << m_display.toStdString();
        return;
    }
    // The server writes the display number it chose to standard output once it listens.
    endWithParent(m_xvfb);
    m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // Generous bounds: on a machine busy with other work the server can take many seconds.
    ASSERT_TRUE(m_xvfb.waitForStarted(60000)) << "Xvfb did not start";
    // One read may bring only part of the line, so this waits for the newline. A timeout or the
    // server's exit ends the loop too, and number is then empty if nothing was written. Output
    // "7\n" gives display ":7".
    while (!m_xvfb.canReadLine() && m_xvfb.waitForReadyRead(60000)) {
    }
    const QString number = QString::fromUtf8(m_xvfb.readLine()).trimmed();
    ASSERT_FALSE(number.isEmpty()) << "Xvfb named no display";
    m_display = QLatin1Char(':') + number;
    qputenv("DISPLAY", m_display.toUtf8());
    ASSERT_NE(X11Connection::shared(), nullptr) << "no connection to " << m_display.toStdString();
}

void DesktopHarness::startAccessibilityBus()
{
    m_a11yLauncher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithParent(m_a11yLauncher);
    m_a11yLauncher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
    ASSERT_TRUE(m_a11yLauncher.waitForStarted(10000)) << "at-spi-bus-launcher did not start";
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_NE(bus, nullptr);
    // A started process may not have claimed its name yet. Events keep running between checks.
    ASSERT_TRUE(processEventsUntil([&] { return bus->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); },
                                   std::chrono::seconds(20)))
        << "the accessibility bus did not come up";
    ASSERT_TRUE(runTask(Permissions::requestAccessibility(), std::chrono::seconds(20)))
        << "desktop accessibility could not be switched on";
}

void DesktopHarness::startWindowManager()
{
    const QString config = m_dir.path() + QStringLiteral("/openbox.xml");
    // New windows take the focus, so the last fixture shown is the active one.
    writeFile(config, R"(<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
</openbox_config>
)");
    m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithParent(m_windowManager);
    m_windowManager.start(QStringLiteral("openbox"),
                          {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), config});
    ASSERT_TRUE(m_windowManager.waitForStarted(10000)) << "openbox did not start";
    X11Connection& x = *X11Connection::shared();
    const xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK");
    // Root property changes wake the loop while the manager sets itself up.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // This replaces the event mask this connection had on the root window.
    xcb_change_window_attributes(x.connection(), x.root(), XCB_CW_EVENT_MASK, &mask);
    x.flush();
    // A window manager sets this property on the root once it is in charge, so an empty value
    // means not yet.
    ASSERT_TRUE(processEventsUntil([&] { return !x.cardinals(x.root(), check, XCB_ATOM_WINDOW).empty(); },
                                   std::chrono::seconds(20)))
        << "openbox did not take the display";
}

} // namespace vorlex::test
