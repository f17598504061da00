#include "app/AppDelegate.h"

#include "agent/Agent.h"
#include "agent/insertion/LiveTextInserter.h"
#include "app/AccessibilityPrompt.h"
#include "app/AccessibilityStatusWatcher.h"
#include "app/MainMenu.h"
#include "app/StatusItem.h"
#include "agent/region/RegionSelector.h"
#include "app/HotkeyMonitor.h"
#include "app/IdleTrim.h"
#include "app/portability/StorePauses.h"
#include "app/Updater.h"
#include "foundation/AppLanguage.h"
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/LoginItem.h"
#include "foundation/NetworkMonitor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OneShot.h"
#include "foundation/Permissions.h"
#include "foundation/SettingsStore.h"
#include "foundation/Subscribe.h"
#include "guides/ChecklistCenter.h"
#include "llm/LocalModelManager.h"
#include "guides/ChecklistController.h"
#include "mcp/MCPConnectionPrompt.h"
#include "mcp/MCPOAuth.h"
#include "mcp/MCPOAuthBrowser.h"
#include "mcp/MCPRegistry.h"
#include "meetings/MeetingCenter.h"
#include "notch/NotchController.h"
#include "platform/process/ProcessGroup.h"
#include "recall/activity/ActivityLogger.h"
#include "recall/clipboard/ClipboardStore.h"
#include "recall/clipboard/ClipboardWatcher.h"
#include "recall/memory/MemoryStore.h"
#include "reminders/center/ReminderCenter.h"
#include "state/AppState.h"
#include "state/chats/ChatStore.h"
#include "tasks/TaskCenter.h"
#include "tasks/policy/CommandSandbox.h"
#include "voice/RealtimeSession.h"
#include "voice/Speaker.h"
#include "voice/SpeechService.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QDesktopServices>
#include <QtQuick/QQuickWindow>
#include <QtWidgets/QSystemTrayIcon>

#include <csignal>
#include <malloc.h>
#include <thread>

namespace vorlex {
namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

void openInDefaultBrowser(const QUrl& url) { QDesktopServices::openUrl(url); }


// One after another; the answers are not needed here, the permission observers see changes.
// Accessibility is switched on only after the user said yes.
QCoro::Task<void> requestPermissions(bool accessibilityTrusted, QPointer<QWindow> islandPanel, CancelToken token)
{
    if (!accessibilityTrusted)
        co_await AccessibilityPrompt::run(AppSettings::shared().defaults(), islandPanel, token);
    co_await Permissions::requestMicrophone();
    co_await Permissions::requestSpeech();
}

// Whether the keyring holds the provider's key, read on a thread of its own (the read is
// bounded by the keychain's time-out).
QCoro::Task<bool> hasAPIKey(AIProvider provider)
{
    OneShot<bool> answer;
    std::thread([answer, provider]() mutable { answer.resume(AppSettings::shared().apiKey(provider).has_value()); })
        .detach();
    co_return co_await answer;
}

// The provider part of a voice id ("openai:alloy" gives "openai"), else "local".
QString voiceProvider(const QString& identifier)
{
    if (!identifier.contains(QLatin1Char(':')))
        return QStringLiteral("local");
    const QStringList pieces = identifier.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("local") : pieces.first();
}

// The parts of a usage snapshot that come from the settings alone.
Metrics::Snapshot settingsSnapshot()
{
    const AppSettings& settings = AppSettings::shared();
    const SettingsStore& defaults = settings.defaults();
    Metrics::Snapshot snapshot;
    const AIProvider provider = settings.provider();
    snapshot.provider = provider.rawValue();
    snapshot.model = settings.model(provider);
    snapshot.voice = voiceProvider(defaults.string(QStringLiteral("voiceIdentifier")).value_or(QString()));
    const std::optional<AppLanguage> language
        = AppLanguage::fromRawValue(defaults.string(QStringLiteral("appLanguage")).value_or(QString()));
    snapshot.lang = language.value_or(AppLanguage::systemDefault()).rawValue();
    snapshot.onboarding = defaults.boolean(QStringLiteral("onboardingCompleted"))
                              ? QStringLiteral("done")
                              : QStringLiteral("step-%1").arg(defaults.integer(QStringLiteral("onboardingStep")));
    return snapshot;
}

std::map<QString, bool> permissionFlags(const PermissionStatus& permissions)
{
    return {{QStringLiteral("ax"), permissions.accessibility},
            {QStringLiteral("mic"), permissions.microphone},
            {QStringLiteral("speech"), permissions.speech},
            {QStringLiteral("screen"), permissions.screenRecording}};
}

} // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent)
{
    // The menus' Stop.
    connect(this, &AppDelegate::stopRequested, this, &AppDelegate::cancelEverything);
    state = std::make_unique<AppState>();
    speaker = std::make_unique<Speaker>();
    speech = std::make_unique<SpeechService>();
    voiceChat = std::make_unique<RealtimeSession>();
    regionSelector = std::make_unique<RegionSelector>();
    liveInserter = std::make_unique<LiveTextInserter>();
    // The history is on hand before the launch finishes.
    clipboardStore = std::make_unique<ClipboardStore>();
    // A data import holds every store's writes while it replaces their files; the chat store
    // is one for the process, so its hold is added once.
    static const bool chatsHeldOnImport = [] {
        StorePauses::shared().add(StorePauses::holdingQueue(ChatStore::ioQueue()));
        StorePauses::shared().add(StorePauses::holdingQueue(TaskStore::ioQueue()));
        StorePauses::shared().add(StorePauses::holdingQueue(ClipboardStore::ioQueue()));
        StorePauses::shared().add(StorePauses::holdingQueue(ReminderStore::ioQueue()));
        StorePauses::shared().add(StorePauses::holdingQueue(MemoryStore::ioQueue()));
        return true;
    }();
    Q_UNUSED(chatsHeldOnImport);
}

