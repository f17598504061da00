#pragma once

#include "support/PrivateBus.h"

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vorlex::test {

// A desktop of the test executable's own, started once before its first test: an Xvfb server
// on a display number it picks itself (-displayfd, so parallel test executables never share
// one), the openbox window manager, a private session bus and at-spi2-core's accessibility bus
// launcher on it, with desktop accessibility switched on and GSettings kept in memory.
// DISPLAY, DBUS_SESSION_BUS_ADDRESS and XDG_DATA_DIRS of the process point at it, so fixtures
// started later (DesktopFixture) appear on it; their desktop entries live in dataDir().
//
// Register it in a test file with
//   static auto* const harness = testing::AddGlobalTestEnvironment(new DesktopHarness);
class DesktopHarness : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    // Starts the X server before the Qt application exists, for a test executable whose
    // application runs on it (the xcb platform: the clipboard, our own windows); SetUp then
    // takes this server. Called from DesktopTestMain.
    static void startServerBeforeApplication();

    // The running harness; nullptr before SetUp.
    static DesktopHarness* instance();

    const QString& display() const { return m_display; }
    // The XDG data folder with the fixtures' desktop entries (applications/).
    QString dataDir() const;

private:
    void startXvfb();
    void startWindowManager();
    void startAccessibilityBus();

    QTemporaryDir m_dir;
    QProcess m_xvfb;
    QProcess m_windowManager;
    QProcess m_a11yLauncher;
    std::unique_ptr<PrivateBus> m_bus;
    QString m_display;
};

// Lets process end when the test executable does, however it ends.
void endWithParent(QProcess& process);

} // namespace vorlex::test
