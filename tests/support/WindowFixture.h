#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vorlex::test {

// The bare X client of fixtures/WindowFixture.cpp on the DesktopHarness desktop, started
// through a link named after an application's executable ("zoom", "teams-for-linux"), so the
// process passes for that program. Each call returns once the X server has carried it out;
// open, close and quit also wait for the window manager's client list to show it.
class WindowFixture {
public:
    // nullptr (with a test failure) when it did not start.
    static std::unique_ptr<WindowFixture> start(const QString& executable);
    ~WindowFixture();

    qint64 pid() const { return m_process.processId(); }

    // A new window with that WM_CLASS and title; 0 (with a test failure) when it was not managed.
    uint32_t open(const QString& instanceName, const QString& className, const QString& title);
    bool setTitle(uint32_t window, const QString& title);
    // The title only in WM_NAME, as an old client keeps it.
    bool setLegacyTitle(uint32_t window, const QString& title);
    bool dropPid(uint32_t window);
    // Minimised by the window manager (_NET_WM_STATE_HIDDEN).
    bool iconify(uint32_t window);
    bool close(uint32_t window);
    // Ends the process and waits until its windows have left the client list.
    void quit();

private:
    WindowFixture() = default;
    // The fixture's answer to one command: the window id, 0 for an error.
    uint32_t command(const QStringList& fields);

    QTemporaryDir m_dir;
    QProcess m_process;
    std::vector<uint32_t> m_windows;
};

// The window manager's _NET_CLIENT_LIST.
std::vector<uint32_t> clientList();
// Runs the event loop until the client list satisfies pred, looking again at each change of it.
bool waitForClientList(const std::function<bool(const std::vector<uint32_t>& windows)>& pred);

} // namespace vorlex::test
