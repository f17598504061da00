#pragma once

#include "outcome/ToolOutcome.h"
#include "agent/region/ScreenRegion.h"
#include "app/HotkeyMonitor.h"
#include "app/MenuActions.h"
#include "app/VersionGate.h"
#include "metrics/Metrics.h"
#include "foundation/CancelToken.h"
#include "foundation/Clock.h"
#include "foundation/JSONValue.h"
#include "foundation/Job.h"
#include "foundation/PermissionStatus.h"
#include "guides/ChecklistActions.h"
#include "guides/OnboardingStep.h"
#include "mcp/MCPConnectionPrompt.h"
#include "meetings/MeetingDetector.h"
#include "notch/actions/NotchActions.h"
#include "reminders/Reminder.h"
#include "records/ChatAttachment.h"
#include "records/ChatMessage.h"
#include "voice/RealtimeSession.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QSystemTrayIcon;
class QWindow;

namespace vorlex {

class AccessibilityStatusWatcher;
class Agent;
class AppState;
class ChecklistCenter;
class ChecklistController;
class ClipboardStore;
class ClipboardWatcher;
class LiveTextInserter;
class MainMenu;
class MeetingCenter;
class NotchController;
class RegionSelector;
struct ClipboardItem;
class ReminderCenter;
class Speaker;
class SpeechService;
class TaskCenter;

// The root of the application: it creates every long-lived service, wires them together at
// start-up in a fixed order and takes them down in a fixed order at the end. Nothing else
// creates a service or installs its callbacks. It holds every service for the life of the
// process; what a service holds back into it is weak. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // Creates the state, the voice services, the region marker, the live writer and the
    // clipboard history with its stored entries; nothing else runs yet.
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence, once the event loop runs: ends with the log line "Vorlex
    // başlatıldı.". It waits only for the permission snapshot.
    QCoro::Task<void> startUp();
    // The shut-down sequence, when the application is about to quit; runs once.
    void shutDown();
    // Asks the application to quit, which runs the shut-down; during the start-up, as soon as
    // that has ended.
    void quit();
    bool hasStarted() const { return m_started; }

    // Mirrors a level of the version gate into the state.
    void applyVersionLevel(VersionGate::Level level);
    // Shows the first-run tour at step.
    void openOnboardingTour(int step);
    // The tour's end: the getting-started list takes over, after the seal's flight to it from
    // sealRect (none when empty).
    void finishOnboarding(const QRectF& sealRect);
    // The configuration part of a usage packet.
    Metrics::Snapshot metricsSnapshot() const;

    // The services and the state of the interaction flows, in the order they are declared
    // for. The optional services are null only until the start-up has made them.
    std::unique_ptr<AppState> state;
    std::unique_ptr<Speaker> speaker;
    std::unique_ptr<SpeechService> speech;
    std::unique_ptr<RealtimeSession> voiceChat;
    // The sound file of the listening cue, and the sound name it was loaded for.
    std::optional<QString> listeningCue;
    QString listeningCueName;
    std::unique_ptr<NotchController> notch;
    // The island window while it is on screen, else null: the window that open and save
    // dialogs belong to. Filled in by the island.
    std::function<QWindow*()> visibleIslandPanel = [] { return static_cast<QWindow*>(nullptr); };
    std::unique_ptr<ChecklistCenter> checklist;
    std::unique_ptr<ChecklistController> checklistWindow;
    std::unique_ptr<HotkeyMonitor> hotkey;
    std::unique_ptr<Agent> agent;
    std::unique_ptr<TaskCenter> taskCenter;
    std::unique_ptr<ReminderCenter> reminderCenter;
    std::unique_ptr<MeetingCenter> meetingCenter;
    // The meeting card's automatic dismissal.
    Job dismissMeetingPromptTask;
    std::unique_ptr<QSystemTrayIcon> statusItem;
    std::unique_ptr<RegionSelector> regionSelector;
    std::unique_ptr<LiveTextInserter> liveInserter;
    // The current agent request.
    Job runTask;
    // The permission requests the start-up asks for in the background after the tour, the
    // speech service's preparation and the settings line, which waits for the keyring: a quit
    // waits for all three.
    Job permissionRequests;
    Job speechPreparation;
    Job settingsLine;
    // A success or speaking line was interrupted by listening; shown again when nothing is heard.
    bool interruptedSuccess = false;
    std::vector<QMetaObject::Connection> permissionObservers;
    QMetaObject::Connection panelObserver;
    QMetaObject::Connection settingsObserver;
    QMetaObject::Connection languageObserver;
    QMetaObject::Connection versionGateObserver;
    QMetaObject::Connection networkObserver;
    QMetaObject::Connection retryObserver;
    QMetaObject::Connection retryRecoveredObserver;
    // Null: never, the distant past.
    QDateTime lastPermissionRefresh;
    QDateTime lastNotificationRouteAt;
    std::unique_ptr<ClipboardStore> clipboardStore;
    std::unique_ptr<ClipboardWatcher> clipboardWatcher;
    QMetaObject::Connection clipboardObserver;
    bool listening = false;
    bool listeningLocked = false;
    // Late results of an older talk session carry an older generation and are dropped.
    int64_t listeningGeneration = 0;
    bool dictating = false;
    bool dictationLocked = false;
    int64_t dictationGeneration = 0;
    bool dictatingIntoTour = false;
    std::optional<QDateTime> dictationStartedAt;
    // The engine of the running or last dictation.
    std::optional<QString> lastDictationEngine;

