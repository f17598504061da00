/*
 * Answers what the desktop currently allows by asking the session bus, the sound server, the X
 * server and the file system, and finds the settings page that belongs to each facility. Checks
 * that could block run on detached threads and hand their result back through a OneShot, which a
 * timer also tries to complete with false; whichever comes first decides. snapshot starts the
 * checks side by side and gathers their answers into one PermissionStatus. The request functions
 * end in the same checks, so their answer is the state found and not the outcome of the request.
 */
#include "foundation/Permissions.h"

#include "foundation/Clock.h"
#include "foundation/DBusCall.h"
#include "foundation/LibPulse.h"
#include "foundation/Log.h"
#include "foundation/MicrophoneSource.h"
#include "foundation/OneShot.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace vorlex::Permissions {
namespace {

using namespace std::chrono_literals;

// Each check asks another process; one that has not answered by then counts as "no".
constexpr Clock::Duration kCheckTimeout = 3s;

// The bus name doubles as the interface name of GetAddress, while the IsEnabled property belongs
// to kStatusInterface on the same object.
const QString kA11yService = QStringLiteral("org.a11y.Bus");
const QString kA11yPath = QStringLiteral("/org/a11y/bus");
const QString kStatusInterface = QStringLiteral("org.a11y.Status");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// A call on the standard properties interface, still without arguments: the caller appends the
// interface and property name, and for Set the new value.
QDBusMessage statusProperty(const QString& method)
{
    return QDBusMessage::createMethodCall(kA11yService, kA11yPath, kPropertiesInterface, method);
}

// Asks the sound server for its sources on a thread of its own, with a libpulse main loop that
// the time-out can interrupt.
class SourceProbe : public std::enable_shared_from_this<SourceProbe> {
public:
    // Completed by the probe's thread or by the time-out in microphoneAvailable, whichever is
    // first; the later resume returns false and changes nothing.
    OneShot<bool> answer;

    // The thread holds a shared reference, so the probe outlives a caller that stopped waiting.
    // This needs the object to be owned by a shared_ptr already, as shared_from_this throws
    // otherwise.
    void start()
    {
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    }

    void stop()
    {
        // Set before the wake-up: the loop thread leaves pa_mainloop_iterate and must then find
        // the flag, or it would block again. If the loop does not exist yet, the flag alone keeps
        // run from iterating.
        m_stopped = true;
        std::lock_guard lock(m_mutex);
        if (m_loop)
            pulse().pa_mainloop_wakeup(m_loop);
    }

private:
    // Runs the whole conversation on the probe's thread: connect, wait for the ready state, list
    // the sources, tear down, answer. The callbacks are called from this thread too, so m_done and
    // m_found need no lock.
    void run()
    {
        // Without the library (logged as it failed) nothing can be recorded either.
        if (!LibPulse::load()) {
            answer.resume(false);
            return;
        }
        pa_mainloop* loop = pulse().pa_mainloop_new();
        {
            // Published under the lock, because from here on stop may call pa_mainloop_wakeup on
            // it from another thread.
            std::lock_guard lock(m_mutex);
            m_loop = loop;
        }
        pa_context* context = pulse().pa_context_new(pulse().pa_mainloop_get_api(loop), "Vorlex");
        pulse().pa_context_set_state_callback(context, &SourceProbe::stateChanged, this);
        // With PA_CONTEXT_NOAUTOSPAWN the check only looks for a running sound server and does not
        // start one. A failed connect skips the loop and leaves m_found false.
        if (pulse().pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            m_done = true;
        while (!m_done && !m_stopped) {
            // The 1 makes the call block until there is something to dispatch, so the thread does
            // not spin; stop's wake-up is what ends that wait early.
            if (pulse().pa_mainloop_iterate(loop, 1, nullptr) < 0)
                break;
        }
        // The context goes first, since it uses the loop's API.
        pulse().pa_context_disconnect(context);
        pulse().pa_context_unref(context);
        {
            // Cleared before the loop is freed: stop holds the same lock while it wakes the loop,
            // so it sees either a live loop or null.
            std::lock_guard lock(m_mutex);
            m_loop = nullptr;
        }
        pulse().pa_mainloop_free(loop);
        answer.resume(m_found);
    }

    // Moves the probe on as the connection changes state: ready starts the source listing, and
    // failure or termination ends the loop. The states in between, such as connecting and
    // authorizing, only mean more waiting.
    static void stateChanged(pa_context* context, void* data)
    {
        auto* self = static_cast<SourceProbe*>(data);
        switch (pulse().pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            // Dropping the reference does not cancel the request; the context keeps the operation
            // until sourceListed has had its last call. A null operation means no listing will
            // come, so the loop must end here.
            if (pa_operation* op = pulse().pa_context_get_source_info_list(context, &SourceProbe::sourceListed, self))
                pulse().pa_operation_unref(op);
            else
                self->m_done = true;
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->m_done = true;
            break;
        default:
            break;
        }
    }

    // Called once per source with last at 0, then once more with a non-zero last and no source:
    // positive at the end of the list, negative on an error. With one monitor and one real input
    // it runs three times, and the second call sets m_found.
    static void sourceListed(pa_context*, const pa_source_info* info, int last, void* data)
    {
        auto* self = static_cast<SourceProbe*>(data);
        if (last != 0) {
            self->m_done = true;
            return;
        }
        if (info && isMicrophoneSource(*info))
            self->m_found = true;
    }

    std::mutex m_mutex;
    pa_mainloop* m_loop = nullptr;
    // Atomic because stop writes it from the timer's side while the loop thread reads it.
    std::atomic<bool> m_stopped{false};
    bool m_done = false;
    bool m_found = false;
};

// Reads one pixel of the default screen's root window: the X server lets every client do this
// unless something (a sandbox, a missing display) stands in the way.
bool readRootPixel()
{
    int screenNumber = 0;
    // xcb_connect returns an object even when it fails, so the error has to be queried, and
    // xcb_disconnect below is due in both cases. screenNumber receives the default screen of the
    // display: 1 for DISPLAY=:0.1.
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    bool readable = false;
    if (!xcb_connection_has_error(connection)) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // Steps to the default screen; rem counts the screens left, so a number past the end stops
        // with rem at 0 and the answer stays false.
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem > 0) {
            // Asks for a 1 by 1 image at the root's top left corner with all planes. A refusal
            // arrives as an error in place of a reply, and both are malloc'ed by xcb and freed
            // here.
            const auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screens.data->root, 0, 0, 1, 1,
                                              ~0u);
            xcb_generic_error_t* error = nullptr;
            xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, &error);
            readable = reply && !error && xcb_get_image_data_length(reply) > 0;
            std::free(reply);
            std::free(error);
        }
    }
    xcb_disconnect(connection);
    return readable;
}

