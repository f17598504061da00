#pragma once

#include <QtCore/QString>

#include <functional>

namespace vorlex {

// What the getting-started checklist can ask the application to do, in the checklist's own
// terms; the application builds one value at start-up.
struct ChecklistActions {
    // The settings category id to show ("personalization", "activity", "ai").
    std::function<void(const QString& category)> openSettings;
    std::function<void()> openConnections;
    std::function<void()> openReminders;
    std::function<void()> openTasks;
    std::function<void()> openMeetings;
    std::function<void()> openFeatures;
    std::function<void()> openClipboard;
    std::function<void()> openVoiceDownload;
    std::function<void()> requestScreenRecording;
};

} // namespace vorlex
