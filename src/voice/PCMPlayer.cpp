#include "voice/PCMPlayer.h"

#include "foundation/AppError.h"
#include "foundation/Executor.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "voice/SoundServerFailure.h"

#include <QtCore/QPointer>

namespace vorlex {

PCMPlayer::PCMPlayer(QObject* parent) : QObject(parent) {}

PCMPlayer::~PCMPlayer() { m_engine.stop(); }

void PCMPlayer::start(double sampleRate, std::function<void()> completion)
{
    stop();
    if (!AudioOutput::validRate(sampleRate))
        throw AppError(Localization::shared().format(QStringLiteral("error.speech.engineStart"), {QStringLiteral("PCM")}));
    m_format = sampleRate;
    m_completion = std::move(completion);
    m_pending = 0;
    m_streamFinished = false;

    const quint64 run = ++m_run;
    const QPointer<PCMPlayer> self(this);
    auto onDrained = [self, run] {
        postTo(mainThreadContext(), [self, run] {
            if (self)
                self->drained(run);
        });
    };
    auto onEnded = [self, run] {
        postTo(mainThreadContext(), [self, run] {
            if (self)
                self->ended(run);
        });
    };
    try {
        m_engine.start(sampleRate, std::move(onDrained), std::move(onEnded));
    } catch (const SoundServerError& error) {
        // Any other refusal reads as the server put it.
        if (error.serverMissing())
            throw soundServerFailure(error);
        throw AppError(error.text());
    }
    m_isPlaying = true;
}

void PCMPlayer::enqueue(const QByteArray& chunk)
{
    if (!m_isPlaying || !m_format)
        return;
    const qsizetype frames = chunk.size() / 2;
    if (frames == 0)
        return;
    m_engine.write(chunk.size() == frames * 2 ? chunk : chunk.left(frames * 2));
    ++m_pending;
}

void PCMPlayer::finish()
{
    m_streamFinished = true;
    if (!m_isPlaying)
        return;
    if (m_pending == 0)
        endStream();
    else
        m_engine.drain();
}

void PCMPlayer::stop()
{
    if (!m_isPlaying)
        return;
    m_isPlaying = false;
    m_engine.stop();
    m_pending = 0;
    m_streamFinished = false;
    takeCompletion();
}

void PCMPlayer::drained(quint64 run)
{
    if (run != m_run || !m_isPlaying)
        return;
    m_pending = 0;
    if (m_streamFinished)
        endStream();
}

void PCMPlayer::ended(quint64 run)
{
    if (run != m_run || !m_isPlaying)
        return;
    logError(QStringLiteral("Ses sunucusu çalma akışını kapattı."));
    stop();
}

void PCMPlayer::endStream()
{
    m_isPlaying = false;
    m_engine.stop();
    takeCompletion();
}

// Taken out before it runs, so a completion that starts the next stream keeps that one's.
void PCMPlayer::takeCompletion()
{
    std::function<void()> completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion();
}

} // namespace vorlex
