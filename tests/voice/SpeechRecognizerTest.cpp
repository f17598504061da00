// The classic engine on the real decoder, fed espeak-ng speech through the private server's
// speech source at 22,050 Hz (so the resampler to 16 kHz runs), and on a scripted backend for
// the orderings the decoder never produces.
#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "platform/audio/Resampler.h"
#include "platform/speech/SpeechDecoder.h"
#include "voice/SpeechRecognizer.h"
#include "voice/SpokenAudio.h"
#include "support/ManualClock.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>

using namespace vorlex;
using test::PrivateSoundServer;

namespace {

// Given to the waits on real decoding, which has a model to load and speech to work through; runs
// on the scripted backend keep the helpers' default.
constexpr auto kDecodeDeadline = std::chrono::seconds(60);

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// Flushed first, so that the newest lines are counted; a log that cannot be opened reads as empty.
QByteArray logContents()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a run handed its callbacks.
struct Heard {
    std::vector<QString> partials;
    std::vector<float> levels;

    // The callbacks point at this object, so it has to stay in place while the recognizer may call
    // them. A recognizer that dictates several times is attached to a fresh one before each start.
    void attach(SpeechRecognizer& recognizer)
    {
        recognizer.setOnPartial([this](const QString& text) { partials.push_back(text); });
        recognizer.setOnLevel([this](float level) { levels.push_back(level); });
    }
};

class SpeechRecognizerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server().failure().isEmpty()) << server().failure().toStdString();
        ASSERT_TRUE(server().setDefaultSource(PrivateSoundServer::speechSourceName));
    }
    // The server is shared through instance() and a test may switch the source itself, so the
    // usual default is put back whatever the test left.
    void TearDown() override { server().setDefaultSource(PrivateSoundServer::sourceName); }

    static PrivateSoundServer& server() { return PrivateSoundServer::instance(); }

    // Speaks text into the running recognizer, waits until every block of it was captured and
    // stops. The clock stands still, so a final can only be the decoder's.
    QString dictate(SpeechRecognizer& recognizer, const QString& spoken, Heard& heard)
    {
        return dictatePCM(recognizer, test::spokenAudio(spoken, AudioInput::blockFrames), heard);
    }
    QString dictatePCM(SpeechRecognizer& recognizer, const QByteArray& pcm, Heard& heard)
    {
        // An EXPECT, since googletest's fatal assertions cannot be used in a function that returns
        // a value.
        EXPECT_FALSE(pcm.isEmpty()) << "espeak-ng did not speak";
        heard.attach(recognizer);
        // Attached and started before the speech is fed, so that the block count below sees the
        // levels from the first block on.
        recognizer.start(QStringLiteral("en-US"));
        server().feedSpeech(pcm);
        // Two bytes make a sample, and whole blocks alone are counted: 40960 bytes are 20480
        // samples, or 10 blocks of 2048. Stopping earlier could cut off the end of the sentence.
        const size_t blocks = size_t(pcm.size() / 2 / AudioInput::blockFrames);
        EXPECT_TRUE(test::processEventsUntil([&] { return heard.levels.size() >= blocks; }, kDecodeDeadline));
        return test::runTask(recognizer.stop(), kDecodeDeadline);
    }

    test::ManualClock clock;
};