AppDelegate::~AppDelegate()
{
    runTask.cancel();
    // The delayed page changes and re-reads end with the delegate; their timers go with them.
    for (Job& job : m_delayedWork)
        job.cancel();
    dismissMeetingPromptTask.cancel();
    // What reads the stores and the state goes first.
    checklistWindow.reset();
    notch.reset();
    checklist.reset();
}

QCoro::Task<void> AppDelegate::startUp()
{
    QPointer<AppDelegate> self(this);
    startLogSession(QStringLiteral("Vorlex oturumu"));
    // A write to a closed pipe or socket fails instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    // The checks wait on the bus, the sound server and the X server; meanwhile the island's
    // renderer loads.
    auto checking = Permissions::snapshot(&NotchController::loadRenderer);
    const PermissionStatus permissions = co_await std::move(checking);
    if (!self)
        co_return;
    logInfo(QStringLiteral("İzinler — erişilebilirlik: %1, mikrofon: %2, konuşma: %3, ekran: %4")
                .arg(flag(permissions.accessibility), flag(permissions.microphone), flag(permissions.speech),
                     flag(permissions.screenRecording)));

    AppSettings& settings = AppSettings::shared();
    SettingsStore& defaults = settings.defaults();
    m_cannotSaveObserver = connect(&defaults, &SettingsStore::cannotSave, this, &AppDelegate::showSettingsCannotSave);
    if (!defaults.resetAside().isEmpty())
        showSettingsReset(defaults.resetAside());

    // What the island reads is made before its window; the rest waits until the window is
    // mapped, in the same turn of the loop, so it is all there before the first input comes.
    taskCenter = std::make_unique<TaskCenter>();
    taskCenter->attachState(*state);
    // The login item is a file in the user's autostart folder: cheap, and logged in its place.
    LoginItem::setLaunchAtLogin(defaults.boolean(QStringLiteral("launchAtLogin")), true);

    reminderCenter = std::make_unique<ReminderCenter>(&taskCenter->notifications());
    installReminderCallbacks();
    reminderCenter->attachTaskStore(taskCenter->store());
    reminderCenter->attachAppState(*state);

    meetingCenter = std::make_unique<MeetingCenter>();
    installMeetingCallbacks();
    meetingCenter->startDetection();

    state->setPermissions(permissions);
    checklist = std::make_unique<ChecklistCenter>(*state);

    notch = std::make_unique<NotchController>(*state, taskCenter->store(), reminderCenter->store(), *meetingCenter,
                                              *clipboardStore, *checklist, makeNotchActions(), *speaker);
    notch->showPanel();

    const AIProvider provider = settings.provider();
    // The key's mark waits for the keyring, which may be started on demand or slow to answer
    // (and its bus, where none runs, started first: a fork of this process that would hold up
    // the island's window); nothing else here needs it, so it is logged when it comes.
    const QString line = QStringLiteral("Ayarlar — sağlayıcı: %1, model: %2, dil: %3, anahtar: ")
                             .arg(provider.rawValue(), settings.model(provider), settings.speechLocale());
    settingsLine = Job::start([provider, line](CancelToken) -> QCoro::Task<void> {
        const bool hasKey = co_await hasAPIKey(provider);
        logInfo(line + (hasKey ? QStringLiteral("var") : QStringLiteral("YOK")));
    });

    agent = std::make_unique<Agent>(*state, *speaker);
    installAgentCallbacks();
    NotificationCenter& notifications = NotificationCenter::shared();
    retryObserver = notifications.observe(QStringLiteral("vorlex.llmRetryScheduled"), this,
                                          [this] { showRetryStatus(true); });
    retryRecoveredObserver = notifications.observe(QStringLiteral("vorlex.llmRetryRecovered"), this,
                                                   [this] { showRetryStatus(false); });

    // Off, the logger and its database wait until the user switches it on.
    if (settings.activityLogMode() != ActivityLogMode::off)
        ActivityLogger::shared().start();
    else
        ActivityLogger::stopShared();

    // A sign-in opens the default browser (through the portal where there is one) and brings
    // the island back when it returns.
    MCPOAuth& oauth = *MCPOAuth::shared();
    oauth.openBrowser = [](const QUrl& url) {
        Job::start([url](CancelToken) { return MCPOAuthBrowser::open(url, openInDefaultBrowser); });
    };
    oauth.activateApp = [this] {
        if (notch)
            notch->showPanel();
    };
    installMCPCallback();
    configureNotificationRoutes();
    // Neither the servers nor the network's state (its backends ask the system bus) are wanted
    // for the first frame: an offline notice comes one frame later.
    afterFirstFrame([this] {
        Job::start([](CancelToken token) { return MCPRegistry::shared().connectAll(token); });
        networkObserver = subscribe(NetworkMonitor::shared(), &NetworkMonitor::isOfflineChanged, &NetworkMonitor::isOffline,
                                    this, [this](bool offline) { state->setOfflineNotice(offline); });
    });
    // The desktop's screen readers see the application from the first frame on: the bridge to
    // them waits on the session bus, which may have to be started first.
    afterFirstFrame([] { QAccessible::setRootObject(QCoreApplication::instance()); });
    // Whether bwrap works here is known before a task's first command asks. The probe forks
    // this process, which holds up the page faults of the island's first frame, so it waits
    // for that frame.
    afterFirstFrame([] { CommandSandbox::probeInBackground(); });
    if (QQuickWindow* panel = notch->panel())
        IdleTrim::watch(panel, this);

    checklistWindow = std::make_unique<ChecklistController>(*checklist, makeChecklistActions());
    ChecklistCenter::Counts counts;
    // The meetings stand-in tells of no changes yet; its count is read on every refresh. The
    // server list, the reminder store and the task store tell of their changes.
    counts.connections = ChecklistCenter::Count::of(&MCPRegistry::shared(), &MCPRegistry::serversChanged,
                                                    [] { return MCPRegistry::shared().count(); });
    counts.reminders = ChecklistCenter::Count::of(&reminderCenter->store(), &ReminderStore::remindersChanged,
                                                  [store = &reminderCenter->store()] { return store->count(); });
    counts.backgroundTasks = ChecklistCenter::Count::of(&taskCenter->store(), &TaskStore::tasksChanged,
                                                        [store = &taskCenter->store()] { return store->count(); });
    counts.meetings.value = [store = &meetingCenter->store()] { return store->count(); };
    // The voice step is done once an enhanced or premium voice speaks the speech locale.
    const auto enhancedVoice = []() -> QCoro::Task<bool> {
        const QList<SpeechVoice> voices = co_await Speaker::loadVoices(AppSettings::shared().speechLocale());
        co_return std::any_of(voices.begin(), voices.end(),
                              [](const SpeechVoice& voice) { return voice.quality != SpeechVoice::Quality::standard; });
    };
    checklist->bind(std::move(counts), ChecklistCenter::Assets{&LocalModelManager::shared(), enhancedVoice});

    clipboardWatcher = std::make_unique<ClipboardWatcher>(*clipboardStore);
    clipboardWatcher->start();

    // The clipboard page claims its keys from the hotkey monitor while it is open.
    clipboardObserver = subscribe(state.get(), &AppState::clipboardOpenChanged, &AppState::clipboardOpen, this,
                                  [this](bool) { syncClipboardKeysFilter(); });

    buildMainMenu();
    buildStatusItem();
    startHotkeys();
    observePermissions();
    observeLanguage();

    Metrics& metrics = Metrics::shared();
    metrics.snapshot = [self] {
        if (self)
            return self->metricsSnapshot();
        Metrics::Snapshot snapshot = settingsSnapshot();
        snapshot.perms = permissionFlags(PermissionStatus());
        return snapshot;
    };
    metrics.start();

    Updater::shared();
    observeVersionGate();

    const QString locale = settings.speechLocale();
    const bool onboardingCompleted = defaults.boolean(QStringLiteral("onboardingCompleted"));
    if (onboardingCompleted) {
        const QPointer<QWindow> panel(notch->panel());
        permissionRequests = Job::start([trusted = permissions.accessibility, panel](CancelToken token) {
            return requestPermissions(trusted, panel, token);
        });
    }
    Job::start([self, locale](CancelToken) -> QCoro::Task<void> {
        if (self)
            co_await self->speaker->voicesForLanguage(locale);
    });
    prepareSpeech();
    if (!onboardingCompleted)
        openOnboardingTour(int(defaults.integer(QStringLiteral("onboardingStep"))));
    if (checklist && !state->onboardingStep())
        checklist->showIfNeeded(false);

    logInfo(QStringLiteral("Vorlex başlatıldı."));
    m_started = true;
    // The start-up's passing allocations (compiling the views, setting up the renderer, parsing
    // the stores) leave free pages inside the heap that glibc keeps; once its background work is
    // done they go back to the system.
    Job::start([self](CancelToken) -> QCoro::Task<void> {
        if (self)
            co_await self->speechPreparation.finished();
        if (self)
            co_await self->settingsLine.finished();
        malloc_trim(0);
    });
    if (m_quitRequested)
        quit();
}

