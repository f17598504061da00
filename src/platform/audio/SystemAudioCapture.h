#pragma once

#include <QtCore/QString>

#include <pulse/context.h>
#include <pulse/stream.h>

#include <sys/types.h>

#include <functional>
#include <map>
#include <set>
#include <span>
#include <vector>

namespace vorlex {

// Records what one application plays, and nothing else on the same output: a record stream on
// the monitor of each sink-input (pa_stream_set_monitor_stream) whose process is one of the
// application's or a descendant of one (browsers play from a child). Without such a process
// running it takes every sink-input but this program's own. Sink-inputs that appear later are
// taken as they come. All audio is float32 stereo at 48 kHz, whatever the players send.
class SystemAudioCapture {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;

    // On the sound server's loop thread, under its lock: copy and hand on, nothing more.
    // stream: the sink-input's index; frames: interleaved.
    using FramesHandler = std::function<void(uint32_t stream, std::span<const float> frames)>;
    // The stream of that sink-input ended with it (the player stopped): a normal end.
    using EndHandler = std::function<void(uint32_t stream)>;
    // Capture broke (the server went away, a stream failed): the server's text.
    using ErrorHandler = std::function<void(const QString& text)>;

    SystemAudioCapture() = default;
    ~SystemAudioCapture();
    SystemAudioCapture(const SystemAudioCapture&) = delete;
    SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

    // What the server can play to: its sinks. Throws SoundServerError when the server does not
    // answer or the lists cannot be read.
    static int sinkCount();
    // Whether the process is pid or one of its descendants (read from /proc).
    static bool descendsFrom(pid_t process, const std::set<pid_t>& ancestors);

    // Starts taking the application's streams: processes of pids that are still running, or,
    // when none is, every sink-input but this program's. Throws SoundServerError when the
    // server does not answer.
    void start(const std::vector<pid_t>& pids, FramesHandler onFrames, EndHandler onEnd, ErrorHandler onError);
    // After it returns no handler runs any more.
    void stop();

    // The sink-inputs taken so far (for tests and the probe's output).
    std::set<uint32_t> takenStreams() const;

private:
    struct Tap;
    bool wanted(pid_t process) const;
    void consider(pa_context* context, uint32_t sinkInput);
    void connect(pa_context* context, uint32_t sinkInput, uint32_t sink, const QString& monitorSource);
    void release(Tap* tap);
    static void subscribed(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data);

    std::set<pid_t> m_ancestors;
    pid_t m_ownProcess = 0;
    FramesHandler m_onFrames;
    EndHandler m_onEnd;
    ErrorHandler m_onError;
    pa_context* m_context = nullptr;
    bool m_running = false;
    bool m_monitorStreamsRefused = false;
    std::map<uint32_t, Tap*> m_taps;
    std::set<uint32_t> m_taken;
};

} // namespace vorlex
