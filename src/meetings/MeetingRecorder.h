#pragma once

#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioInput.h"
#include "platform/audio/SystemAudioCapture.h"
#include "platform/power/KeepAwake.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace vorlex {

class AudioFileWriter;
class ClockTimer;
class SystemAudioWriter;

// Records one meeting at a time into two files named by the meeting's id: the microphone
// ("-mic.m4a", at the source's rate and channels) and what the meeting application plays
// ("-system.m4a", 48 kHz stereo). Each file starts with its own first audio; the start offsets
// say, on the wall clock, how long after the start that came, so both tracks share a timeline.
// Lives on the main thread; encoding runs on two serial queues, and the capture callbacks
// only copy.
class MeetingRecorder : public QObject {
    Q_OBJECT

public:
    // What a finished recording hands to the meeting center.
    struct Result {
        QUuid meetingID;
        double duration = 0;
        double micStartOffset = 0;
        double systemStartOffset = 0;
        bool hasSystemAudio = false;
        std::optional<QString> failureMessage;
    };

    // What can be recorded from: the sound server's outputs.
    struct Content {
        int sinks = 0;
    };

    // How long stop and quit wait for the system file.
    static constexpr Clock::Duration finishLimit{5000};

    explicit MeetingRecorder(QObject* parent = nullptr);
    ~MeetingRecorder() override;

    // Microphone and screen access, and the outputs; throws AppError with the user's text.
    QCoro::Task<Content> checkPermissions();
    // Starts both tracks. appProcesses: the meeting application's processes (none for a
    // recording started by hand, or when they are gone: then every program but this one is
    // recorded). Throws AppError; on failure nothing runs and no file is left.
    QCoro::Task<void> start(QUuid meetingID, std::vector<pid_t> appProcesses, Content content);
    // Closes both files; nothing when no recording is under way.
    QCoro::Task<std::optional<Result>> stop();
    // At quit: closes the microphone file and gives the system file at most finishLimit.
    void stopForTermination();

    bool isRecording() const { return m_isRecording; }
    const std::optional<QUuid>& currentMeetingID() const { return m_currentMeetingID; }
    const std::optional<QDateTime>& startedAt() const { return m_startedAt; }
    const std::optional<QString>& lastErrorMessage() const { return m_lastErrorMessage; }
    const std::optional<QString>& micWriteError() const { return m_micWriteError; }

    // The system track's queue, where its samples and its finishing run in order.
    SerialQueue& systemQueue() { return m_audioQueue; }
    // Runs on the system queue after each fragment of the system file reached the disk, and on
    // the microphone queue for the microphone file: the file's name and its length so far.
    std::function<void(const QString& file, double seconds)> onFragment;

private:
    void startMicrophone(const QUuid& meetingID);
    void tapMicrophone();
    void startSystemAudio(const QUuid& meetingID, const std::vector<pid_t>& appProcesses, const QDateTime& startInstant,
                          const Content& content);
    void discardMicrophone(const QUuid& meetingID);
    void closeMicrophone();
    void handleMicEnd();
    void noteMicStart(const QDateTime& startInstant);
    void noteMicWriteError(const QString& description);
    void scheduleTick();
    void endRecording();

    bool m_isRecording = false;
    std::optional<QUuid> m_currentMeetingID;
    std::optional<QDateTime> m_startedAt;
    SerialQueue m_micQueue{QStringLiteral("com.kestrova.vorlex.meeting.mic")};
    SerialQueue m_audioQueue{QStringLiteral("com.kestrova.vorlex.meeting.audio")};
    AudioInput m_mic;
    std::shared_ptr<AudioFileWriter> m_micFile;
    std::optional<AudioFormat> m_micFormat;
    std::optional<double> m_micStartOffset;
    std::shared_ptr<std::atomic<bool>> m_micStartNoted;
    SystemAudioCapture m_capture;
    std::shared_ptr<SystemAudioWriter> m_systemWriter;
    std::unique_ptr<ClockTimer> m_tick;
    KeepAwake m_keepAwake;
    std::optional<QString> m_lastErrorMessage;
    std::optional<QString> m_micWriteError;
};

} // namespace vorlex
