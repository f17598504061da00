#pragma once

#include "foundation/JSONValue.h"
#include "foundation/StandInCalls.h"
#include "meetings/MeetingDetector.h"
#include "meetings/MeetingRecorder.h"
#include "meetings/MeetingStore.h"
#include "reminders/Reminder.h"

#include <QCoro/QCoroTask>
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
    QCoro::Task<void> startRecording()
    {
        StandInCalls::record("MeetingCenter.startRecording");
        co_return;
    }
    QCoro::Task<void> stopRecording()
    {
        StandInCalls::record("MeetingCenter.stopRecording");
        co_return;
    }
    // Transcribes that meeting again; summarises it.
    QCoro::Task<void> transcribe(QUuid)
    {
        StandInCalls::record("MeetingCenter.transcribe");
        co_return;
    }
    QCoro::Task<void> summarize(QUuid)
    {
        StandInCalls::record("MeetingCenter.summarize");
        co_return;
    }
    // A reminder for one action item of a meeting.
    void createReminder(const QUuid&, const QUuid&) { StandInCalls::record("MeetingCenter.createReminder"); }
    // The refused meeting is not offered again for a while.
    void declineMeeting(const MeetingDetector::Detection&) { StandInCalls::record("MeetingCenter.declineMeeting"); }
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
