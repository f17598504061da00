#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vorlex {

// Decodes an audio file (FFmpeg; any integer or float samples) to float planar samples, block by block or one stretch at a
// time. Samples before time 0 are dropped: the recorder's files mark the encoder's priming as a
// start of −1024 frames. A torn last packet (a killed recording) ends the file rather than
// failing it. Not thread-safe: one reader serves one caller.
class AudioFileReader {
public:
    // Opens the file's first audio stream. Throws AppError with FFmpeg's text when it cannot.
    explicit AudioFileReader(const QString& path);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    int sampleRate() const;
    int channels() const;

    // The next block of at most `frames` frames, one span a channel, valid until the next call;
    // empty at the end of the file. Throws AppError when reading or decoding fails.
    std::span<const std::span<const float>> read(int64_t frames);

    // The length in seconds: the sum of the audio packets' durations, read without decoding, so
    // a file a crash cut short (no length in its header) gives what it holds. Starts the reader
    // over.
    double duration();

    // The samples from start to end (seconds), all channels summed, converted to outputRate.
    // Seeks with pre-roll, so the first samples decode as they would in a whole read. Throws
    // AppError; a stretch past the file's end (an infinite end) is cut short there.
    std::vector<float> loadRange(double start, double end, double outputRate);

private:
    struct Decoder;
    bool decodeMore();
    void seekBefore(int64_t frame);
    void dropPending(int64_t frames);

    std::unique_ptr<Decoder> m_decoder;
};

} // namespace vorlex
