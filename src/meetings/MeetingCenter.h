#pragma once

#include "foundation/JSONValue.h"
#include "foundation/Job.h"
#include "foundation/PermissionStatus.h"
#include "foundation/StandInCalls.h"
#include "meetings/MeetingDetector.h"
#include "meetings/MeetingRecorder.h"
#include "meetings/MeetingStore.h"
#include "meetings/MeetingSummarizer.h"
#include "meetings/MeetingTranscriber.h"
#include "meetings/MeetingWindowWatcher.h"
#include "meetings/SpeakerNameSampler.h"
#include "reminders/Reminder.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vorlex {

// The one coordinator of the meetings: it owns the store, the recorder, the transcriber, the
// summarizer and the window watcher, offers each meeting it detects once, starts and stops
// recordings, has them transcribed and summarised, answers the agent's meeting search and makes
// reminders from action items.
class MeetingCenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString lastErrorMessage READ lastErrorMessageText NOTIFY lastErrorMessageChanged)
    Q_PROPERTY(double transcriptionProgress READ transcriptionProgress NOTIFY transcriptionProgressChanged)

public:
    // Loads the store (which settles what the last run left unfinished) and removes the audio
    // that the retention setting no longer keeps. clients: the summarizer's model clients, by
    // default a set with long time-outs for long transcripts. engines: the transcriber's.
    explicit MeetingCenter(std::shared_ptr<LLMClientSet> clients = nullptr, QObject* parent = nullptr,
                           SpeechToTextEngineFactory engines = makeSpeechToTextEngine);
    ~MeetingCenter() override;

    MeetingStore& store() { return *m_store; }
    MeetingRecorder& recorder() { return m_recorder; }
    MeetingSummarizer& summarizer() { return *m_summarizer; }
    MeetingTranscriber& transcriber() { return *m_transcriber; }
    SpeakerNameSampler& nameSampler() { return m_nameSampler; }

    double elapsed() const { return m_elapsed; }
    bool isRecording() const { return m_isRecording; }
    void setRecording(bool recording);
    const std::optional<QString>& lastErrorMessage() const { return m_lastErrorMessage; }
    QString lastErrorMessageText() const { return m_lastErrorMessage.value_or(QString()); }
    double transcriptionProgress() const { return m_transcriptionProgress; }

    // Starts or restarts detection by the "meetingDetection" setting, forgetting what was asked.
    void startDetection();
    // The meeting open now, without the checks' memory: what a starting recording is named by.
    static std::optional<MeetingDetector::Detection> detectForRecording();
    // Stores a new meeting as "recording" and starts the recorder; a failure leaves the list as
    // it was and its text in lastErrorMessage.
    QCoro::Task<void> startRecording();
    // Stops the recorder and hands the meeting on to be transcribed.
    QCoro::Task<void> stopRecording();
    // Transcribes that meeting again from its kept audio, with the offsets and marks its
    // recording left beside it; nothing for an unknown meeting or one without audio.
    QCoro::Task<void> transcribe(QUuid meetingID);
    // The names heard during a meeting's recording, handed to its transcription.
    void addSpeakerMark(const QUuid& meetingID, SpeakerMark mark);
    // The transcriber's progress, from any thread.
    void reportProgress(double fraction);
    // Makes or remakes the meeting's summary; a failure ends in the meeting's error text.
    QCoro::Task<void> summarize(QUuid meetingID);
    // A reminder for one action item, tomorrow at 09:00 unless the item is due at a time.
    void createReminder(const QUuid& meetingID, const QUuid& actionItemID);
    // The refused meeting is not offered again until a check misses it for an hour.
    void declineMeeting(const MeetingDetector::Detection& detection);
    // Stops the recording's elapsed-time timer.
    void stopTickTimer();
    // "Meeting <day month time>" in the interface language.
    static QString defaultTitle();
    // The file's size in the system's byte-count words, or "yok" when it cannot be read.
    static QString audioSizeText(const QString& path);

    // Makes a reminder for a meeting's action item; its id.
    std::function<std::optional<QUuid>(const ReminderDraft& draft)> onCreateReminder;
    // A meeting window was found; true when its card was shown.
    std::function<bool(const MeetingDetector::Detection& detection)> onMeetingDetected;
    // The permissions as the shell last read them: a check runs only with screen recording and
    // the microphone, and asks nothing of the system itself. Without it nothing is detected.
    std::function<PermissionStatus()> permissions;

    MeetingWindowWatcher& windowWatcher() { return m_windowWatcher; }

    // The meeting-search tool's answer for the model: at most 10 meetings, newest first.
    QString searchMeetingsToolText(const JSONValue& arguments) const;
    // An internet date-time with "Z" or an offset, else a bare day at local midnight.
    static std::optional<QDateTime> parseToolDate(const QString& text);
    static QString meetingToolText(const Meeting& meeting, const QString& localeCode, bool includeTranscript,
                                   const QStringList& words);

Q_SIGNALS:
    void meetingsChanged();
    void elapsedChanged();
    void isRecordingChanged();
    void lastErrorMessageChanged();
    void transcriptionProgressChanged();

private:
    // What the center remembers of one detected meeting, under its identity.
    struct MeetingMemory {
        QDateTime lastSeen;
        bool asked = false;
        // Implies asked.
        bool declined = false;
        bool isBrowserBased = false;
        QString bundleID;
    };

    void setLastErrorMessage(std::optional<QString> message);
    void setElapsed(double elapsed);
    void startTickTimer();
    void scheduleTick();
    // Transcribes a finished recording, stores the lines, summarises and applies retention.
    QCoro::Task<void> processRecording(MeetingRecorder::Result result);
    // Gathers the changed applications for one check 0.4 s after the last change.
    void scheduleDetectionCheck(const std::optional<QString>& bundleID);
    void runDetectionCheck(const std::optional<QSet<QString>>& scope);
    void forgetStaleMemory(const std::optional<QString>& currentIdentity, const std::optional<QSet<QString>>& scope);
    void logDetectionTitles(const QString& text);
    void setTranscriptionProgress(double progress);

    std::unique_ptr<MeetingStore> m_store;
    MeetingRecorder m_recorder;
    std::unique_ptr<MeetingSummarizer> m_summarizer;
    std::unique_ptr<MeetingTranscriber> m_transcriber;
    // By meeting: a retry of one meeting never names its speakers after another's.
    std::map<QUuid, std::vector<SpeakerMark>> m_speakerMarks;
    // Reads who is speaking while a detected meeting records.
    SpeakerNameSampler m_nameSampler;
    double m_elapsed = 0;
    bool m_isRecording = false;
    bool m_isStarting = false;
    std::unique_ptr<ClockTimer> m_tickTimer;
    std::optional<QString> m_lastErrorMessage;
    double m_transcriptionProgress = 0;

    static constexpr std::chrono::milliseconds detectionDebounce{400};
    static constexpr double browserForgetInterval = 300;
    static constexpr double appForgetInterval = 30;
    static constexpr double declinedForgetInterval = 3600;
    MeetingWindowWatcher m_windowWatcher;
    Job m_pendingCheck;
    QSet<QString> m_pendingScope;
    bool m_pendingScopeAll = false;
    std::optional<QString> m_lastLoggedTitles;
    QHash<QString, MeetingMemory> m_memory;
};

// Newest first by start; equal starts keep their order.
void meetingsSortInPlace(std::vector<Meeting>& meetings);
// The meeting's searchable texts, lower-cased: title, summary, then transcript.
QStringList searchTexts(const Meeting& meeting);

} // namespace vorlex
