#pragma once

#include "foundation/StandInCalls.h"
#include "meetings/MeetingRecorder.h"
#include "meetings/MeetingDetector.h"
#include "meetings/MeetingStore.h"
#include "foundation/JSONValue.h"
#include "reminders/Reminder.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace vorlex {

// Detects, records and summarises meetings; a stand-in that detects none.
class MeetingCenter {
public:
    MeetingCenter() { StandInCalls::record("MeetingCenter.init"); }

    // True while a meeting is recorded.
    bool isRecording = false;

    MeetingStore& store() { return m_store; }
    MeetingRecorder& recorder() { return m_recorder; }
    // Starts or restarts detection by the "meetingDetection" setting.
    void startDetection() { StandInCalls::record("MeetingCenter.startDetection"); }
    // Stops the recording's elapsed-time timer.
    void stopTickTimer() { StandInCalls::record("MeetingCenter.stopTickTimer"); }

    // Makes a reminder for a meeting's action item; its id.
    std::function<std::optional<QUuid>(const ReminderDraft& draft)> onCreateReminder;
    // A meeting window was found; true when its card was shown.
    std::function<bool(const MeetingDetector::Detection& detection)> onMeetingDetected;
    // The meeting-search tool's answer for the model.
    QString searchMeetingsToolText(const JSONValue&)
    {
        StandInCalls::record("MeetingCenter.searchMeetingsToolText");
        return QStringLiteral("No meetings were found.");
    }

private:
    MeetingStore m_store;
    MeetingRecorder m_recorder;
};

} // namespace vorlex