// A model folder as the installed one, under a data folder of its own, with a definition
// file cut to cut bytes (none: no model at all).
class ModelFolder {
public:
    explicit ModelFolder(std::optional<qint64> cut)
    {
        // The data folder stays empty, so a search for the model there finds nothing.
        if (!cut)
            return;
        const QString source = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
        const QString model = m_dir.path() + QStringLiteral("/pocketsphinx/model/en-us");
        QDir().mkpath(model + QStringLiteral("/en-us"));
        for (const char* file : {"en-us.lm.bin", "cmudict-en-us.dict"})
            QFile::link(source + QLatin1Char('/') + QLatin1String(file), model + QLatin1Char('/') + QLatin1String(file));
        const QDir acoustic(source + QStringLiteral("/en-us"));
        // The files are linked to the installed ones rather than copied. The mdef is left out
        // because it is the one file written anew, and writing through a link would reach the
        // installed model.
        for (const QString& file : acoustic.entryList(QDir::Files)) {
            if (file != QLatin1String("mdef"))
                QFile::link(acoustic.filePath(file), model + QStringLiteral("/en-us/") + file);
        }
        QFile original(acoustic.filePath(QStringLiteral("mdef")));
        QFile definition(model + QStringLiteral("/en-us/mdef"));
        // A cut beyond the file's size takes the whole file, so INT32_MAX makes a complete model
        // and 2000 keeps its first 2000 bytes.
        if (original.open(QIODevice::ReadOnly) && definition.open(QIODevice::WriteOnly))
            definition.write(original.read(std::min(*cut, original.size())));
    }
    QByteArray path() const { return QFile::encodeName(m_dir.path()); }

private:
    // Removes the folder with its links when the object goes, so a ModelFolder has to outlive the
    // environment and the recognizer that look into it.
    QTemporaryDir m_dir;
};

// Stands in for the decoder where a test needs an ordering of events it never produces:
// events are sent by the test, from the main thread.
class ScriptedBackend : public RecognizerBackend {
public:
    struct Utterance {
        Handler handler;
        bool ended = false;
        bool cancelled = false;
    };

    bool isAvailable() const override { return true; }
    quint64 begin(double, Handler handler) override
    {
        utterances.push_back({std::move(handler)});
        // The id is the position counted from 1, so the first utterance has id 1 at index 0. The
        // calls of the engine take ids, while the test's send takes the index.
        return utterances.size();
    }
    void append(quint64, std::span<const float> samples) override { appended += samples.size(); }
    std::chrono::milliseconds backlog() const override { return queued; }
    // An id that begin did not give out makes at() throw instead of touching another utterance; 0
    // does too, because 0 - 1 wraps round to the largest value.
    void endAudio(quint64 utterance) override { utterances.at(utterance - 1).ended = true; }
    // Marks the utterance but leaves its handler in place, so a test can still send late events
    // for it and check that the recognizer ignores them.
    void cancel(quint64 utterance) override { utterances.at(utterance - 1).cancelled = true; }

    void send(size_t utterance, Event::Kind kind, const QString& text = {}, int code = 0)
    {
        utterances.at(utterance).handler({kind, text, code});
        // Lets the recognizer deal with the event before send returns, so that checks can follow
        // directly.
        QCoreApplication::processEvents();
    }

    std::vector<Utterance> utterances;
    // Atomic, so that append may run on another thread than the test's.
    std::atomic<size_t> appended = 0;
    // What backlog() reports, set by the test; the recognizer lengthens its wait for the final by
    // it.
    std::chrono::milliseconds queued{};
};

const char* const kModel = "/usr/share/pocketsphinx/model/en-us";

