#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace vorlex {

// Encodes float audio to AAC-LC in an m4a file that a killed process leaves readable: the file
// is fragmented (an empty movie header up front, then one self-contained fragment a second),
// and each fragment reaches the file as soon as it is cut. Not thread-safe: one thread (the
// recording's serial queue) writes and finishes it.
class AudioFileWriter {
public:
    struct Settings {
        QString path;
        int sampleRate = 48000;
        int channels = 2;
        int64_t bitRate = 96000;
    };

    // Length of one fragment, in seconds of audio.
    static constexpr int fragmentSeconds = 1;

    // Creates the file, replacing one already there. Throws AppError with the encoder's or the
    // file system's text when it cannot.
    explicit AudioFileWriter(const Settings& settings);
    // Finishes the file when finish did not run; an error is logged then.
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Appends interleaved frames (channels samples each). Throws AppError when encoding or
    // writing fails; the file then holds what was flushed before.
    void write(std::span<const float> interleaved);
    // Encodes what is still buffered, writes the last fragment and the index, and closes the
    // file. Throws AppError when that fails; later calls do nothing.
    void finish();

    const Settings& settings() const { return m_settings; }
    // Frames handed to write so far.
    int64_t framesWritten() const { return m_framesWritten; }
    // Runs after each fragment reached the file, with the audio's length in it so far.
    std::function<void(double seconds)> onFragment;

private:
    struct Codec;
    void encode(bool last);
    void drainPackets();
    void cutFragment();

    Settings m_settings;
    std::unique_ptr<Codec> m_codec;
    int64_t m_framesWritten = 0;
    int64_t m_framesEncoded = 0;
    int64_t m_nextFragmentAt = 0;
    bool m_finished = false;
};

} // namespace vorlex
