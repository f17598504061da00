/*
 * Starts a separate fixture program on the test desktop and drives it over D-Bus and X11. Launch
 * keeps a strict order: process up, bus name taken, report signal connected, window id fetched,
 * window activated, accessibility registration seen. Afterwards call() sends commands, while
 * onReport() collects the fixture's signals in m_reports and waitForReport() searches that list as
 * the event loop runs. prepareShared() builds on these steps to reuse one fixture between tests.
 */
#include "support/DesktopFixture.h"

#include "platform/accessibility/AtspiBus.h"
#include "platform/accessibility/AtspiReader.h"
#include "platform/x11/X11Connection.h"
#include "support/DesktopHarness.h"
#include "support/RunTask.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace vorlex::test {
namespace {

using namespace std::chrono_literals;

const QString kInterface = QStringLiteral("com.kestrova.vorlex.Fixture");
const QString kPath = QStringLiteral("/Fixture");

// For gtk this is just the interpreter; launch() puts the script path in front of the arguments.
QString program(DesktopFixture::Toolkit toolkit)
{
    switch (toolkit) {
    case DesktopFixture::Toolkit::qt: return QStringLiteral(VORLEX_FIXTURE_QT);
    case DesktopFixture::Toolkit::gtk: return QStringLiteral("/usr/bin/python3");
    case DesktopFixture::Toolkit::tree: return QStringLiteral(VORLEX_FIXTURE_TREE);
    }
    return {};
}

// Whether the accessibility registry lists an application of process pid.
QCoro::Task<bool> registered(qint64 pid)
{
    const auto bus = co_await AtspiBus::connection(2s);
    if (!bus)
        co_return false;
    AtspiReader reader(*bus, 2s);
    const std::vector<AccessibleRef> applications = co_await reader.applications();
    for (const AccessibleRef& application : applications) {
        // An application may yield no process id; an empty optional never equals pid, so the
        // search moves on.
        const std::optional<qint64> owner = co_await reader.processId(application.service);
        if (owner == pid)
            co_return true;
    }
    co_return false;
}

uint32_t activeWindow()
{
    X11Connection& x = *X11Connection::shared();
    const auto active = x.cardinals(x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    // An empty property gives 0, which is no valid window id and so matches no real window.
    return active.empty() ? 0 : active.front();
}

} // namespace

std::unique_ptr<DesktopFixture> DesktopFixture::start(Toolkit toolkit, const QStringList& arguments)
{
    // The constructor is private, so std::make_unique cannot reach it. When launch() fails,
    // dropping the pointer runs the destructor, which kills a process that had already started.
    std::unique_ptr<DesktopFixture> fixture(new DesktopFixture(toolkit));
    if (!fixture->launch(arguments))
        return nullptr;
    return fixture;
}

bool DesktopFixture::launch(const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    env.insert(QStringLiteral("GTK_A11Y"), QStringLiteral("atspi"));
    // The fixtures are not ours to check for leaks.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList all = arguments;
    if (m_toolkit == Toolkit::gtk)
        all.prepend(QStringLiteral(VORLEX_FIXTURE_GTK));
    endWithParent(m_process);
    m_process.start(program(m_toolkit), all);
    if (!m_process.waitForStarted(10000)) {
        ADD_FAILURE() << "the fixture did not start";
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The fixture takes its name once its window is shown.
    if (!processEventsUntil(
            [&] {
                // A process that exits also ends the wait, so a crash at startup fails at once
                // instead of after 30 seconds; the state is checked again below to tell the two
                // outcomes apart.
                return m_process.state() != QProcess::Running
                    || bus.interface()->isServiceRegistered(service()).value();
            },
            30s)
        || m_process.state() != QProcess::Running) {
        ADD_FAILURE() << "the fixture did not come up";
        return false;
    }
    // Connected before the activation below, so focus reports it causes are not missed. The
    // service name holds the pid, so this has to follow the start of the process.
    bus.connect(service(), kPath, kInterface, QStringLiteral("Report"), this,
                SLOT(onReport(QString, QString, QString)));
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(service(), kPath, kInterface, QStringLiteral("Window")), QDBus::Block,
                 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        ADD_FAILURE() << "the fixture did not name its window";
        return false;
    }
    m_window = reply.arguments().constFirst().toUInt();
    if (!activate())
        return false;
    // The registry tells of every application it embeds; look again after each such signal.
    auto a11y = runTask(AtspiBus::connection(2s));
    if (!a11y) {
        ADD_FAILURE() << "no accessibility bus";
        return false;
    }
    m_registryChanges = 0;
    a11y->connect(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root"),
                  QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("ChildrenChanged"), this,
                  SLOT(onRegistryChanged()));
    bool found = false;
    // Starting seen at -1 forces a first lookup. If that fails with the count at 0, a signal
    // raises it to 1 and the lookup repeats; a signal that came during the lookup ends the wait at
    // once. When the wait runs out without a signal, seen equals the count and the loop ends with
    // found false.
    for (int seen = -1; !found && seen != m_registryChanges;) {
        seen = m_registryChanges;
        found = runTask(registered(pid()));
        if (!found)
            processEventsUntil([&] { return m_registryChanges != seen; });
    }
    a11y->disconnect(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root"),
                     QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("ChildrenChanged"), this,
                     SLOT(onRegistryChanged()));
    if (!found)
        ADD_FAILURE() << "the fixture's accessible application was not registered";
    return found;
}

DesktopFixture::~DesktopFixture() { kill(); }

// Meaningful only while the process runs, since pid() is 0 before the start and after the end.
QString DesktopFixture::service() const { return QStringLiteral("com.kestrova.vorlex.Fixture.p%1").arg(pid()); }

QString DesktopFixture::bundleID() const
{
    switch (m_toolkit) {
    case Toolkit::qt: return QStringLiteral("com.kestrova.QtFixture");
    case Toolkit::gtk: return QStringLiteral("com.kestrova.GtkFixture");
    case Toolkit::tree: return QStringLiteral("com.kestrova.TreeFixture");
    }
    return {};
}

QString DesktopFixture::appName() const
{
    switch (m_toolkit) {
    case Toolkit::qt: return QStringLiteral("Qt Fixture");
    case Toolkit::gtk: return QStringLiteral("GTK Fixture");
    case Toolkit::tree: return QStringLiteral("Tree Fixture");
    }
    return {};
}

// Sends up to 40 requests with up to half a second of waiting after each, so it gives up after
// about 20 seconds. A window that is already active gets no request.
bool activateWindow(uint32_t window, const std::function<bool()>& hasFocus)
{
    X11Connection& x = *X11Connection::shared();
    // The window manager's word alone can be stale: a fixture that just quit may have had a
    // window of the same id, active until the manager sees it go. The application's own view
    // of its focus settles it.
    const auto active = [&] { return activeWindow() == window && (!hasFocus || hasFocus()); };
    // The window manager ignores a request for a window it does not manage yet: ask again until
    // the window is the active one.
    for (int attempt = 0; attempt < 40 && !active(); ++attempt) {
        // Source 2: a pager asks, which the window manager obeys without focus-stealing rules.
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof(event));
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = x.atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // The request goes to the root window with these two masks because the window manager
        // listens there; event.window names the window meant.
        xcb_send_event(x.connection(), 0, x.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
        x.flush();
        processEventsUntil(active, 500ms);
    }
    if (!active()) {
        ADD_FAILURE() << "the window manager did not activate window " << window;
        return false;
    }
    return true;
}

bool DesktopFixture::activate()
{
    if (m_toolkit != Toolkit::qt)
        return activateWindow(m_window);
    return activateWindow(m_window, [this] {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(service(), kPath, kInterface, QStringLiteral("Active")), QDBus::Block,
            10000);
        // An error, a timeout or an empty answer counts as not focused, so activateWindow() keeps
        // trying.
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
               && reply.arguments().constFirst().toBool();
    });
}

