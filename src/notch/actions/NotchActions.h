#pragma once

#include "foundation/Permissions.h"
#include "reminders/ReminderRepeat.h"

#include <QtCore/QDateTime>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace vorlex {

// Everything a page of the island can ask the application to do. Pages never reach a service:
// they call the callback that names their intent. The application builds one value at start-up
// and every page gets a copy. All are called on the main thread and return at once; an unset
// callback is a page that has nothing to call, so callers go through call().
struct NotchActions {
    std::function<void()> toggleListening;
    std::function<void()> stop;
    std::function<void()> openSettings;
    std::function<void()> openChat;
    std::function<void(const QString& text)> sendChat;
    std::function<void()> newChat;
    std::function<void(const QUuid& sessionID)> openSession;
    std::function<void(const QUuid& sessionID)> deleteSession;
    std::function<void()> toggleHistory;
    std::function<void()> quit;
    std::function<void(Permissions::SettingsPane pane)> openPermission;
    std::function<void()> openTasks;
    std::function<void(const QString& prompt)> createTask;
    std::function<void(const QUuid& taskID)> cancelTask;
    std::function<void(const QUuid& taskID, bool allowed)> approveTask;
    std::function<void(bool accepted)> resolveMCPPrompt;
    std::function<void(const QUuid& taskID)> deleteTask;
    std::function<void()> devTriggerApproval;
    std::function<void()> devToggleMeetingRecording;
    std::function<void(const QUuid& itemID)> pasteClipboardItem;
    std::function<void(const QUuid& itemID)> deleteClipboardItem;
    std::function<void()> clearClipboard;
    std::function<void()> openMeetings;
    std::function<void()> openConnections;
    std::function<void()> toggleMeetingRecording;
    std::function<void(const QUuid& meetingID)> retryMeeting;
    std::function<void(const QUuid& meetingID)> summarizeMeeting;
    std::function<void(const QUuid& meetingID, const QUuid& actionItemID)> createMeetingReminder;
    std::function<void(const QUuid& meetingID)> deleteMeeting;
    std::function<void()> refreshMeetingDetection;
    std::function<void()> startMeetingFromPrompt;
    std::function<void()> dismissMeetingPrompt;
    std::function<void()> openReminders;
    std::function<void(const QString& title, const QDateTime& fireDate, const ReminderRepeat& repeatRule,
                       const std::optional<QString>& taskPrompt)>
        createReminder;
    std::function<void(const QUuid& reminderID)> completeReminder;
    std::function<void(const QUuid& reminderID)> snoozeReminder;
    std::function<void(const QUuid& reminderID)> deleteReminder;
    std::function<void(const QUuid& reminderID)> dismissReminderAlarm;
    std::function<void(const QUuid& reminderID)> closeReminderAlarm;
    std::function<void(const QUuid& reminderID)> openReminderResult;
    std::function<void()> refreshPermissions;
    std::function<void()> focusPanel;
    std::function<void()> restartOnboarding;
    // The on-screen rectangle of the tour's final seal; an empty rectangle means none.
    std::function<void(const QRectF& sealRect)> finishOnboarding;
    std::function<void()> showChecklist;
    std::function<void()> checkForUpdates;

    // Calls the callback when it is set.
    template <typename... Args, typename... Given>
    static void call(const std::function<void(Args...)>& callback, Given&&... arguments)
    {
        if (callback)
            callback(std::forward<Given>(arguments)...);
    }
};

} // namespace vorlex