// pocketsphinx on its own, as a recogniser that keeps running uses it, over the audio the
// engine hears: the speech source's PCM resampled to 16 kHz by the same converter, block by
// block. Kept carries the cepstral mean it adapted from one utterance to the next; reset
// starts each from the model's.
class BareDecoder {
public:
    BareDecoder()
    {
        // Turns off pocketsphinx's own log output, which would otherwise mix with the test's.
        err_set_logfp(nullptr);
        const QByteArray folder(kModel);
        // The argument list is read in pairs up to the closing nullptr. The joined paths are
        // temporaries that last until the call has returned.
        m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (folder + "/en-us").constData(), "-lm",
                               (folder + "/en-us.lm.bin").constData(), "-dict",
                               (folder + "/cmudict-en-us.dict").constData(), nullptr);
        m_decoder = ps_init(m_config);
        // Without a decoder there is no mean to read. The object still exists, and loaded() has to
        // be checked before decode is called.
        if (!m_decoder)
            return;
        // Copied before any audio has been heard, while the mean is still the model's own; decode
        // puts this copy back when it is not to keep what it learnt.
        cmn_t* mean = ps_get_feat(m_decoder)->cmn_struct;
        m_initialMean.resize(size_t(mean->veclen));
        cmn_live_get(mean, m_initialMean.data());
    }
    ~BareDecoder()
    {
        // The decoder holds a reference of its own to the configuration, so the one from
        // cmd_ln_init is released separately, whether the decoder loaded or not.
        if (m_decoder)
            ps_free(m_decoder);
        cmd_ln_free_r(m_config);
    }

    bool loaded() const { return m_decoder != nullptr; }

    QString decode(const QByteArray& pcm, bool keepMean)
    {
        // Done before the utterance starts, so that its very first frames are normalised with the
        // model's mean instead of the one left by the utterance before.
        if (!keepMean)
            cmn_live_set(ps_get_feat(m_decoder)->cmn_struct, m_initialMean.data());
        const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
        const size_t count = size_t(pcm.size() / 2);
        // A new converter for each utterance, so no samples of the last one are left in its
        // filter. A block of 2048 frames at 22050 Hz becomes about 1486 at 16000 Hz, well within
        // the 4096 of out.
        auto resampler = Resampler::create(PrivateSoundServer::speechRate, SpeechDecoder::decodeRate);
        std::vector<float> block;
        std::vector<int16_t> out(4096);
        ps_start_utt(m_decoder);
        for (size_t at = 0; at < count; at += AudioInput::blockFrames) {
            // The last block may be shorter than the others. The assignment turns the integers
            // into floats, and the division brings them into the range from -1 to 1: -32768
            // becomes -1.
            block.assign(samples + at, samples + std::min(count, at + AudioInput::blockFrames));
            for (float& sample : block)
                sample /= 32768.0f;
            const size_t frames = *resampler->process(block, out);
            // The two FALSE arguments mean that the search runs as the audio comes in and that
            // this block is not the whole utterance.
            ps_process_raw(m_decoder, out.data(), frames, FALSE, FALSE);
        }
        // The converter holds back the last frames until it is drained; without this step the end
        // of the final word would not reach the decoder.
        const size_t rest = *resampler->drain(out);
        ps_process_raw(m_decoder, out.data(), rest, FALSE, FALSE);
        // The utterance is closed before the text is read, so the hypothesis is the final one and
        // not a guess in between.
        ps_end_utt(m_decoder);
        int32 score = 0;
        const char* text = ps_get_hyp(m_decoder, &score);
        // The hypothesis is null when nothing was recognised, which becomes an empty string.
        return QString::fromUtf8(text ? text : "");
    }

private:
    cmd_ln_t* m_config = nullptr;
    ps_decoder_t* m_decoder = nullptr;
    std::vector<mfcc_t> m_initialMean;
};

using Kind = RecognizerBackend::Event::Kind;

// A stop left running while the test goes on; its text lands in stopped.
QCoro::Task<void> stopInto(TranscriptionEngine& engine, std::optional<QString>& stopped)
{
    stopped = co_await engine.stop();
}

} // namespace

TEST_F(SpeechRecognizerTest, PinnedPhrasesDecodeExactlyWithAPartialBeforeTheFinal)
{
    // One recognizer takes both phrases, so the second also shows that a run leaves nothing behind
    // to disturb the next.
    SpeechRecognizer recognizer;
    for (const char* phrase : {"hello world", "new york city"}) {
        Heard heard;
        const QString final = dictate(recognizer, QString::fromLatin1(phrase), heard);
        EXPECT_EQ(final, QString::fromLatin1(phrase));
        // One partial from before the final and the final itself, which is reported as a partial
        // too.
        ASSERT_GE(heard.partials.size(), 2u) << phrase;
        EXPECT_EQ(heard.partials.back(), QString::fromLatin1(phrase)) << "the final is the last partial";
        EXPECT_EQ(heard.levels.back(), 0.0f);
        EXPECT_FALSE(recognizer.lastErrorMessage());
        EXPECT_EQ(clock.pendingTimers(), 0) << "the time-out went with the final";
    }
    EXPECT_EQ(logContents().count("Tanıma tamamlandı: \"hello world\""), 1) << "the decoder's finals";
    EXPECT_EQ(logContents().count("Tanıma tamamlandı: \"new york city\""), 1);
    EXPECT_GE(logContents().count("Ses girişi: 22050 Hz, 1 kanal"), 2);
    EXPECT_GE(logContents().count("Tanıma görevi başlatıldı (cihaz üzerinde: true)."), 2);
}

