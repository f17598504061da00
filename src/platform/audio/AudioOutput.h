#pragma once

#include <QtCore/QByteArray>

#include <pulse/mainloop-api.h>
#include <pulse/stream.h>

#include <deque>
#include <functional>

namespace vorlex {

// A playback stream of 16-bit signed little-endian mono to the default sink. Its buffer is
// small (about 150 ms), so the first sound comes soon and a stop cuts speech off at once.
// Audio the server has no room for yet waits here and goes out as the server asks for more.
class AudioOutput {
public:
    // Run on the sound server's loop thread, under its lock.
    using Handler = std::function<void()>;

    AudioOutput() = default;
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Whether a stream at sampleRate can be made at all.
    static bool validRate(double sampleRate);

    // Opens the stream. onDrained runs once everything written has played after drain();
    // onEnded runs once when the server ends or kills the stream. Throws SoundServerError with
    // the server's text when the stream cannot connect (serverMissing when no server answers).
    // A stream still open is stopped first.
    void start(double sampleRate, Handler onDrained, Handler onEnded);
    // Whole frames only; an odd last byte is the caller's to drop.
    void write(const QByteArray& pcm);
    // Asks for onDrained once all audio written so far has played.
    void drain();
    // Runs onPlayed once every sample written so far has played, while later writes may still
    // be playing: the end of one utterance among several queued. Marks run in the order made.
    // Ignored when no stream is open.
    void mark(Handler onPlayed);
    // Drops what has not played yet and closes the stream; no handler or mark runs after it
    // returns.
    void stop();

private:
    void writeQueued();
    void release();
    void checkMarks();
    void scheduleCheck(pa_usec_t after);
    static void timingUpdated(pa_stream* stream, int success, void* data);
    static void stateChanged(pa_stream* stream, void* data);
    static void writable(pa_stream* stream, size_t length, void* data);

    pa_stream* m_stream = nullptr;
    Handler m_onDrained;
    Handler m_onEnded;
    // Written but not yet taken by the server, in the pieces it came in; the first from
    // m_queueStart on.
    std::deque<QByteArray> m_queue;
    qsizetype m_queueStart = 0;
    bool m_drainAsked = false;
    bool m_drainSent = false;

    struct Mark {
        // Bytes written to the stream before the mark.
        uint64_t position;
        Handler onPlayed;
    };
    pa_sample_spec m_spec{};
    uint64_t m_written = 0;
    std::deque<Mark> m_marks;
    // Wakes the loop when the first pending mark should have played, to ask the server.
    pa_time_event* m_markTimer = nullptr;
    // Audio came since the queue last ran dry: a short tail under the prebuffer would wait.
    bool m_triggerDue = false;
};

} // namespace vorlex
