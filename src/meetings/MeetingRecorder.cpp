#include "meetings/MeetingRecorder.h"

#include "foundation/AppError.h"
#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/OneShot.h"
#include "foundation/Permissions.h"
#include "meetings/Meeting.h"
#include "meetings/SystemAudioWriter.h"
#include "platform/audio/AudioFileWriter.h"
#include "platform/audio/SoundServerError.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QSemaphore>

#include <cmath>

namespace vorlex {

namespace {

QString recorderText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

QString recorderFormat(const char* key, const QString& detail)
{
    return Localization::shared().format(QString::fromLatin1(key), {QVariant(detail)});
}

double secondsSince(const QDateTime& instant) { return double(instant.msecsTo(Clock::sharedNow())) / 1000.0; }

// A rate written as a floating-point number: 48000 gives "48000.0".
QString rateText(double rate) { return QString::number(rate, 'f', 1); }

} // namespace

MeetingRecorder::MeetingRecorder(QObject* parent) : QObject(parent) {}

MeetingRecorder::~MeetingRecorder()
{
    m_mic.stop();
    m_capture.stop();
}

QCoro::Task<MeetingRecorder::Content> MeetingRecorder::checkPermissions()
{
    if (m_isRecording)
        throw AppError(recorderText("error.meeting.alreadyRecording"));
    bool microphone = co_await Permissions::microphoneAvailable();
    if (!microphone)
        microphone = co_await Permissions::requestMicrophone();
    if (!microphone)
        throw AppError(recorderText("error.meeting.needsMic"));
    // There is no access prompt on this desktop: the second look is the one request.
    bool screen = co_await Permissions::screenReadable();
    if (!screen)
        screen = co_await Permissions::screenReadable();
    if (!screen)
        throw AppError(recorderText("error.meeting.needsScreenRecording"));
    try {
        co_return Content{SystemAudioCapture::sinkCount()};
    } catch (const SoundServerError&) {
        throw AppError(recorderText("error.meeting.screenAccessDenied"));
    }
}

QCoro::Task<void> MeetingRecorder::start(QUuid meetingID, std::vector<pid_t> appProcesses, Content content)
{
    if (m_isRecording)
        throw AppError(recorderText("error.meeting.alreadyRecording"));
    m_lastErrorMessage.reset();
    m_micWriteError.reset();
    m_micStartOffset.reset();
    m_currentMeetingID = meetingID;
    const QDateTime startInstant = Clock::sharedNow();
    m_startedAt = startInstant;
    try {
        startMicrophone(meetingID);
    } catch (...) {
        m_currentMeetingID.reset();
        m_startedAt.reset();
        throw;
    }
    try {
        startSystemAudio(meetingID, appProcesses, startInstant, content);
    } catch (...) {
        discardMicrophone(meetingID);
        m_currentMeetingID.reset();
        m_startedAt.reset();
        throw;
    }
    m_isRecording = true;
    scheduleTick();
    // Only a recording whose two tracks both started keeps the computer awake.
    QPointer<MeetingRecorder> self(this);
    co_await m_keepAwake.hold(QStringLiteral("Meeting recording in progress"));
    if (!self)
        co_return;
    logInfo(QStringLiteral("Toplantı kaydı başladı (") + meetingID.toString(QUuid::WithoutBraces).toUpper().left(8)
            + QStringLiteral(")."));
}

void MeetingRecorder::startMicrophone(const QUuid& meetingID)
{
    std::optional<AudioFormat> format;
    try {
        format = AudioInput::inputFormat();
    } catch (const SoundServerError&) {
        format.reset();
    }
    if (!format || format->sampleRate <= 0 || format->channels <= 0)
        throw AppError(recorderText("error.speech.noMicInput"));
    m_micFile = std::make_shared<AudioFileWriter>(
        AudioFileWriter::Settings{Meeting::micFile(meetingID), int(format->sampleRate), format->channels, 64000});
    m_micFile->onFragment = [this](double seconds) {
        if (onFragment)
            onFragment(Meeting::micFile(*m_currentMeetingID), seconds);
    };
    m_micFormat = format;
    m_micStartNoted = std::make_shared<std::atomic<bool>>(false);
    try {
        tapMicrophone();
    } catch (const SoundServerError& error) {
        m_micFile.reset();
        m_micFormat.reset();
        QFile::remove(Meeting::micFile(meetingID));
        throw AppError(recorderFormat("error.speech.engineStart", error.text()));
    }
}

void MeetingRecorder::tapMicrophone()
{
    // The block handler runs on the sound server's thread: it copies, queues the write and
    // touches nothing of the recorder.
    std::shared_ptr<AudioFileWriter> file = m_micFile;
    std::shared_ptr<std::atomic<bool>> noted = m_micStartNoted;
    const QDateTime startInstant = *m_startedAt;
    m_mic.start(
        *m_micFormat,
        [this, file, noted, startInstant](std::span<const float> block) {
            m_micQueue.post([this, file, copy = std::vector<float>(block.begin(), block.end())] {
                try {
                    file->write(copy);
                } catch (...) {
                    const QString description = errorDescription(std::current_exception());
                    QMetaObject::invokeMethod(this, [this, description] { noteMicWriteError(description); },
                                              Qt::QueuedConnection);
                }
            });
            if (!noted->exchange(true))
                QMetaObject::invokeMethod(this, [this, startInstant] { noteMicStart(startInstant); },
                                          Qt::QueuedConnection);
        },
        [this] { QMetaObject::invokeMethod(this, [this] { handleMicEnd(); }, Qt::QueuedConnection); },
        m_micFormat->channels,
        [this] {
            QMetaObject::invokeMethod(
                this,
                [] { logInfo(QStringLiteral("Ses aygıtı değişti; mikrofon tap'i yeniden kuruldu, kayıt sürüyor.")); },
                Qt::QueuedConnection);
        });
}

void MeetingRecorder::noteMicStart(const QDateTime& startInstant)
{
    if (!m_micStartOffset && m_startedAt == startInstant)
        m_micStartOffset = secondsSince(startInstant);
}

void MeetingRecorder::noteMicWriteError(const QString& description)
{
    if (m_micWriteError)
        return;
    m_micWriteError = description;
    logError(QStringLiteral("Mikrofon kaydı yazılamadı: ") + description);
}

// The server ended the microphone's stream (its source went away with nowhere to move it):
// the same file goes on from the new default source, which the server converts to the file's
// format.
void MeetingRecorder::handleMicEnd()
{
    if (!m_isRecording || !m_micFile || !m_micFormat || !m_startedAt)
        return;
    m_mic.stop();
    try {
        tapMicrophone();
        logInfo(QStringLiteral("Ses aygıtı değişti; mikrofon tap'i yeniden kuruldu, kayıt sürüyor."));
        return;
    } catch (...) {
    }
    if (m_micWriteError)
        return;
    m_micWriteError = recorderText("error.meeting.deviceChanged");
    std::optional<AudioFormat> now;
    try {
        now = AudioInput::inputFormat();
    } catch (...) {
        now.reset();
    }
    logError(QStringLiteral("Ses aygıtı değişti ve biçim uyuşmuyor (") + rateText(m_micFormat->sampleRate)
             + QStringLiteral("Hz/") + QString::number(m_micFormat->channels) + QStringLiteral("ch → ")
             + rateText(now ? now->sampleRate : 0) + QStringLiteral("Hz/") + QString::number(now ? now->channels : 0)
             + QStringLiteral("ch); mikrofon kaydı durdu."));
}

void MeetingRecorder::startSystemAudio(const QUuid& meetingID, const std::vector<pid_t>& appProcesses,
                                       const QDateTime& startInstant, const Content& content)
{
    if (content.sinks <= 0)
        throw AppError(recorderText("error.screen.notFound"));
    auto writer = std::make_shared<SystemAudioWriter>(Meeting::systemFile(meetingID), startInstant);
    writer->onError = [this](const QString& message) {
        QMetaObject::invokeMethod(this, [this, message] { m_lastErrorMessage = message; }, Qt::QueuedConnection);
    };
    const QString systemFile = Meeting::systemFile(meetingID);
    writer->onFragment = [this, systemFile](double seconds) {
        if (onFragment)
            onFragment(systemFile, seconds);
    };
    std::weak_ptr<SystemAudioWriter> weak = writer;
    try {
        m_capture.start(
            appProcesses,
            [this, weak](uint32_t stream, std::span<const float> frames) {
                const Clock::Duration now = Clock::sharedMonotonic();
                m_audioQueue.post([weak, stream, now, copy = std::vector<float>(frames.begin(), frames.end())] {
                    if (auto writer = weak.lock())
                        writer->deliver(stream, copy, now);
                });
            },
            [this, weak](uint32_t stream) {
                m_audioQueue.post([weak, stream] {
                    if (auto writer = weak.lock())
                        writer->streamEnded(stream);
                });
            },
            [this](const QString& description) {
                const QString message = recorderFormat("error.meeting.streamStopped", description);
                logError(message);
                QMetaObject::invokeMethod(this, [this, message] { m_lastErrorMessage = message; },
                                          Qt::QueuedConnection);
            });
    } catch (const SoundServerError& error) {
        writer.reset();
        QFile::remove(systemFile);
        throw AppError(error.text());
    }
    m_systemWriter = std::move(writer);
}

void MeetingRecorder::scheduleTick()
{
    // While no stream flows the system file goes on in silence by the clock.
    m_tick = Clock::shared().schedule(std::chrono::seconds(1), [this] {
        if (!m_isRecording)
            return;
        if (std::shared_ptr<SystemAudioWriter> writer = m_systemWriter) {
            const Clock::Duration now = Clock::sharedMonotonic();
            m_audioQueue.post([writer, now] { writer->tick(now); });
        }
        scheduleTick();
    });
}

void MeetingRecorder::closeMicrophone()
{
    m_mic.stop();
    if (std::shared_ptr<AudioFileWriter> file = std::move(m_micFile)) {
        // Behind every queued write; the main thread waits only for the microphone's queue.
        auto done = std::make_shared<QSemaphore>();
        m_micQueue.post([file, done] {
            try {
                file->finish();
            } catch (...) {
                logError(QStringLiteral("Mikrofon kaydı kapatılamadı: ") + errorDescription(std::current_exception()));
            }
            done->release();
        });
        done->acquire();
    }
    m_micFormat.reset();
}

void MeetingRecorder::discardMicrophone(const QUuid& meetingID)
{
    closeMicrophone();
    QFile::remove(Meeting::micFile(meetingID));
}

void MeetingRecorder::endRecording()
{
    m_keepAwake.release();
    m_tick.reset();
    m_systemWriter.reset();
    m_currentMeetingID.reset();
    m_startedAt.reset();
}

QCoro::Task<std::optional<MeetingRecorder::Result>> MeetingRecorder::stop()
{
    if (!m_isRecording || !m_currentMeetingID || !m_startedAt)
        co_return std::nullopt;
    const QUuid meetingID = *m_currentMeetingID;
    const QDateTime startedAt = *m_startedAt;
    m_isRecording = false;
    closeMicrophone();
    m_capture.stop();

    std::optional<double> systemOffset;
    std::optional<QString> timedOut;
    if (std::shared_ptr<SystemAudioWriter> writer = m_systemWriter) {
        // Finishing runs behind the samples already queued; a finish that hangs must not keep
        // the meeting "recording", so the wait ends at the quit's limit.
        OneShot<std::optional<std::optional<double>>> finished;
        m_audioQueue.post([writer, finished]() mutable { finished.resume(writer->finish()); });
        const std::unique_ptr<ClockTimer> limit
            = Clock::shared().schedule(finishLimit, [finished]() mutable { finished.resume(std::nullopt); });
        const std::optional<std::optional<double>> outcome = co_await finished;
        if (outcome) {
            systemOffset = *outcome;
        } else {
            timedOut = recorderFormat("error.meeting.writeFailed", recorderText("error.meeting.finishTimedOut"));
            logError(*timedOut);
        }
    }
    endRecording();
    const double duration = secondsSince(startedAt);
    logInfo(QStringLiteral("Toplantı kaydı bitti — ") + QString::number(int64_t(std::floor(duration)))
            + QStringLiteral(" sn."));

    Result result;
    result.meetingID = meetingID;
    result.duration = duration;
    result.micStartOffset = m_micStartOffset.value_or(0);
    result.systemStartOffset = systemOffset.value_or(0);
    result.hasSystemAudio = systemOffset.has_value();
    if (m_micWriteError)
        result.failureMessage = recorderFormat("error.meeting.writeFailed", *m_micWriteError);
    else if (timedOut)
        result.failureMessage = timedOut;
    else
        result.failureMessage = m_lastErrorMessage;
    co_return result;
}

void MeetingRecorder::stopForTermination()
{
    m_isRecording = false;
    closeMicrophone();
    m_capture.stop();
    if (std::shared_ptr<SystemAudioWriter> writer = m_systemWriter) {
        auto done = std::make_shared<QSemaphore>();
        m_audioQueue.post([writer, done] {
            writer->finish();
            done->release();
        });
        // The process is ending: this one wait is on the wall clock, and bounded.
        if (!done->tryAcquire(1, int(finishLimit.count())))
            logError(QStringLiteral("Sistem sesi dosyası 5 sn içinde kapanmadı."));
    }
    endRecording();
    logInfo(QStringLiteral("Toplantı kaydı çıkışta sonlandırıldı — ses dosyaları kapatıldı."));
}

} // namespace vorlex