    // talk, dictation, clipboard keys and the island's actions
public:
    // Talk: the held keys, their release (a quick tap locks the session), the island's listen
    // button; the transcript goes to the agent with the region marked meanwhile.
    void talkPressed();
    void startListening(bool fromMenu);
    void talkReleased(bool wasTap);
    void finishListening();
    void handleListeningResult(int64_t generation, std::optional<ScreenRegion> region, QString transcript);
    void toggleListening();
    // The chat's typed request; with a version block or no key the text goes back to the draft.
    void submitTypedRequest(const QString& text);
    void openTypingMode();
    // Escape: stops listening, dictation, the running request, speech and the voice chat.
    void cancelEverything();
    void requestAPIKey();
    // A shortcut of another tour page than the one showing is ignored, with a log line.
    bool isBlockedByTour(OnboardingStep step);

    // Dictation into the focused field of any application, and the voice chat.
    void startDictation();
    void dictationReleased(bool wasTap);
    void finishDictation();
    void confirmLocked();
    void startVoiceChat();
    void stopVoiceChat();
    void voiceChatEnded(const std::optional<QString>& error);
    void voiceChatStatus(RealtimeSession::Status status);
    static QString dictationEngineLabel(const QString& engineName);

    // The clipboard history's hotkey and page keys, typing mode, the tour's held keys and the
    // two filters of keys the hotkey monitor claims.
    void openClipboardHistory();
    bool handleClipboardKey(HotkeyMonitor::ClipboardKey key);
    // False when the entry could not be put on the clipboard (the failure is shown then).
    bool pasteClipboardItem(const QUuid& id);
    bool writeClipboardItem(const ClipboardItem& item);
    void toggleTypingMode();
    void mirrorModifierFlags(uint32_t flags);
    void syncConfirmFilter();
    void syncClipboardKeysFilter();
    // Starts the hotkey monitor again (it forgets its filters then) and gives it back both.
    void restartHotkeys(bool trusted);

    NotchActions makeNotchActions();
    ChecklistActions makeChecklistActions();
    // The agent's clipboard, task, reminder and meeting callbacks.
    void installAgentCallbacks();

    // The finishing work of the last talk and dictation session, awaiting the final transcript.
    Job listeningFinish;
    Job dictationFinish;
    // The meeting recording and the other work the island's actions start.
    Job islandWork;

private:
    QCoro::Task<void> runDictationStart(int64_t attempt);
    QCoro::Task<void> runDictationResult(int64_t generation, Clock::Duration release, QString text);
    QCoro::Task<void> insertDictation(QString text, Clock::Duration release);
    QCoro::Task<void> runTourTalk(QString text, CancelToken token);
    void writeLivePartial(const QString& text);
    void retractLiveText();
    void recordDictationTime(Clock::Duration release);
    // The closing notice of a dictation whose text went out: titleKey with detail, or with
    // the run's error message when it was cut short.
    void showDictationDone(const char* titleKey, const QString& detail);
    void startAgentRun(QString text, bool typingMode, std::vector<ChatMessage> history,
                       std::vector<ChatAttachment> attachments, std::optional<ScreenRegion> region);
    void refuseBlockedRequest();
    bool versionBlocked() const;
    void wireVoiceChat();
    // The listening cue; points at the desktop's sound player.
    void playListeningCue();
    ToolOutcome pasteClipboardForAgent(int position);

