#include "platform/speech/SpeechSynthesizer.h"

#include "foundation/Executor.h"
#include "foundation/Log.h"
#include "foundation/SerialQueue.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/SoundServerError.h"
#include "foundation/DynamicLibrary.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <mutex>

namespace vorlex {
namespace {

// espeak-ng, opened at the first voice list or utterance rather than with the program, with
// the sound libraries it brings (ALSA, PulseAudio's simple API, sonic, pcaudio). Members bear
// the names of the functions they point to.
struct Espeak {
    decltype(&::espeak_Initialize) espeak_Initialize = nullptr;
    decltype(&::espeak_SetSynthCallback) espeak_SetSynthCallback = nullptr;
    decltype(&::espeak_ng_InitializePath) espeak_ng_InitializePath = nullptr;
    decltype(&::espeak_ListVoices) espeak_ListVoices = nullptr;
    decltype(&::espeak_SetVoiceByName) espeak_SetVoiceByName = nullptr;
    decltype(&::espeak_SetParameter) espeak_SetParameter = nullptr;
    decltype(&::espeak_Synth) espeak_Synth = nullptr;

    // Opened at the first call; null when the library or one of its functions is missing
    // (logged once).
    static const Espeak* load()
    {
        static const Espeak* const loaded = []() -> const Espeak* {
            static DynamicLibrary library("libespeak-ng.so.1");
            static Espeak api;
#define VORLEX_RESOLVE(name) library.resolve(api.name, #name)
            const bool complete = VORLEX_RESOLVE(espeak_Initialize) && VORLEX_RESOLVE(espeak_SetSynthCallback)
                && VORLEX_RESOLVE(espeak_ng_InitializePath) && VORLEX_RESOLVE(espeak_ListVoices)
                && VORLEX_RESOLVE(espeak_SetVoiceByName) && VORLEX_RESOLVE(espeak_SetParameter)
                && VORLEX_RESOLVE(espeak_Synth);
#undef VORLEX_RESOLVE
            if (!complete) {
                logError(QStringLiteral("espeak-ng açılamadı (Debian paketi libespeak-ng1); sistem sesi yok: ")
                         + library.error());
                return nullptr;
            }
            return &api;
        }();
        return loaded;
    }
};

// espeak-ng's one instance: initialised on first use, on its own queue, and kept for the
// process, whose exit may come while it speaks.
struct Engine {
    SerialQueue queue{QStringLiteral("espeak")};
    bool tried = false;
    bool ready = false;
    bool located = false;

    static Engine& shared()
    {
        static Engine* engine = new Engine;
        return *engine;
    }

    // On the queue: the library once it speaks, else null.
    const Espeak* initialise()
    {
        const Espeak* api = Espeak::load();
        if (!tried && api) {
            tried = true;
            ready = api->espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT)
                    == SpeechSynthesizer::sampleRate;
            if (ready)
                api->espeak_SetSynthCallback(&Engine::synthesized);
            else
                logError(QStringLiteral("espeak-ng başlatılamadı; sistem sesi konuşmayacak."));
        }
        return ready ? api : nullptr;
    }

    // On the queue: the library once it knows its data folder, else null. The voice list needs
    // only that folder: the phoneme tables, a couple of megabytes, are loaded with the first
    // utterance.
    const Espeak* locate()
    {
        const Espeak* api = Espeak::load();
        if (!located && api)
            api->espeak_ng_InitializePath(nullptr);
        located = true;
        return api;
    }

    static int synthesized(short* samples, int count, espeak_EVENT* events);
};

// Where espeak-ng looks for an MBROLA database.
bool mbrolaDatabasePresent(const QString& database)
{
    const QString root = QStringLiteral("/usr/share/mbrola/");
    return QFileInfo::exists(root + database) || QFileInfo::exists(root + database + u'/' + database)
           || QFileInfo::exists(root + QStringLiteral("voices/") + database);
}

} // namespace

// The playback side that the espeak queue writes to and the main thread stops.
struct SpeechSynthesizer::Stream {
    // Orders a stop against the write of an utterance it cancels, and guards open.
    std::mutex lock;
    // Counts stops: an utterance of an earlier generation writes nothing more.
    std::atomic<quint64> generation{0};
    AudioOutput output;
    bool open = false;
    bool failureLogged = false;
    QPointer<SpeechSynthesizer> owner;

    // Under lock, on the espeak queue.
    bool ensureOpen(quint64 forGeneration)
    {
        if (open)
            return true;
        try {
            const QPointer<SpeechSynthesizer> self = owner;
            output.start(sampleRate, nullptr, [self, forGeneration] {
                postTo(mainThreadContext(), [self, forGeneration] {
                    if (self)
                        self->played(forGeneration, 0);
                });
            });
            open = true;
            failureLogged = false;
        } catch (const SoundServerError& error) {
            if (!failureLogged)
                logError(QStringLiteral("Sistem sesi çalınamıyor, konuşma sessiz bitiyor: ") + error.text());
            failureLogged = true;
        }
        return open;
    }
};

namespace {

struct Synthesis {
    std::shared_ptr<SpeechSynthesizer::Stream> stream;
    quint64 generation;
};

} // namespace

