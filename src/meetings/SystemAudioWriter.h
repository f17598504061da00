#pragma once

#include "foundation/Clock.h"
#include "meetings/SystemAudioMixer.h"
#include "platform/audio/AudioFileWriter.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace vorlex {

// The system track of one recording: the meeting application's streams mixed and encoded into
// "<id>-system.m4a". Everything but construction runs on the recorder's audio queue; the
// flags are touched only there.
class SystemAudioWriter {
public:
    // Opens the file (48 kHz stereo, 96 kbit/s); throws AppError when it cannot.
    SystemAudioWriter(const QString& path, QDateTime recordingStart);

    // Each user-facing error message, on the audio queue.
    std::function<void(const QString& message)> onError;
    // Each fragment that reached the file, with the file's length so far.
    std::function<void(double seconds)> onFragment;

    void deliver(uint32_t stream, std::span<const float> frames, Clock::Duration now);
    void streamEnded(uint32_t stream);
    void tick(Clock::Duration now);
    // Closes the file; the start offset, or nothing when no sample was written (the empty
    // file is removed then).
    std::optional<double> finish();

private:
    void write(std::span<const float> frames);
    void report(const char* key, const QString& detail);

    QString m_path;
    QDateTime m_recordingStart;
    std::unique_ptr<AudioFileWriter> m_file;
    SystemAudioMixer m_mixer;
    bool m_started = false;
    std::optional<double> m_startOffset;
    bool m_failed = false;
    bool m_closed = false;
};

} // namespace vorlex