    // A dictation press waits for the live writer before the engine starts; a release or a
    // cancel meanwhile is applied once it has.
    bool m_dictationStarting = false;
    std::optional<bool> m_pendingDictationRelease;
    int64_t m_dictationAttempt = 0;
    // The partial being written live; the final text waits for it.
    Job m_liveUpdate;
    // The last agent run, also once cancelled: the agent has one token, so a new run starts
    // only after the old one has seen its own cancellation.
    Job m_lastAgentRun;

public:
    // menus, status item, service callbacks and observers
    //
    // The menus' actions. Settings: the settings page, the application and the island brought
    // to the front. Chat: the typed-request mode. Updates: a check the user started.
    void openSettings();
    void openChatFromMenu();
    void checkForUpdates();
    // Whether a menu item may be chosen now: the update check only while one can start.
    bool validateMenuItem(const QAction* item) const;
    // What the menus call, each holding the delegate weakly.
    MenuActions menuActions();
    // The main menu, built again on every language change; null before the start-up built it.
    MainMenu* mainMenu() const { return m_mainMenu.get(); }
    void buildMainMenu();
    // Replaces the status item; without a tray on the desktop there is none (logged).
    void buildStatusItem();
    // "vorlex://" addresses go to the MCP sign-in, the connections page opens 0.9 s later;
    // others are ignored.
    void handleOpenURLs(const QList<QUrl>& urls);
    // What a later launch handed over: its addresses, or a reopen when it brought none.
    void handleArguments(const QStringList& arguments);
    // A second launch without addresses: the tour, the running tasks or the settings come up.
    bool handleReopen();
    // The application and the island panel (when it exists) to the front, with the keyboard.
    void activateIsland();

    // The panel openers the service callbacks share.
    void openTasksPanel();
    void openRemindersPanel();
    void openMeetingsPanel();
    void openConnectionsPanel();
    void openTaskFromNotification(const QUuid& taskID);
    // The agent's clipboard tools, by position counted from 1 at the newest entry.
    ToolOutcome clipboardHistoryForAgent(std::optional<int> position, std::optional<int> limit) const;
    // The failure for a position outside the history, nothing for a valid one.
    std::optional<ToolOutcome> clipboardPositionFailure(int position) const;
    void startTaskFromChat(const QString& prompt, const std::optional<QString>& title);
    QString createReminderForAgent(const ReminderDraft& draft);
    QString listRemindersForAgent();
    bool cancelReminderForAgent(const QUuid& reminderID);
    QString searchMeetingsForAgent(const JSONValue& input);
    bool hasMeetingsForAgent() const;
    // The meeting card, unless something else holds the island; true when it shows.
    bool showMeetingPrompt(const MeetingDetector::Detection& detection);
    // The card after an MCP connect, unless an approval or the tour holds the island.
    void showMCPConnected(const MCPConnectionPrompt& prompt);
    // The answers to notifications.
    void routeNotificationTap();
    void routeTaskNotification(const QUuid& taskID);
    void routeReminderResponse(const QUuid& reminderID, const QString& action);

    // Permissions are read again when the desktop's accessibility changes (after 0.7 s), when
    // the application becomes active, and when the menu or the settings open (at most every 3 s).
    void refreshPermissionsIfStale(bool force);
    void onAccessibilityChanged();
    void onAppActivated();
    QCoro::Task<void> applyPermissionSnapshot();
    void onSettingsClosed();
    // The menus and the status item in the new language; dictation and voices for its locale.
    void applyLanguageChange();
    // Told once when the settings file cannot be written.
    void showSettingsCannotSave(const QString& cause);
    // Told once, at start, when the settings file could not be decoded and was moved aside.
    void showSettingsReset(const QString& asidePath);

    // A delayed page change or a permission re-read is still under way.
    bool hasDelayedWork() const;

    static constexpr std::chrono::milliseconds urlReturnDelay{900};
    static constexpr std::chrono::milliseconds reopenDelay{400};
    static constexpr std::chrono::milliseconds notificationRouteGrace{1000};
    static constexpr std::chrono::milliseconds accessibilitySettleDelay{700};
    static constexpr std::chrono::milliseconds permissionRefreshThrottle{3000};
    static constexpr std::chrono::seconds meetingPromptLifetime{30};

Q_SIGNALS:
    // The menus' Stop: every running interaction is to be cancelled.
    void stopRequested();

private:
    void installReminderCallbacks();
    void installMeetingCallbacks();
    void installMCPCallback();
    void configureNotificationRoutes();
    void observePermissions();
    void observeLanguage();

    std::unique_ptr<MainMenu> m_mainMenu;
    std::unique_ptr<AccessibilityStatusWatcher> m_accessibilityWatcher;
    // The 0.7 s waits after accessibility changes, the URL and reopen delays, the re-reads.
    std::vector<Job> m_delayedWork;
    // Keeps a delayed job with the others, dropping those that ended.
    void addDelayedWork(Job job);
    QMetaObject::Connection m_cannotSaveObserver;

    void showRetryStatus(bool retrying);
    void startHotkeys();
    void observeVersionGate();
    // Prepares dictation for the speech locale unless a preparation is running.
    void prepareSpeech();
    // Runs work once the island has drawn its first frame (at once without an island), for
    // start-up work that would only slow that frame.
    void afterFirstFrame(std::function<void()> work);
    QCoro::Task<void> requestMissingPermissions();

    bool m_started = false;
    bool m_quitRequested = false;
    bool m_quitting = false;
    bool m_shutDown = false;
};

} // namespace vorlex
