// voice-probe: records the default input or plays raw PCM through the sound server, with the
// program's own capture and playback, for a check by ear.
//   voice-probe record [--rate 24000] [--seconds 3] out.wav
//   voice-probe play [--rate 24000] file.pcm   (16-bit signed little-endian mono)
//   voice-probe dictate [--seconds 3] [--locale en-US] [--engine cloud]   (prints partials, then the
//     final text; cloud dictation takes the OpenAI key from the keyring and the model from the
//     "dictationModel" setting)
//   voice-probe say [--locale en-US] TEXT   (each sentence with the system voice of its own
//     language, the locale where none is recognised)
//   voice-probe say --voice openai:alloy TEXT   (a cloud voice, with its provider's key from the
//     keyring and its host from the "openaiEndpoint" or "geminiEndpoint" setting)
#include "foundation/AppError.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/Job.h"
#include "voice/CloudTranscriber.h"
#include "voice/CloudVoice.h"
#include "voice/MicrophoneTap.h"
#include "voice/PCMPlayer.h"
#include "voice/PCMRecorder.h"
#include "voice/Speaker.h"
#include "voice/SpeechService.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace vorlex;

namespace {

int fail(const QString& text)
{
    std::fprintf(stderr, "voice-probe: %s\n", qPrintable(text));
    return 1;
}

int record(QCoreApplication& app, double rate, double seconds, const QString& path)
{
    MicrophoneTap tap;
    auto recorder = std::make_shared<PCMRecorder>();
    float loudest = 0;
    tap.setOnLevel([&loudest](float level) { loudest = std::max(loudest, level); });
    try {
        tap.start(rate);
    } catch (const AppError& error) {
        return fail(error.message());
    }
    tap.setOnChunk([recorder](const QByteArray& chunk) { recorder->append(chunk); });
    std::fprintf(stderr, "recording %.1f s at %.0f Hz...\n", seconds, rate);
    auto timer = Clock::shared().schedule(std::chrono::milliseconds(qint64(seconds * 1000)), [&app] { app.quit(); });
    app.exec();
    tap.stop();

    const PCMRecorder::Recording recording = recorder->finish(rate);
    try {
        AtomicFile::write(path, recording.wav);
    } catch (const AppError& error) {
        return fail(QStringLiteral("could not write %1: %2").arg(path, error.message()));
    }
    std::printf("%s: %.2f s, loudest level %.2f%s\n", qPrintable(path), recording.duration, loudest,
                recording.truncated ? ", truncated" : "");
    return 0;
}

int play(QCoreApplication& app, double rate, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("could not read %1: %2").arg(path, file.errorString()));
    const QByteArray pcm = file.readAll();
    PCMPlayer player;
    try {
        player.start(rate, [&app] { app.quit(); });
    } catch (const AppError& error) {
        return fail(error.message());
    }
    // In pieces of 100 ms, as a network stream brings them.
    const qsizetype piece = qsizetype(rate / 10) * 2;
    for (qsizetype at = 0; at < pcm.size(); at += piece)
        player.enqueue(pcm.mid(at, piece));
    player.finish();
    if (player.isPlaying())
        app.exec();
    std::printf("%s: played %.2f s\n", qPrintable(path), double(pcm.size() / 2) / rate);
    return 0;
}

void printPartial(const QString& text)
{
    std::printf("… %s\n", qPrintable(text));
    std::fflush(stdout);
}

// Runs one dictation for the given time: starts it, stops it when the time is up and prints
// the final text, or the run's error.
template <typename Engine>
int runDictation(QCoreApplication& app, Engine& engine, double seconds, const QString& locale,
                 const std::function<QString()>& engineName)
{
    try {
        engine.start(locale);
    } catch (const AppError& error) {
        return fail(error.message());
    }
    std::fprintf(stderr, "dictating for %.1f s with %s...\n", seconds, qPrintable(engineName()));
    auto timer = Clock::shared().schedule(std::chrono::milliseconds(qint64(seconds * 1000)), [&app] { app.quit(); });
    app.exec();
    std::optional<QString> final;
    Job::start([&engine, &final, &app](CancelToken) -> QCoro::Task<void> {
        final = co_await engine.stop();
        app.quit();
    });
    if (!final)
        app.exec();
    if (const auto message = engine.lastErrorMessage())
        return fail(*message);
    std::printf("%s\n", qPrintable(*final));
    return 0;
}

