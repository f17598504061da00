#pragma once

#include <QtCore/QByteArray>

#include <mutex>

namespace vorlex {

// Collects 16-bit mono PCM chunks in memory, up to a cap, for a batch upload as one WAV file.
// append may come from any thread (a chunk callback); the rest is for the main thread.
class PCMRecorder {
public:
    // About 625 seconds at 16,000 Hz.
    static constexpr qsizetype limit = 20'000'000;

    explicit PCMRecorder(qsizetype cap = limit) : m_cap(cap) {}

    struct Recording {
        QByteArray wav;
        bool truncated = false;
        double duration = 0;
    };

    // Takes the chunk whole while the buffer is below the cap, so it can end up to one chunk
    // above it; after that drops chunks and marks the recording truncated.
    void append(const QByteArray& chunk);
    void reset();
    // The recording so far as a WAV image at sampleRate, its truncated flag and its length in
    // seconds; leaves the recorder empty.
    Recording finish(double sampleRate);

private:
    const qsizetype m_cap;
    std::mutex m_lock;
    QByteArray m_buffer;
    bool m_truncated = false;
};

// The canonical 44-byte RIFF/WAVE header for integer PCM, followed by pcm unchanged.
// sampleRate is truncated to an integer. Sizes beyond the header's fields are a programming
// error: the recorder's cap keeps real input far below them.
QByteArray makeWAV(const QByteArray& pcm, int channels, int bitsPerSample, double sampleRate);

} // namespace vorlex