int Engine::synthesized(short* samples, int count, espeak_EVENT* events)
{
    auto* synthesis = static_cast<Synthesis*>(events->user_data);
    SpeechSynthesizer::Stream& stream = *synthesis->stream;
    if (stream.generation != synthesis->generation)
        return 1;
    if (!samples || count <= 0)
        return 0;
    std::lock_guard guard(stream.lock);
    if (stream.generation != synthesis->generation)
        return 1;
    if (stream.ensureOpen(synthesis->generation))
        stream.output.write(QByteArray(reinterpret_cast<const char*>(samples), qsizetype(count) * 2));
    return 0;
}

SpeechSynthesizer::SpeechSynthesizer(QObject* parent) : QObject(parent), m_stream(std::make_shared<Stream>())
{
    m_stream->owner = this;
}

SpeechSynthesizer::~SpeechSynthesizer()
{
    std::lock_guard guard(m_stream->lock);
    ++m_stream->generation;
    m_stream->output.stop();
    m_stream->open = false;
}

quint64 SpeechSynthesizer::speak(const QString& text, const QString& voice, double rate)
{
    const quint64 id = ++m_nextID;
    m_pending.append(id);
    const std::shared_ptr<Stream> stream = m_stream;
    const quint64 generation = stream->generation;
    const QPointer<SpeechSynthesizer> self(this);
    const QByteArray utf8 = text.toUtf8();
    const QByteArray voiceName = voice.isEmpty() ? QByteArrayLiteral("en") : voice.toUtf8();
    const int wordsPerMinute = int(std::lround(std::clamp(rate, double(espeakRATE_MINIMUM), double(espeakRATE_MAXIMUM))));
    Engine& engine = Engine::shared();
    engine.queue.post([&engine, stream, generation, self, id, utf8, voiceName, wordsPerMinute] {
        auto report = [self, generation, id] {
            postTo(mainThreadContext(), [self, generation, id] {
                if (self)
                    self->played(generation, id);
            });
        };
        if (stream->generation != generation)
            return;
        if (const Espeak* api = engine.initialise()) {
            if (api->espeak_SetVoiceByName(voiceName.constData()) != EE_OK)
                api->espeak_SetVoiceByName("en");
            api->espeak_SetParameter(espeakRATE, wordsPerMinute, 0);
            Synthesis synthesis{stream, generation};
            api->espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                              &synthesis);
        }
        std::lock_guard guard(stream->lock);
        if (stream->generation != generation)
            return;
        // Nothing may have been written (no sound server, no letters): the end is now.
        if (stream->open)
            stream->output.mark(report);
        else
            report();
    });
    return id;
}

void SpeechSynthesizer::stop()
{
    {
        std::lock_guard guard(m_stream->lock);
        ++m_stream->generation;
        m_stream->output.stop();
        m_stream->open = false;
    }
    const QList<quint64> cancelled = std::exchange(m_pending, {});
    for (quint64 id : cancelled)
        Q_EMIT utteranceEnded(id, true);
}

// id 0: the sound server ended the stream, which ends every utterance on it.
void SpeechSynthesizer::played(quint64 generation, quint64 id)
{
    if (generation != m_stream->generation)
        return;
    if (id == 0) {
        logError(QStringLiteral("Ses sunucusu konuşma akışını kapattı."));
        stop();
        return;
    }
    // Marks run in order, so every utterance before this one has ended too.
    while (!m_pending.isEmpty()) {
        const quint64 ended = m_pending.takeFirst();
        Q_EMIT utteranceEnded(ended, false);
        if (ended == id)
            break;
    }
}

QList<SpeechVoice> SpeechSynthesizer::installedVoices()
{
    Engine& engine = Engine::shared();
    std::promise<QList<SpeechVoice>> listed;
    std::future<QList<SpeechVoice>> result = listed.get_future();
    engine.queue.post([&engine, &listed] {
        QList<SpeechVoice> voices;
        const Espeak* api = engine.locate();
        if (!api) {
            listed.set_value(voices);
            return;
        }
        const bool mbrola = !QStandardPaths::findExecutable(QStringLiteral("mbrola")).isEmpty();
        for (const espeak_VOICE** entry = api->espeak_ListVoices(nullptr); entry && *entry; ++entry) {
            const espeak_VOICE& voice = **entry;
            SpeechVoice record;
            record.identifier = QString::fromUtf8(voice.identifier);
            record.name = QString::fromUtf8(voice.name);
            // A priority byte, then the first language.
            if (voice.languages && voice.languages[0])
                record.language = QString::fromUtf8(voice.languages + 1);
            record.gender = voice.gender == 1   ? SpeechVoice::Gender::male
                            : voice.gender == 2 ? SpeechVoice::Gender::female
                                                : SpeechVoice::Gender::unspecified;
            if (record.identifier.startsWith(QStringLiteral("mb/"))) {
                QString database = record.identifier.mid(3);
                if (database.startsWith(QStringLiteral("mb-")))
                    database = database.mid(3);
                if (!mbrola || !mbrolaDatabasePresent(database))
                    continue;
                record.quality = SpeechVoice::Quality::enhanced;
            }
            voices.append(record);
        }
        listed.set_value(voices);
    });
    return result.get();
}

} // namespace vorlex