TEST_F(SpeechRecognizerTest, KeepsWhatTheDecoderLearntFromOneDictationToTheNext)
{
    // Sentences no other test speaks, in two voices, dictated one after another; beside them a
    // bare decoder over the same audio that keeps its adapted mean, and one that resets it.
    const char* const sentences[] = {
        "please call the office before noon and ask for the new schedule",
        "the children played in the garden until it started to rain",
        "we need to buy bread milk and some fresh fruit for the weekend",
        "my brother moved to a small town near the coast last year",
        "turn left at the next corner and the station is on your right",
    };
    // Both hear the audio in the same order and differ in the mean alone, so the gap between their
    // error rates is what the adaptation brings.
    BareDecoder kept;
    BareDecoder reset;
    ASSERT_TRUE(kept.loaded() && reset.loaded());
    // A decoder of its own, so that no earlier test's audio has adapted it.
    SpeechRecognizer recognizer(SpeechDecoder::create(QString::fromLatin1(kModel)));
    const char* const voices[] = {"en-us+m1", "en-us+f3"};
    // Filled voice by voice: the first voice's five sentences are at 0 to 4, the second's at 5 to
    // 9. The results keep this order, which lets one index compare them.
    std::vector<QString> references;
    std::vector<QByteArray> spoken;
    for (const char* voice : voices) {
        for (const char* sentence : sentences) {
            references.push_back(QString::fromLatin1(sentence));
            spoken.push_back(test::spokenAudio(references.back(), AudioInput::blockFrames, QString::fromLatin1(voice)));
        }
    }
    // The bare decoders work through the same audio meanwhile, each on a thread of its own.
    const auto decodeAll = [&spoken](BareDecoder& decoder, bool keepMean) {
        std::vector<QString> heard;
        for (const QByteArray& pcm : spoken)
            heard.push_back(decoder.decode(pcm, keepMean));
        return heard;
    };
    // std::async copies its arguments and decodeAll takes a reference, so std::ref hands over the
    // decoder itself. The threads read spoken through a reference, so it must not change until
    // both are done.
    auto keptHeard = std::async(std::launch::async, decodeAll, std::ref(kept), true);
    auto resetHeard = std::async(std::launch::async, decodeAll, std::ref(reset), false);
    std::vector<QString> oursHeard;
    for (const QByteArray& pcm : spoken) {
        Heard heard;
        oursHeard.push_back(dictatePCM(recognizer, pcm, heard));
    }
    // get() waits for the thread to finish, and an exception thrown there would come out here.
    const std::vector<QString> keptTexts = keptHeard.get();
    const std::vector<QString> resetTexts = resetHeard.get();

    double ours = 0;
    double bareKept = 0;
    double bareReset = 0;
    std::printf("word error rate   ours   bare, kept   bare, reset\n");
    for (size_t v = 0; v < std::size(voices); ++v) {
        double voiceOurs = 0;
        double voiceKept = 0;
        double voiceReset = 0;
        // The slice of the flat lists that belongs to this voice: for v = 1 it runs from 5 to 9.
        for (size_t i = v * std::size(sentences); i < (v + 1) * std::size(sentences); ++i) {
            voiceOurs += test::wordErrorRate(references[i], oursHeard[i]);
            voiceKept += test::wordErrorRate(references[i], keptTexts[i]);
            voiceReset += test::wordErrorRate(references[i], resetTexts[i]);
        }
        const char* voice = voices[v];
        const double count = double(std::size(sentences));
        std::printf("%-16s %4.0f%%   %8.0f%%   %9.0f%%\n", voice, 100 * voiceOurs / count, 100 * voiceKept / count,
                    100 * voiceReset / count);
        ours += voiceOurs;
        bareKept += voiceKept;
        bareReset += voiceReset;
    }
    std::printf("ours / bare kept: %.2f, ours / bare reset: %.2f\n", ours / bareKept, ours / bareReset);
    // Sums over the same ten recordings are compared, which gives the same ratio as their
    // averages. A tenth more is allowed: with a sum of 2.0 for the bare decoder, 2.2 still passes.
    // The decoder that resets is printed for comparison and not checked.
    EXPECT_LE(ours, 1.1 * bareKept) << "as good as a decoder that keeps what it learnt";
}

