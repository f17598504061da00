#include "meetings/SystemAudioWriter.h"

#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"

#include <QtCore/QFile>

namespace vorlex {

SystemAudioWriter::SystemAudioWriter(const QString& path, QDateTime recordingStart)
    : m_path(path),
      m_recordingStart(std::move(recordingStart)),
      m_file(std::make_unique<AudioFileWriter>(AudioFileWriter::Settings{path, SystemAudioMixer::sampleRate,
                                                                         SystemAudioMixer::channels, 96000})),
      m_mixer([this](std::span<const float> frames) { write(frames); })
{
    m_file->onFragment = [this](double seconds) {
        if (onFragment)
            onFragment(seconds);
    };
}

void SystemAudioWriter::deliver(uint32_t stream, std::span<const float> frames, Clock::Duration now)
{
    if (m_failed || m_closed)
        return;
    if (!m_started) {
        m_started = true;
        m_startOffset = double(m_recordingStart.msecsTo(Clock::sharedNow())) / 1000.0;
    }
    m_mixer.deliver(stream, frames, now);
}

void SystemAudioWriter::streamEnded(uint32_t stream)
{
    if (!m_closed)
        m_mixer.remove(stream);
}

void SystemAudioWriter::tick(Clock::Duration now)
{
    if (!m_failed && !m_closed)
        m_mixer.tick(now);
}

void SystemAudioWriter::write(std::span<const float> frames)
{
    if (m_failed)
        return;
    try {
        m_file->write(frames);
    } catch (...) {
        m_failed = true;
        report("error.meeting.streamBroken", errorDescription(std::current_exception()));
    }
}

std::optional<double> SystemAudioWriter::finish()
{
    if (m_closed)
        return std::nullopt;
    m_closed = true;
    if (!m_started) {
        m_file.reset();
        QFile::remove(m_path);
        return std::nullopt;
    }
    if (!m_failed)
        m_mixer.finish();
    try {
        m_file->finish();
    } catch (...) {
        // A file that already broke off was reported then; closing it fails for the same cause.
        if (!m_failed)
            report("error.meeting.writeFailed", errorDescription(std::current_exception()));
    }
    m_file.reset();
    return m_startOffset;
}

void SystemAudioWriter::report(const char* key, const QString& detail)
{
    const QString message = Localization::shared().format(QString::fromLatin1(key), {QVariant(detail)});
    logError(message);
    if (onError)
        onError(message);
}

} // namespace vorlex