// The pane's name for the log line in openSettingsPane.
QString paneName(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::accessibility: return QStringLiteral("accessibility");
    case SettingsPane::microphone: return QStringLiteral("microphone");
    case SettingsPane::speechRecognition: return QStringLiteral("speechRecognition");
    case SettingsPane::screenRecording: return QStringLiteral("screenRecording");
    case SettingsPane::automation: return QStringLiteral("automation");
    case SettingsPane::spokenContent: return QStringLiteral("spokenContent");
    }
    return {};
}

// The session bus, connected on a thread of its own: where none runs yet, libdbus starts one
// first, which the main thread would wait for while the island is still to be built.
QCoro::Task<QDBusConnection> sessionBusOffThread()
{
    // The copy in the thread shares its state with this one, so resuming it there wakes this
    // coroutine, on the thread that awaited it.
    OneShot<> connected;
    std::thread([connected]() mutable {
        QDBusConnection::sessionBus();
        connected.resume();
    }).detach();
    co_await connected;
    // The connection is already open and shared within the process, so this second call just
    // returns it.
    co_return QDBusConnection::sessionBus();
}

// Asks two questions in turn, each with its own kCheckTimeout: whether the accessibility bus has
// an address, then whether IsEnabled is on. No answer, an error reply or an empty reply at either
// step gives false. The bus is taken by value, so it stays valid in the coroutine across the
// waits.
QCoro::Task<bool> accessibilityEnabledOn(QDBusConnection bus)
{
    if (!bus.isConnected())
        co_return false;
    const auto address = co_await callWithin(
        bus, QDBusMessage::createMethodCall(kA11yService, kA11yPath, kA11yService, QStringLiteral("GetAddress")),
        kCheckTimeout);
    if (!address || address->type() != QDBusMessage::ReplyMessage || address->arguments().isEmpty()
        || address->arguments().constFirst().toString().isEmpty())
        co_return false;
    QDBusMessage get = statusProperty(QStringLiteral("Get"));
    get << kStatusInterface << QStringLiteral("IsEnabled");
    const auto enabled = co_await callWithin(bus, get, kCheckTimeout);
    if (!enabled || enabled->type() != QDBusMessage::ReplyMessage || enabled->arguments().isEmpty())
        co_return false;
    // Get returns its value wrapped in a D-Bus variant, so it is unwrapped first; a value that is
    // not a boolean counts as off.
    const QVariant value = enabled->arguments().constFirst().value<QDBusVariant>().variant();
    co_return value.typeId() == QMetaType::Bool && value.toBool();
}

// The start-up's check, which connects the bus off the main thread.
QCoro::Task<bool> accessibilityAtStart()
{
    const QDBusConnection bus = co_await sessionBusOffThread();
    co_return co_await accessibilityEnabledOn(bus);
}

} // namespace

QCoro::Task<bool> accessibilityEnabled()
{
    return accessibilityEnabledOn(QDBusConnection::sessionBus());
}

QCoro::Task<bool> requestAccessibility()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage set = statusProperty(QStringLiteral("Set"));
    // The property interface expects a variant as the third argument, so the bool is wrapped; a
    // plain bool would give the call another signature.
    set << kStatusInterface << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    // The reply is not looked at: the fresh read below tells whether the switch took effect.
    co_await callWithin(bus, set, kCheckTimeout);
    co_return co_await accessibilityEnabled();
}

