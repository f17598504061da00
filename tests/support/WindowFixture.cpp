/*
 * Drives a separate process that owns X windows: each method writes a tab-separated line to its
 * input and reads one line back, the window id or 0. Where the window manager must act as well,
 * the method then waits on a window property, which is read again only after a PropertyNotify for
 * it has come in on the shared X11Connection. That connection must exist before any of these
 * waits. m_windows holds the managed windows not yet closed, so that quit() knows which ones have
 * to leave the client list.
 */
#include "support/WindowFixture.h"

#include "platform/x11/X11Connection.h"
#include "support/DesktopHarness.h"
#include "support/RunTask.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace vorlex::test {
namespace {

bool contains(const std::vector<uint32_t>& windows, uint32_t window)
{
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// Property changes of window reach this connection, besides what it already selected there.
void selectPropertyChanges(X11Connection& x, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(x.connection(), xcb_get_window_attributes(x.connection(), window), nullptr);
    // Setting an event mask replaces this client's whole selection on the window, so the present
    // one is read and extended; otherwise events already selected, on the root for instance, would
    // stop. Without a reply it starts from 0.
    const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(x.connection(), window, XCB_CW_EVENT_MASK, &mask);
    x.sync();
}

// Runs the event loop until pred holds, trying it again at each change of property on window.
bool waitForProperty(xcb_window_t window, const char* name, const std::function<bool()>& pred,
                     std::chrono::milliseconds deadline = std::chrono::seconds(60))
{
    X11Connection& x = *X11Connection::shared();
    selectPropertyChanges(x, window);
    const xcb_atom_t property = x.atom(name);
    // True at first, so pred is tried once without any event: the state may hold already.
    bool changed = true;
    auto subscription = x.subscribe([&](const xcb_generic_event_t& event) {
        // The top bit only marks events sent by another client and is masked off before the
        // comparison.
        if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return;
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        changed = changed || (notify.window == window && notify.atom == property);
    });
    // A blocking wait: the client list read in pred may take the change's event off the socket.
    return processEventsBlockingUntil(
        [&] {
            if (!changed)
                return false;
            // Cleared before pred runs, since a change that arrives during its reads must lead to
            // another try; clearing it afterwards would lose that change.
            changed = false;
            return pred();
        },
        deadline);
}

} // namespace

std::vector<uint32_t> clientList()
{
    X11Connection& x = *X11Connection::shared();
    return x.cardinals(x.root(), x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
}

bool waitForClientList(const std::function<bool(const std::vector<uint32_t>& windows)>& pred)
{
    X11Connection& x = *X11Connection::shared();
    return waitForProperty(x.root(), "_NET_CLIENT_LIST", [&] { return pred(clientList()); });
}

std::unique_ptr<WindowFixture> WindowFixture::start(const QString& executable)
{
    std::unique_ptr<WindowFixture> fixture(new WindowFixture);
    // The link lies in the fixture's own temporary folder; m_dir is declared before m_process and
    // therefore outlives it.
    const QString link = fixture->m_dir.filePath(executable);
    if (!QFile::link(QStringLiteral(VORLEX_FIXTURE_WINDOWS), link)) {
        ADD_FAILURE() << "no link " << link.toStdString();
        return nullptr;
    }
    endWithParent(fixture->m_process);
    // Only the error channel is forwarded; standard output stays a pipe, from which command()
    // reads the answers.
    fixture->m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fixture->m_process.start(link, {});
    if (!fixture->m_process.waitForStarted(10000)) {
        ADD_FAILURE() << "the window fixture did not start";
        return nullptr;
    }
    return fixture;
}

WindowFixture::~WindowFixture()
{
    if (m_process.state() != QProcess::NotRunning)
        quit();
}

// One command at a time: setTitle(42, "Hi") sends "title", "42" and "Hi" with tabs between them
// and expects "42". A field must contain no tab or newline, as these separate fields and commands.
uint32_t WindowFixture::command(const QStringList& fields)
{
    m_process.write((fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
    // An answer may arrive in pieces, so the ten seconds apply to each wait for more data, not to
    // the whole line.
    while (!m_process.canReadLine())
        if (!m_process.waitForReadyRead(10000)) {
            ADD_FAILURE() << "the window fixture did not answer " << fields.join(QLatin1Char(' ')).toStdString();
            return 0;
        }
    bool ok = false;
    const uint32_t window = QString::fromUtf8(m_process.readLine()).trimmed().toUInt(&ok);
    EXPECT_TRUE(ok) << "the window fixture refused " << fields.join(QLatin1Char(' ')).toStdString();
    return ok ? window : 0;
}

uint32_t WindowFixture::open(const QString& instanceName, const QString& className, const QString& title)
{
    const uint32_t window = command({QStringLiteral("open"), instanceName, className, title});
    if (window == 0)
        return 0;
    // Openbox drops a map request that comes while it is still setting itself up, though it
    // already holds the display then: map again when no managing follows.
    X11Connection& x = *X11Connection::shared();
    const auto managed = [&] { return contains(clientList(), window); };
    bool done = false;
    for (int attempt = 0; attempt < 10 && !done; ++attempt) {
        // The first round relies on the mapping done by "open"; later ones ask again.
        if (attempt > 0 && command({QStringLiteral("map"), QString::number(window)}) != window)
            return 0;
        // Nine waits of one second repeat a dropped request soon, and the last allows 30, so about
        // 39 seconds in all.
        done = waitForProperty(x.root(), "_NET_CLIENT_LIST", managed, std::chrono::seconds(attempt < 9 ? 1 : 30));
    }
    if (!done) {
        ADD_FAILURE() << "the window manager did not manage window " << window;
        return 0;
    }
    m_windows.push_back(window);
    return window;
}

bool WindowFixture::setTitle(uint32_t window, const QString& title)
{
    return command({QStringLiteral("title"), QString::number(window), title}) == window;
}

bool WindowFixture::setLegacyTitle(uint32_t window, const QString& title)
{
    return command({QStringLiteral("legacy"), QString::number(window), title}) == window;
}

bool WindowFixture::dropPid(uint32_t window) { return command({QStringLiteral("nopid"), QString::number(window)}) == window; }

bool WindowFixture::iconify(uint32_t window)
{
    if (command({QStringLiteral("iconify"), QString::number(window)}) != window)
        return false;
    X11Connection& x = *X11Connection::shared();
    const xcb_atom_t hidden = x.atom("_NET_WM_STATE_HIDDEN");
    // The answer alone does not show the new state, so this watches the window's own property, a
    // list of atoms in which the hidden one may stand anywhere.
    return waitForProperty(window, "_NET_WM_STATE", [&] {
        const auto states = x.cardinals(window, x.atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
        return std::find(states.begin(), states.end(), hidden) != states.end();
    });
}

bool WindowFixture::close(uint32_t window)
{
    if (command({QStringLiteral("close"), QString::number(window)}) != window)
        return false;
    // Forgotten before the wait, so quit() does not count the window even if this wait times out.
    std::erase(m_windows, window);
    return waitForClientList([&](const std::vector<uint32_t>& windows) { return !contains(windows, window); });
}

void WindowFixture::quit()
{
    // End of input asks the process to finish; it is killed if it still runs after five seconds.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
    // Emptying the member means a further quit() expects nothing; with an empty list the condition
    // holds at the first look.
    const std::vector<uint32_t> mine = std::exchange(m_windows, {});
    EXPECT_TRUE(waitForClientList([&](const std::vector<uint32_t>& windows) {
        return std::none_of(mine.begin(), mine.end(), [&](uint32_t window) { return contains(windows, window); });
    })) << "the window manager kept the fixture's windows";
}

} // namespace vorlex::test