void AppDelegate::afterFirstFrame(std::function<void()> work)
{
    QQuickWindow* panel = notch ? notch->panel() : nullptr;
    if (!panel) {
        work();
        return;
    }
    // The render thread tells of the frame; the work runs on this thread, once.
    connect(panel, &QQuickWindow::frameSwapped, this, std::move(work),
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void AppDelegate::prepareSpeech()
{
    // Only the service sets its preparing flag: a caller that set it first would find its own
    // call to prepare dropped.
    if (speech->preparing())
        return;
    const QPointer<AppDelegate> self(this);
    speechPreparation = Job::start([self, locale = AppSettings::shared().speechLocale()](CancelToken) -> QCoro::Task<void> {
        if (self)
            co_await self->speech->prepare(locale);
    });
}

void AppDelegate::showRetryStatus(bool retrying)
{
    if (!AppState::isBusy(state->phase()))
        return;
    state->setDetail(retrying ? Localization::shared().string(QStringLiteral("agent.status.retrying")) : QString());
    state->setVisible(true);
}

void AppDelegate::observeVersionGate()
{
    VersionGate& gate = VersionGate::shared();
    versionGateObserver = subscribe(&gate, &VersionGate::levelChanged, &VersionGate::level, this,
                                    [this](VersionGate::Level level) { applyVersionLevel(level); });
    gate.start();
}

void AppDelegate::applyVersionLevel(VersionGate::Level level)
{
    state->setUpdateBlocked(level == VersionGate::Level::blocked);
    state->setUpdateNotice(level == VersionGate::Level::notice);
    if (level == VersionGate::Level::blocked)
        cancelEverything();
}

void AppDelegate::openOnboardingTour(int step)
{
    logInfo(QStringLiteral("Kurulum turu açılıyor (adım %1).").arg(step));
    state->startOnboarding(step);
}

Metrics::Snapshot AppDelegate::metricsSnapshot() const
{
    Metrics::Snapshot snapshot = settingsSnapshot();
    snapshot.dictation = lastDictationEngine;
    snapshot.perms = permissionFlags(state->permissions());
    if (checklist) {
        const ChecklistProbe probe = checklist->probe();
        snapshot.features = {{QStringLiteral("meetings"), probe.meetings},
                             {QStringLiteral("reminders"), probe.reminders},
                             {QStringLiteral("tasks"), probe.backgroundTasks},
                             {QStringLiteral("mcp"), probe.connections},
                             {QStringLiteral("offline_model"), probe.offlineModel ? 1 : 0},
                             {QStringLiteral("personalized"), probe.personalized ? 1 : 0},
                             {QStringLiteral("activity_log"), probe.activityLogging ? 1 : 0},
                             {QStringLiteral("enhanced_voice"), probe.enhancedVoice ? 1 : 0}};
        snapshot.checklist = {{QStringLiteral("done"), checklist->completedCount()}, {QStringLiteral("total"), 11}};
    }
    return snapshot;
}

void AppDelegate::quit()
{
    if (!m_started) {
        m_quitRequested = true;
        return;
    }
    if (m_quitting)
        return;
    m_quitting = true;
    // The start-up's background work ends within its own time limits (each check and load has
    // one); the process ends after it instead of abandoning it half way.
    // An unanswered accessibility question closes.
    permissionRequests.cancel();
    Job::start([self = QPointer<AppDelegate>(this)](CancelToken) -> QCoro::Task<void> {
        if (self)
            co_await self->permissionRequests.finished();
        if (self)
            co_await self->speechPreparation.finished();
        if (self)
            co_await self->settingsLine.finished();
        // No tool's process outlives the program.
        co_await ProcessGroup::stopAll();
        QCoreApplication::quit();
    });
}

void AppDelegate::shutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // After an import the stores stay held and nothing is saved: what they still meant to
    // write belongs to the data the import replaced, and draining a held queue never ends.
    const bool storesHeld = StorePauses::shared().isPaused();
    if (!storesHeld && AppSettings::shared().defaults().boolean(QStringLiteral("analyticsEnabled")))
        Metrics::shared().save();
    if (meetingCenter) {
        meetingCenter->recorder().stopForTermination();
        meetingCenter->setRecording(false);
        meetingCenter->stopTickTimer();
    }
    // The last chat, task, reminder, memory and clipboard writes reach the disk before the process ends.
    if (!storesHeld) {
        ChatStore::drain();
        TaskStore::drain();
        ReminderStore::drain();
        MemoryStore::shared().flush();
        ClipboardStore::drain();
    }
    QObject::disconnect(panelObserver);
    QObject::disconnect(settingsObserver);
    QObject::disconnect(languageObserver);
    for (const QMetaObject::Connection& observer : permissionObservers)
        QObject::disconnect(observer);
    permissionObservers.clear();
    if (hotkey)
        hotkey->stop();
    speech->cancel();
    speaker->stop();
    ActivityLogger::stopShared();
    if (taskCenter)
        taskCenter->notifications().shutDown();
    // The island's window and its QML engine go while the application still runs: its views
    // must not outlive the state they read, and a live engine at exit is a heap nobody frees.
    notch.reset();
    // The start-up's voice listing may still run on its queue; once it has, its caller waits in
    // the event queue like the calls cancelled above.
    Speaker::drain();
    // What was cancelled above resumes through the event queue, which no longer runs after
    // quit: let those calls unwind now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

} // namespace vorlex