TEST_F(SpeechRecognizerTest, ANewInputOrRateStartsTheDecoderAfresh)
{
    // A decoder of its own has heard no input yet, so the first step is sure to count as a new
    // one.
    SpeechRecognizer recognizer(SpeechDecoder::create(QString::fromLatin1(kModel)));
    const QByteArray speech = "Konuşma çözücüsü yeni girişe baştan uyarlanıyor: vorlex_speech, 22050 Hz";
    const QByteArray pipe = "Konuşma çözücüsü yeni girişe baştan uyarlanıyor: vorlex_pipe, 48000 Hz";
    struct Step {
        const char* source;
        qsizetype speechLines;
        qsizetype pipeLines;
    };
    // The counts are running totals over the whole test. The same source twice adds no line, the
    // pipe adds its first, and going back to the speech source counts as new again, which makes 2.
    // Just the latest input is remembered, not each one seen.
    const Step steps[] = {
        {PrivateSoundServer::speechSourceName, 1, 0},
        {PrivateSoundServer::speechSourceName, 1, 0},
        {PrivateSoundServer::sourceName, 1, 1},
        {PrivateSoundServer::speechSourceName, 2, 1},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(server().setDefaultSource(step.source));
        recognizer.start(QStringLiteral("en-US"));
        // The final of no audio comes once the decoder has begun the utterance.
        EXPECT_EQ(test::runTask(recognizer.stop(), kDecodeDeadline), QString());
        const QByteArray log = logContents();
        EXPECT_EQ(log.count(speech), step.speechLines) << step.source;
        EXPECT_EQ(log.count(pipe), step.pipeLines) << step.source;
    }
}

TEST_F(SpeechRecognizerTest, TheDecoderCountsTheAudioItHasNotDecodedYet)
{
    const std::shared_ptr<SpeechDecoder> decoder = SpeechDecoder::create(QString::fromLatin1(kModel));
    // The handler may be called on the decoder's thread while the test reads ended, so both take
    // the lock. It refers to these two locals, which is one more reason to wait for the end of the
    // utterance before returning.
    std::mutex lock;
    bool ended = false;
    const quint64 utterance = decoder->begin(PrivateSoundServer::speechRate, [&](const RecognizerBackend::Event& event) {
        std::lock_guard guard(lock);
        // A final and an error both end the utterance, so a failed decode does not leave the wait
        // below running to its deadline.
        ended = ended || event.kind != Kind::partial;
    });
    // Nothing is decoded while the model loads, and no speed is measured yet: twenty seconds
    // queued take about twenty to decode.
    const std::vector<float> block(AudioInput::blockFrames);
    // 20 * 22050 / 2048 is 215 whole blocks. They hold 440320 frames, or 19.97 seconds, so the
    // length is worked out again below from the blocks really queued.
    const int blocks = 20 * PrivateSoundServer::speechRate / AudioInput::blockFrames;
    for (int i = 0; i < blocks; ++i)
        decoder->append(utterance, block);
    const double queued = double(blocks) * AudioInput::blockFrames / PrivateSoundServer::speechRate;
    // The lower bound of about 14.98 seconds leaves room for audio that is taken off the queue
    // before the backlog is read; more than was queued cannot be waiting.
    EXPECT_GT(decoder->backlog().count(), 0.75 * queued * 1000);
    EXPECT_LE(decoder->backlog().count(), queued * 1000);
    decoder->endAudio(utterance);
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            std::lock_guard guard(lock);
            return ended;
        },
        kDecodeDeadline));
    // With the last event sent nothing may be left in the count, or the next stop would wait for
    // audio that is already decoded.
    EXPECT_EQ(decoder->backlog().count(), 0);
}

