#include "platform/speech/SpeechDecoder.h"

#include "foundation/AppError.h"
#include "foundation/Executor.h"
#include "foundation/Log.h"
#include "platform/audio/Resampler.h"
#include "platform/speech/Pocketsphinx.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

namespace vorlex {
namespace {

// A hypothesis is looked at after every 250 ms of decoded audio.
constexpr size_t kHypothesisInterval = size_t(SpeechDecoder::decodeRate / 4);

// The libraries of a decoder that has loaded its model.
const Pocketsphinx& sphinx() { return *Pocketsphinx::load(); }

} // namespace

// What the decoder thread alone touches.
struct SpeechDecoder::Decoding {
    ps_decoder_t* decoder = nullptr;
    // The model's initial cepstral mean, for an input the decoder has not adapted to yet.
    std::vector<mfcc_t> initialMean;
    // The input the decoder's mean is adapted to.
    QString device;
    double rate = 0;

    quint64 id = 0;
    Handler handler;
    std::unique_ptr<Resampler> resampler;
    std::vector<int16_t> converted;
    std::string hypothesis;
    size_t sinceCheck = 0;

    ~Decoding()
    {
        if (decoder)
            sphinx().ps_free(decoder);
    }

    void finish(RecognizerBackend::Event event)
    {
        Handler taken = std::move(handler);
        handler = nullptr;
        resampler.reset();
        id = 0;
        if (taken)
            taken(event);
    }

    void fail(int code) { finish({RecognizerBackend::Event::Kind::error, QString(), code}); }

    // Decodes what the resampler gave; false when the decoder refused it.
    bool decode(size_t frames)
    {
        if (frames == 0)
            return true;
        if (sphinx().ps_process_raw(decoder, converted.data(), frames, FALSE, FALSE) < 0)
            return false;
        sinceCheck += frames;
        if (sinceCheck < kHypothesisInterval)
            return true;
        sinceCheck = 0;
        int32 score = 0;
        const char* text = sphinx().ps_get_hyp(decoder, &score);
        const std::string now = text ? text : "";
        if (now != hypothesis && !now.empty() && handler) {
            hypothesis = now;
            handler({RecognizerBackend::Event::Kind::partial, QString::fromStdString(now), 0});
        }
        return true;
    }

    void start(const Begin& begin)
    {
        if (id != 0)
            sphinx().ps_end_utt(decoder);
        id = begin.id;
        handler = begin.handler;
        hypothesis.clear();
        sinceCheck = 0;
        resampler = Resampler::create(begin.rate, SpeechDecoder::decodeRate);
        if (begin.device != device || begin.rate != rate) {
            device = begin.device;
            rate = begin.rate;
            if (!initialMean.empty())
                sphinx().cmn_live_set(sphinx().ps_get_feat(decoder)->cmn_struct, initialMean.data());
            logInfo(QStringLiteral("Konuşma çözücüsü yeni girişe baştan uyarlanıyor: %1, %2 Hz")
                        .arg(device, QString::number(qint64(rate))));
        }
        if (!resampler || sphinx().ps_start_utt(decoder) < 0) {
            // Nothing is decoding, so the cancel or end that follows finds no utterance.
            fail(SpeechDecoder::decodeFailed);
        }
    }

    void feed(const std::vector<float>& samples)
    {
        const size_t capacity = size_t(double(samples.size()) * SpeechDecoder::decodeRate / resampler->inputRate()) + 1024;
        converted.resize(capacity);
        const auto frames = resampler->process(samples, converted);
        if (!frames || !decode(*frames)) {
            sphinx().ps_end_utt(decoder);
            fail(SpeechDecoder::decodeFailed);
        }
    }