QCoro::Task<bool> microphoneAvailable()
{
    auto probe = std::make_shared<SourceProbe>();
    OneShot<bool> answer = probe->answer;
    probe->start();
    // Answers first and then stops the loop, so the probe's own later result is dropped. The timer
    // object stays in the coroutine's frame while the answer is awaited.
    auto timer = Clock::shared().schedule(kCheckTimeout, [probe]() mutable {
        probe->answer.resume(false);
        probe->stop();
    });
    co_return co_await answer;
}

QCoro::Task<bool> requestMicrophone() { co_return co_await microphoneAvailable(); }

// Returns the first folder, in the order of XDG_DATA_DIRS, that holds all three files; the model's
// definition file stands for the whole acoustic model. With the default list, /usr/local/share
// wins over /usr/share, and a match there is /usr/local/share/pocketsphinx/model/en-us.
std::optional<QString> speechModelFolder()
{
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // A relative entry would depend on the working directory, so it is passed over, as the XDG
        // rules ask.
        if (!QDir::isAbsolutePath(dir))
            continue;
        const QString folder = QDir::cleanPath(dir + QStringLiteral("/pocketsphinx/model/en-us"));
        const bool complete = QFileInfo(folder + QStringLiteral("/en-us/mdef")).isFile()
            && QFileInfo(folder + QStringLiteral("/en-us.lm.bin")).isFile()
            && QFileInfo(folder + QStringLiteral("/cmudict-en-us.dict")).isFile();
        if (complete)
            return folder;
    }
    return std::nullopt;
}

bool speechModelInstalled() { return speechModelFolder().has_value(); }

QCoro::Task<bool> requestSpeech() { co_return speechModelInstalled(); }

QCoro::Task<bool> screenReadable()
{
    OneShot<bool> answer;
    // A time-out ends only the wait: the thread runs on, and its late answer is dropped by the
    // shared OneShot.
    std::thread([answer]() mutable { answer.resume(readRootPixel()); }).detach();
    auto timer = Clock::shared().schedule(kCheckTimeout, [answer]() mutable { answer.resume(false); });
    co_return co_await answer;
}

QCoro::Task<PermissionStatus> snapshot(std::function<void()> meanwhile)
{
    // Started together, so the slowest check alone bounds the wait; the microphone's after
    // meanwhile, since it opens the sound server's library and a library opened beside
    // another waits for the loader's lock.
    auto accessibility = accessibilityAtStart();
    // QCoro tasks start when called, so this check is already running while meanwhile does its
    // work on the calling thread.
    auto screen = screenReadable();
    if (meanwhile)
        meanwhile();
    auto microphone = microphoneAvailable();
    PermissionStatus status;
    status.speech = speechModelInstalled();
    // The order of these waits does not matter: a check that has finished meanwhile gives its
    // result at once.
    status.accessibility = co_await accessibility;
    status.microphone = co_await microphone;
    status.screenRecording = co_await screen;
    co_return status;
}

// XDG_CURRENT_DESKTOP may list several names: "ubuntu:GNOME" splits into ubuntu and GNOME and so
// selects the GNOME pages. Names are compared whole and without regard to case, and GNOME is tried
// before KDE. Panes without an entry in the switch give nothing.
std::optional<PaneCommand> settingsPaneCommand(SettingsPane pane, const QString& desktop)
{
    const QStringList names = desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (names.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive)) {
        const auto gnome = [](const char* panel) {
            return PaneCommand{QStringLiteral("gnome-control-center"), {QString::fromLatin1(panel)}};
        };
        switch (pane) {
        case SettingsPane::accessibility:
        case SettingsPane::spokenContent: return gnome("universal-access");
        case SettingsPane::microphone: return gnome("microphone");
        default: return std::nullopt;
        }
    }
    if (names.contains(QStringLiteral("KDE"), Qt::CaseInsensitive)) {
        const auto kde = [](const char* module) {
            return PaneCommand{QStringLiteral("systemsettings"), {QString::fromLatin1(module)}};
        };
        switch (pane) {
        case SettingsPane::accessibility:
        case SettingsPane::spokenContent: return kde("kcm_access");
        case SettingsPane::microphone: return kde("kcm_pulseaudio");
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

void openSettingsPane(SettingsPane pane)
{
    const auto command = settingsPaneCommand(pane, qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    if (!command) {
        logInfo(QStringLiteral("Ayar sayfası açılmadı: bu masaüstünde \"%1\" için bilinen bir sayfa yok.")
                    .arg(paneName(pane)));
        return;
    }
    // Looked up in PATH first, so a program that is not installed gets a log line of its own,
    // apart from one that fails to start.
    const QString program = QStandardPaths::findExecutable(command->program);
    if (program.isEmpty()) {
        logInfo(QStringLiteral("Ayar sayfası açılmadı: %1 bulunamadı.").arg(command->program));
        return;
    }
    if (!QProcess::startDetached(program, command->arguments))
        logError(QStringLiteral("Ayar sayfası açılamadı: %1 başlatılamadı.").arg(command->program));
}

} // namespace vorlex::Permissions