TEST_F(SpeechRecognizerTest, TheStopWaitsLongerForAudioTheDecoderHasStillToDo)
{
    struct Case {
        std::chrono::milliseconds backlog;
        std::chrono::milliseconds limit;
        bool catchingUp;
    };
    using std::chrono::milliseconds;
    // The limit is 2000 ms plus the backlog, up to 15000 ms: 5300 gives 7300, while 60000 would
    // give 62000 and is cut to 15000. A backlog of 300 ms does not yet count as catching up, one
    // of 5300 ms does.
    const Case cases[] = {
        {milliseconds(0), milliseconds(2000), false},
        {milliseconds(300), milliseconds(2300), false},
        {milliseconds(5300), milliseconds(7300), true},
        {milliseconds(60000), milliseconds(15000), true},
    };
    for (const Case& c : cases) {
        auto backend = std::make_shared<ScriptedBackend>();
        // Set before the stop, which works out its limit from the backlog.
        backend->queued = c.backlog;
        SpeechRecognizer recognizer(backend);
        recognizer.start(QStringLiteral("en-US"));
        backend->send(0, Kind::partial, QStringLiteral(" so far "));
        EXPECT_EQ(recognizer.isCatchingUp(), c.catchingUp) << c.backlog.count();
        std::optional<QString> stopped;
        // The coroutine runs at once as far as the wait inside the stop, so the time-out is set
        // before the clock moves.
        auto waiting = stopInto(recognizer, stopped);
        clock.advance(c.limit - milliseconds(1));
        QCoreApplication::processEvents();
        EXPECT_FALSE(stopped) << c.backlog.count();
        clock.advance(milliseconds(1));
        ASSERT_TRUE(test::processEventsUntil([&] { return stopped.has_value(); })) << c.backlog.count();
        EXPECT_EQ(*stopped, QStringLiteral("so far"));
    }
    // Belongs to the third case; the number in the line is that case's limit.
    EXPECT_EQ(logContents().count("Kuyruktaki ses çözülüyor: son metin için en çok 7300 ms bekleniyor."), 1);
}

TEST_F(SpeechRecognizerTest, ALongerSentenceKeepsMostOfItsWords)
{
    // The small general model hears read speech only roughly: at least 40% of the words (in our
    // runs about half) are to come back.
    const QString sentence = QStringLiteral("the weather is nice today and i would like to go for a walk in the park");
    SpeechRecognizer recognizer;
    Heard heard;
    const QString final = dictate(recognizer, sentence, heard);
    EXPECT_GE(test::wordOverlap(sentence, final), 0.4) << final.toStdString();
    EXPECT_EQ(final, final.toLower()) << "lowercase words";
}

TEST_F(SpeechRecognizerTest, AModelThatDoesNotLoadEndsTheRunAfterOneRestart)
{
    // Cut this short, the definition makes pocketsphinx's own reader end the process.
    ModelFolder broken(2000);
    // Points the search for the model at the broken folder. Declared after the folder, it is
    // undone before the folder is deleted.
    test::ScopedEnvironment environment{{"XDG_DATA_DIRS", broken.path()}};
    SpeechRecognizer recognizer;
    Heard heard;
    heard.attach(recognizer);
    recognizer.start(QStringLiteral("en-US"));
    ASSERT_TRUE(test::processEventsUntil([&] { return recognizer.lastErrorMessage().has_value(); }));
    EXPECT_EQ(*recognizer.lastErrorMessage(), text("error.speech.modelNotReady"));
    EXPECT_EQ(test::runTask(recognizer.stop()), QString());
    const QByteArray log = logContents();
    // Two errors and one restart: the first failure comes before any text and begins a second
    // task, and the failure of that one ends the run with its message.
    EXPECT_EQ(log.count("Tanıma hatası [pocketsphinx kod 1101]"), 2);
    EXPECT_EQ(log.count("yerel çözücü baştan başlatılıyor."), 1);
    EXPECT_EQ(log.count("Tanıma görevi başlatıldı (cihaz üzerinde: false)."), 1);

    // Once the failed load is known, the engine reports itself unavailable.
    QCoreApplication::processEvents();
    try {
        recognizer.start(QStringLiteral("en-US"));
        ADD_FAILURE() << "started on a model that did not load";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), text("error.speech.unavailable"));
    }
    EXPECT_FALSE(recognizer.isRunning());
}

