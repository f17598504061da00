#pragma once

#include <QtCore/QString>

#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <mutex>
#include <vector>

namespace vorlex::test {

// Records one source of the sound server (a sink's monitor, say) as float mono, on a client and
// loop of its own, so a test can hear what was played without the code under test.
class SourceRecorder {
public:
    // Starts recording; failure() tells whether it did.
    SourceRecorder(const QString& source, int sampleRate);
    ~SourceRecorder();
    SourceRecorder(const SourceRecorder&) = delete;
    SourceRecorder& operator=(const SourceRecorder&) = delete;

    const QString& failure() const { return m_failure; }
    // The sum of the squares of every sample recorded so far.
    double energy() const;
    // How many frames have come so far, silent ones included: the source's own measure of time.
    size_t frames() const;

private:
    static void readable(pa_stream* stream, size_t, void* data);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    QString m_failure;
    mutable std::mutex m_lock;
    double m_energy = 0;
    size_t m_frames = 0;
};

} // namespace vorlex::test