// Dictates through the speech service as the shell does, or through the cloud engine alone.
int dictate(QCoreApplication& app, double seconds, const QString& locale, const QString& engineChoice)
{
    if (engineChoice == QLatin1String("cloud")) {
        CloudTranscriber engine;
        engine.setOnPartial(printPartial);
        return runDictation(app, engine, seconds, locale, [&engine] { return engine.engineName(); });
    }
    SpeechService service;
    service.onPartial = printPartial;
    // The model loads in the background meanwhile; the audio waits for it.
    return runDictation(app, service, seconds, locale, [&service] { return service.active()->engineName(); });
}

// Speaks each sentence with the system voice of the language it is written in, queued as the
// sentences of a reply are.
int saySystem(QCoreApplication& app, const QString& locale, const QString& words)
{
    SpeechSynthesizer synthesizer;
    const QStringList sentences
        = words.split(QRegularExpression(QStringLiteral("(?<=[.!?])\\s+")), Qt::SkipEmptyParts);
    if (sentences.isEmpty())
        return fail(QStringLiteral("nothing to say"));
    qsizetype left = sentences.size();
    QObject::connect(&synthesizer, &SpeechSynthesizer::utteranceEnded, &app, [&app, &left](quint64, bool) {
        if (--left == 0)
            app.quit();
    });
    for (const QString& sentence : sentences) {
        const QString language = Speaker::resolveLanguage(sentence, locale);
        const std::optional<SpeechVoice> voice = Speaker::systemVoice(language);
        const QString identifier = voice ? voice->identifier : QString();
        std::printf("%s: %s (%s)\n", qPrintable(sentence), qPrintable(language),
                    qPrintable(identifier.isEmpty() ? QStringLiteral("default voice") : identifier));
        synthesizer.speak(sentence, identifier, Speaker::speakingRate);
    }
    app.exec();
    return 0;
}

// Speaks text with a cloud voice, playing each chunk as it arrives.
int say(QCoreApplication& app, const QString& voiceID, const QString& words)
{
    if (!CloudVoice::provider(voiceID))
        return fail(QStringLiteral("not a cloud voice: %1 (openai:NAME or gemini:NAME)").arg(voiceID));
    PCMPlayer player;
    bool played = false;
    try {
        player.start(CloudVoice::sampleRate, [&app, &played] {
            played = true;
            app.quit();
        });
    } catch (const AppError& error) {
        return fail(error.message());
    }
    qsizetype received = 0;
    std::optional<QString> failure;
    Job::start([&](CancelToken token) -> QCoro::Task<void> {
        try {
            co_await CloudVoice::synthesize(words, voiceID, [&](const QByteArray& chunk) {
                received += chunk.size();
                player.enqueue(chunk);
            }, token);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        player.finish();
    });
    if (!played)
        app.exec();
    if (failure)
        return fail(*failure);
    std::printf("%s: played %.2f s\n", qPrintable(voiceID), double(received / 2) / CloudVoice::sampleRate);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Records from the default input, plays 16-bit mono PCM, dictates, or speaks.");
    parser.addHelpOption();
    parser.addPositionalArgument("command", "record, play, dictate or say");
    parser.addPositionalArgument("file", "The WAV file to write, the PCM file to play, or the text to say.");
    parser.addOptions({
        {"rate", "Sample rate in Hz (24000).", "hz", "24000"},
        {"seconds", "How long to record or dictate (3).", "s", "3"},
        {"locale", "The language to dictate in, or to say a sentence in when none is recognised (en-US).", "id",
         "en-US"},
        {"engine", "Dictate with this engine: \"cloud\", or the service's choice (the default).", "name"},
        {"voice", "Say it with this cloud voice (openai:alloy) rather than the system voices.", "id"},
    });
    parser.process(app);
    const QStringList arguments = parser.positionalArguments();
    bool rateOk = false;
    bool secondsOk = false;
    const double rate = parser.value("rate").toDouble(&rateOk);
    const double seconds = parser.value("seconds").toDouble(&secondsOk);
    if (!rateOk || rate <= 0 || !secondsOk || seconds <= 0)
        parser.showHelp(2);
    if (arguments.size() == 1 && arguments[0] == QLatin1String("dictate"))
        return dictate(app, seconds, parser.value("locale"), parser.value("engine"));
    if (arguments.size() != 2)
        parser.showHelp(2);
    if (arguments[0] == QLatin1String("record"))
        return record(app, rate, seconds, arguments[1]);
    if (arguments[0] == QLatin1String("play"))
        return play(app, rate, arguments[1]);
    if (arguments[0] == QLatin1String("say") && parser.isSet("voice"))
        return say(app, parser.value("voice"), arguments[1]);
    if (arguments[0] == QLatin1String("say"))
        return saySystem(app, parser.value("locale"), arguments[1]);
    parser.showHelp(2);
}