TEST_F(SpeechRecognizerTest, StartFailsWithoutAModelOrForALanguageItDoesNotSpeak)
{
    struct Case {
        std::optional<qint64> model;
        const char* locale;
        QString message;
    };
    // An empty message means that the start has to succeed. INT32_MAX keeps the definition whole.
    // The language alone decides and not the region, so en-GB passes on the en-us model, as does
    // en_us in its other spelling, while de-DE is refused by name.
    const Case cases[] = {
        {std::nullopt, "en-US", text("error.speech.noRecognitionPermission")},
        {INT32_MAX, "de-DE", Localization::shared().format(QStringLiteral("error.speech.localeUnavailable"), {QStringLiteral("de-DE")})},
        {INT32_MAX, "en-GB", QString()},
        {INT32_MAX, "en_us", QString()},
    };
    for (const Case& c : cases) {
        ModelFolder folder(c.model);
        test::ScopedEnvironment environment{{"XDG_DATA_DIRS", folder.path()}};
        // The backend stands in for the decoder, so no model is loaded: the checks are the
        // installed model's.
        auto backend = std::make_shared<ScriptedBackend>();
        SpeechRecognizer recognizer(c.model ? std::shared_ptr<RecognizerBackend>(backend) : nullptr);
        try {
            recognizer.start(QString::fromLatin1(c.locale));
            // Reached when start did not throw, which is wrong for a case that expects a message.
            EXPECT_TRUE(c.message.isEmpty()) << c.locale;
            EXPECT_TRUE(recognizer.isRunning());
            recognizer.cancel();
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), c.message) << c.locale;
            EXPECT_FALSE(recognizer.isRunning());
        }
    }
}