// True means the method was answered without an error within 10 seconds. A returned value is
// dropped, and reports the method causes arrive through the event loop.
bool DesktopFixture::call(const QString& method, const QVariantList& arguments)
{
    QDBusMessage msg = QDBusMessage::createMethodCall(service(), kPath, kInterface, method);
    msg.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(msg, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool DesktopFixture::waitForReport(const QString& kind, const QString& target, const std::optional<QString>& detail)
{
    // Reports are not consumed: one already in the list satisfies the wait at once, so clear the
    // list first when only a new one should count. A detail holding an empty string matches just
    // reports whose detail is empty.
    return processEventsUntil([&] {
        for (const Report& report : m_reports)
            if (report.kind == kind && report.target == target && (!detail || report.detail == *detail))
                return true;
        return false;
    });
}

void DesktopFixture::onReport(const QString& kind, const QString& target, const QString& detail)
{
    m_reports.push_back({kind, target, detail});
}

void DesktopFixture::onRegistryChanged() { ++m_registryChanges; }

void DesktopFixture::pause() { ::kill(pid_t(pid()), SIGSTOP); }

void DesktopFixture::resume() { ::kill(pid_t(pid()), SIGCONT); }

void DesktopFixture::kill()
{
    // Once the process has ended pid() is 0, and the ::kill in resume() would then signal the
    // test's own process group.
    if (m_process.state() == QProcess::NotRunning)
        return;
    resume();
    m_process.kill();
    m_process.waitForFinished(5000);
}

void prepareShared(std::unique_ptr<DesktopFixture>& slot, DesktopFixture::Toolkit toolkit)
{
    if (!slot)
        slot = DesktopFixture::start(toolkit);
    // The ASSERT_ macros return from this function alone; the caller runs on unless it checks for
    // a fatal failure itself.
    ASSERT_NE(slot, nullptr);
    ASSERT_TRUE(slot->activate());
    // Cleared before Reset, so that a focus report stored earlier cannot satisfy the wait below.
    slot->clearReports();
    ASSERT_TRUE(slot->call(QStringLiteral("Reset")));
    ASSERT_TRUE(slot->waitForReport(QStringLiteral("focus"), QStringLiteral("name")));
}

bool setAccessibleText(const AccessibleRef& field, const QString& text)
{
    using namespace std::chrono_literals;
    auto bus = runTask(AtspiBus::connection(2s));
    if (!bus)
        return false;
    // Addressed to the application that owns the field, over the accessibility bus; the fixture's
    // control interface plays no part.
    QDBusMessage msg = QDBusMessage::createMethodCall(field.service, field.path,
                                                      QStringLiteral("org.a11y.atspi.EditableText"),
                                                      QStringLiteral("SetTextContents"));
    msg << text;
    return bus->call(msg, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

} // namespace vorlex::test