    void end()
    {
        converted.resize(4096);
        const auto frames = resampler->drain(converted);
        if (!frames || !decode(*frames) || sphinx().ps_end_utt(decoder) < 0) {
            fail(SpeechDecoder::decodeFailed);
            return;
        }
        int32 score = 0;
        const char* text = sphinx().ps_get_hyp(decoder, &score);
        finish({RecognizerBackend::Event::Kind::final, QString::fromUtf8(text ? text : ""), 0});
    }
};

std::shared_ptr<SpeechDecoder> SpeechDecoder::create(const QString& modelFolder)
{
    std::shared_ptr<SpeechDecoder> decoder(new SpeechDecoder(modelFolder));
    decoder->startThread();
    return decoder;
}

std::shared_ptr<SpeechDecoder> SpeechDecoder::shared(const QString& modelFolder)
{
    static std::mutex lock;
    static std::map<QString, std::shared_ptr<SpeechDecoder>> decoders;
    std::lock_guard guard(lock);
    std::shared_ptr<SpeechDecoder>& decoder = decoders[modelFolder];
    if (!decoder)
        decoder = create(modelFolder);
    return decoder;
}

SpeechDecoder::SpeechDecoder(QString modelFolder) : m_folder(std::move(modelFolder)) {}

SpeechDecoder::~SpeechDecoder()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SpeechDecoder::startThread()
{
    m_thread = std::thread([this] { run(); });
}

bool SpeechDecoder::waitUntilLoaded()
{
    std::unique_lock lock(m_lock);
    m_wake.wait(lock, [this] { return m_loadEnded; });
    return m_loaded;
}

void SpeechDecoder::setInput(const QString& device)
{
    std::lock_guard lock(m_lock);
    m_device = device;
}

std::chrono::milliseconds SpeechDecoder::backlog() const
{
    std::lock_guard lock(m_lock);
    return std::chrono::milliseconds(qint64(m_queuedSeconds * m_decodeSpeed * 1000));
}

quint64 SpeechDecoder::begin(double inputRate, Handler handler)
{
    quint64 id;
    QString device;
    {
        std::lock_guard lock(m_lock);
        id = ++m_nextId;
        m_appendRate = inputRate;
        device = m_device;
    }
    push(Begin{id, inputRate, std::move(device), std::move(handler)});
    return id;
}

void SpeechDecoder::append(quint64 utterance, std::span<const float> samples)
{
    {
        std::lock_guard lock(m_lock);
        if (m_queuedSamples + samples.size() > backlogLimit || !(m_appendRate > 0))
            return;
        const double seconds = double(samples.size()) / m_appendRate;
        m_queuedSamples += samples.size();
        m_queuedSeconds += seconds;
        m_queue.push_back(Audio{utterance, std::vector<float>(samples.begin(), samples.end()), seconds});
    }
    m_wake.notify_all();
}

void SpeechDecoder::endAudio(quint64 utterance) { push(End{utterance}); }

void SpeechDecoder::cancel(quint64 utterance) { push(Cancel{utterance}); }

void SpeechDecoder::push(Command command)
{
    {
        std::lock_guard lock(m_lock);
        m_queue.push_back(std::move(command));
    }
    m_wake.notify_all();
}

void SpeechDecoder::measure(std::chrono::steady_clock::duration took, double seconds)
{
    if (!(seconds > 0))
        return;
    // Smoothed over a few seconds of blocks: one slow block (a busy machine) moves it little.
    constexpr double kWeight = 0.05;
    const double speed = std::chrono::duration<double>(took).count() / seconds;
    std::lock_guard lock(m_lock);
    m_decodeSpeed += kWeight * (speed - m_decodeSpeed);
}

void SpeechDecoder::load()
{
    m_decoding = std::make_unique<Decoding>();
    try {
        m_decoding->decoder = Pocketsphinx::loadModel(m_folder, true);
    } catch (...) {
        logError(QStringLiteral("Konuşma modeli yüklenemedi: ") + errorDescription(std::current_exception()));
        return;
    }
    const Pocketsphinx& api = sphinx();
    if (cmn_t* mean = api.ps_get_feat(m_decoding->decoder)->cmn_struct) {
        m_decoding->initialMean.resize(size_t(mean->veclen));
        api.cmn_live_get(mean, m_decoding->initialMean.data());
    }
}

void SpeechDecoder::run()
{
    // Nothing thrown here may end the process: a failure leaves the model unloaded.
    try {
        load();
    } catch (...) {
        if (m_decoding && m_decoding->decoder) {
            sphinx().ps_free(m_decoding->decoder);
            m_decoding->decoder = nullptr;
        }
    }
    const bool loaded = m_decoding && m_decoding->decoder;
    {
        std::lock_guard lock(m_lock);
        m_loadEnded = true;
        m_loaded = loaded;
    }
    m_wake.notify_all();
    if (!loaded) {
        postTo(mainThreadContext(), [weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->m_failureSeen = true;
        });
    }

    for (;;) {
        Command command;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            command = std::move(m_queue.front());
            m_queue.pop_front();
            if (const auto* audio = std::get_if<Audio>(&command)) {
                m_queuedSamples -= audio->samples.size();
                m_queuedSeconds = m_queue.empty() ? 0 : std::max(0.0, m_queuedSeconds - audio->seconds);
            }
        }
        try {
            Decoding& d = *m_decoding;
            if (const auto* begin = std::get_if<Begin>(&command)) {
                if (!loaded) {
                    if (begin->handler)
                        begin->handler({Event::Kind::error, QString(), modelNotLoaded});
                    continue;
                }
                d.start(*begin);
            } else if (const auto* audio = std::get_if<Audio>(&command)) {
                if (d.id != 0 && audio->id == d.id) {
                    const auto started = std::chrono::steady_clock::now();
                    d.feed(audio->samples);
                    measure(std::chrono::steady_clock::now() - started, audio->seconds);
                }
            } else if (const auto* end = std::get_if<End>(&command)) {
                if (d.id != 0 && end->id == d.id)
                    d.end();
            } else if (const auto* cancelled = std::get_if<Cancel>(&command)) {
                if (d.id != 0 && cancelled->id == d.id) {
                    sphinx().ps_end_utt(d.decoder);
                    d.handler = nullptr;
                    d.resampler.reset();
                    d.id = 0;
                }
            }
        } catch (...) {
            // Out of memory for a block: the utterance ends with an error, the thread goes on.
            if (m_decoding->id != 0) {
                sphinx().ps_end_utt(m_decoding->decoder);
                m_decoding->fail(decodeFailed);
            }
        }
    }
}

} // namespace vorlex