TEST_F(SpeechRecognizerTest, ErrorCodesMapToMessagesByNumberAlone)
{
    struct Case {
        int code;
        std::optional<QString> message;
    };
    // Codes without a message are quiet: the run ends but the user is told nothing. 1009 counts
    // the same with either sign, and a number not in the table is put into the general message.
    const Case cases[] = {
        {203, std::nullopt},
        {1110, std::nullopt},
        {1009, text("error.speech.needsInternet")},
        {-1009, text("error.speech.needsInternet")},
        {1101, text("error.speech.modelNotReady")},
        {1107, text("error.speech.modelNotReady")},
        {42, Localization::shared().format(QStringLiteral("error.speech.failed"), {qint64(42)})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeechRecognizer::errorMessage(c.code), c.message) << c.code;
    EXPECT_TRUE(SpeechRecognizer::errorMessage(42)->contains(QStringLiteral("42")));
}

TEST_F(SpeechRecognizerTest, AnErrorAfterTextEndsTheRunWithTheTextSoFar)
{
    auto backend = std::make_shared<ScriptedBackend>();
    SpeechRecognizer recognizer(backend);
    Heard heard;
    heard.attach(recognizer);
    recognizer.start(QStringLiteral("en-US"));
    recognizer.start(QStringLiteral("en-US"));
    ASSERT_EQ(backend->utterances.size(), 1u) << "a start while running changes nothing";
    backend->send(0, Kind::partial, QStringLiteral(" hello there "));
    // Before any text this error would start a second task. Here the partial has already come, and
    // restarting would throw it away.
    backend->send(0, Kind::error, {}, 1101);
    EXPECT_EQ(backend->utterances.size(), 1u) << "no restart once there was text";
    EXPECT_EQ(recognizer.lastErrorMessage(), text("error.speech.modelNotReady"));
    // The run has its final text already: the stop returns it at once, trimmed.
    EXPECT_EQ(test::runTask(recognizer.stop()), QStringLiteral("hello there"));
    // The stop still ends the audio of the utterance, although an error had closed the run before.
    EXPECT_TRUE(backend->utterances[0].ended);
    EXPECT_EQ(heard.levels.back(), 0.0f);
    // The partial is stored as it came; trimming belongs to the stop of a run, and this second
    // stop finds none.
    EXPECT_EQ(test::runTask(recognizer.stop()), QStringLiteral(" hello there ")) << "idle: untrimmed";
}

TEST_F(SpeechRecognizerTest, AQuietErrorBeforeTextRestartsOnceThenEndsWithoutAMessage)
{
    auto backend = std::make_shared<ScriptedBackend>();
    SpeechRecognizer recognizer(backend);
    recognizer.start(QStringLiteral("en-US"));
    // 1110 is one of the codes without a message. As no text has come yet, the recognizer cancels
    // this utterance and begins another within the same run.
    backend->send(0, Kind::error, {}, 1110);
    ASSERT_EQ(backend->utterances.size(), 2u);
    EXPECT_TRUE(backend->utterances[0].cancelled);
    // The cancelled task's late events are told apart from the new one's.
    backend->send(0, Kind::partial, QStringLiteral("stale"));
    EXPECT_EQ(recognizer.latestTranscript(), QString());
    // The second error uses up the run, which ends with no text and, the code being a quiet one,
    // no message.
    backend->send(1, Kind::error, {}, 1110);
    EXPECT_EQ(backend->utterances.size(), 2u) << "one restart a run";
    EXPECT_FALSE(recognizer.lastErrorMessage());
    EXPECT_EQ(test::runTask(recognizer.stop()), QString());
}

TEST_F(SpeechRecognizerTest, AFinalThatNeverComesEndsTheStopAfterTwoSecondsWithTheLastPartial)
{
    auto backend = std::make_shared<ScriptedBackend>();
    SpeechRecognizer recognizer(backend);
    Heard heard;
    heard.attach(recognizer);
    recognizer.start(QStringLiteral("en-US"));
    backend->send(0, Kind::partial, QStringLiteral("  call me  "));
    std::optional<QString> stopped;
    auto waiting = stopInto(recognizer, stopped);
    QCoreApplication::processEvents();
    EXPECT_FALSE(stopped);
    // No audio is queued, so the limit is the plain 2000 ms: at 1999 the stop still waits, and one
    // more millisecond ends it with the trimmed partial.
    clock.advance(std::chrono::milliseconds(1999));
    QCoreApplication::processEvents();
    EXPECT_FALSE(stopped);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::processEventsUntil([&] { return stopped.has_value(); }));
    EXPECT_EQ(*stopped, QStringLiteral("call me"));
    EXPECT_FALSE(recognizer.lastErrorMessage());
    EXPECT_EQ(heard.levels.back(), 0.0f);
}

TEST_F(SpeechRecognizerTest, EventsOfAnEarlierRunAndCancelledRunsChangeNothing)
{
    auto backend = std::make_shared<ScriptedBackend>();
    SpeechRecognizer recognizer(backend);
    Heard heard;
    heard.attach(recognizer);
    recognizer.start(QStringLiteral("en-US"));
    backend->send(0, Kind::partial, QStringLiteral("first"));
    // Unlike a stop, a cancel asks for no final: the utterance is marked cancelled while its audio
    // is not ended.
    recognizer.cancel();
    EXPECT_TRUE(backend->utterances[0].cancelled);
    EXPECT_FALSE(backend->utterances[0].ended) << "a cancelled utterance brings no final";
    EXPECT_EQ(heard.levels.back(), 0.0f);
    EXPECT_EQ(test::runTask(recognizer.stop()), QStringLiteral("first")) << "after cancel: at once";

    recognizer.start(QStringLiteral("en-US"));
    const size_t partials = heard.partials.size();
    // The first run's handler is called while the second run is active. Its text must not land in
    // the new run, neither as the transcript nor as a partial.
    backend->send(0, Kind::final, QStringLiteral("late"));
    EXPECT_EQ(recognizer.latestTranscript(), QString());
    EXPECT_EQ(heard.partials.size(), partials);
    // The final is in before the stop is called, so the stop returns without the clock being
    // moved.
    backend->send(1, Kind::final, QStringLiteral("second"));
    EXPECT_EQ(test::runTask(recognizer.stop()), QStringLiteral("second"));
}
