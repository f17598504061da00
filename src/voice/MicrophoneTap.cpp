#include "voice/MicrophoneTap.h"

#include "foundation/AppError.h"
#include "foundation/Executor.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "voice/AudioLevel.h"
#include "voice/SoundServerFailure.h"

#include <QtCore/QPointer>

#include <cmath>

namespace vorlex {

MicrophoneTap::MicrophoneTap(QObject* parent) : QObject(parent) {}

MicrophoneTap::~MicrophoneTap() { m_engine.stop(); }

void MicrophoneTap::start(double sampleRate)
{
    if (m_isRunning)
        return;
    // The Linux desktop asks no per-application microphone permission: any input the sound
    // server offers may be used.
    const AudioFormat input = microphoneFormat();
    std::unique_ptr<Resampler> converter;
    if (std::isfinite(sampleRate))
        converter = Resampler::create(input.sampleRate, sampleRate);
    if (!converter)
        throw AppError(Localization::shared().string(QStringLiteral("error.speech.noMicInput")));

    logInfo(QStringLiteral("Bulut ses girişi: %1 Hz → %2 Hz").arg(qint64(input.sampleRate)).arg(qint64(sampleRate)));
    m_sink->setConverter(std::move(converter));

    const quint64 run = ++m_run;
    const QPointer<MicrophoneTap> self(this);
    auto onBlock = [sink = m_sink, self, run](std::span<const float> block) {
        sink->process(block);
        const float level = audioLevel(block);
        postTo(mainThreadContext(), [self, run, level] {
            if (self)
                self->levelArrived(run, level);
        });
    };
    auto onEnd = [self, run] {
        postTo(mainThreadContext(), [self, run] {
            if (!self || self->m_run != run || !self->m_isRunning)
                return;
            logError(QStringLiteral("Ses sunucusu mikrofon akışını kapattı."));
            self->stop();
        });
    };
    try {
        m_engine.start(input, std::move(onBlock), std::move(onEnd));
    } catch (const SoundServerError& error) {
        m_sink->clearConverter();
        throw soundServerFailure(error);
    }
    m_isRunning = true;
}

void MicrophoneTap::stop()
{
    if (!m_isRunning)
        return;
    m_isRunning = false;
    // The recording ends with its last frames: the part block and what the converter holds.
    m_engine.finish();
    m_sink->drain();
    m_sink->clearConverter();
    m_sink->setChunk(nullptr);
    if (m_onLevel)
        m_onLevel(0);
}

void MicrophoneTap::setOnChunk(ChunkSink::Chunk callback)
{
    m_sink->setChunk(std::move(callback));
}

void MicrophoneTap::setOnLevel(std::function<void(float)> callback) { m_onLevel = std::move(callback); }

void MicrophoneTap::levelArrived(quint64 run, float level)
{
    // A level that was on its way when the run stopped would land after the closing 0.
    if (run != m_run || !m_isRunning || !m_onLevel)
        return;
    m_onLevel(level);
}

} // namespace vorlex
