#pragma once

#include "app/VersionGate.h"
#include "app/metrics/Metrics.h"
#include "foundation/Job.h"
#include "foundation/PermissionStatus.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSystemTrayIcon;
class QWindow;

namespace vorlex {

class Agent;
class AppState;
class ChecklistCenter;
class ChecklistController;
class ClipboardStore;
class ClipboardWatcher;
class HotkeyMonitor;
class LiveTextInserter;
class MeetingCenter;
class NotchController;
class RealtimeSession;
class RegionSelector;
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
    // The permission requests the start-up asks for in the background after the tour, and the
    // speech service's preparation: a quit waits for both.
    Job permissionRequests;
    Job speechPreparation;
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

private:
    void showRetryStatus(bool retrying);
    void startHotkeys();
    void observeVersionGate();
    // Prepares dictation for the speech locale unless a preparation is running.
    void prepareSpeech();
    QCoro::Task<void> requestMissingPermissions();

    bool m_started = false;
    bool m_quitRequested = false;
    bool m_quitting = false;
    bool m_shutDown = false;
};

} // namespace vorlex
