// Whisper base on real weights, where the test data holds them (skipped otherwise): the
// phrases the pocketsphinx engine's test hears, spoken by espeak-ng.
#include "meetings/WhisperEngine.h"
#include "platform/audio/Resampler.h"
#include "support/PrivateSoundServer.h"
#include "voice/SpokenAudio.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

TEST(WhisperSpeechTest, BaseTranscribesSpokenPhrases)
{
    const QString folder = QStringLiteral(VORLEX_TEST_DATA_DIR "/whisper-base");
    if (!QFileInfo(QDir(folder).filePath(QStringLiteral("model.safetensors"))).isFile())
        GTEST_SKIP() << "no Whisper base weights in " << folder.toStdString();
    WhisperEngine engine(folder);

    std::vector<float> audio(16000, 0.0f);
    for (const char* phrase : {"new york city", "hello world"}) {
        const QByteArray pcm = test::spokenAudio(QString::fromLatin1(phrase), 1);
        std::vector<float> samples(size_t(pcm.size() / 2));
        const auto* raw = reinterpret_cast<const int16_t*>(pcm.constData());
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(raw[i]) / 32768.0f;
        const auto resampler = Resampler::create(test::PrivateSoundServer::speechRate, 16000, Resampler::Output::float32);
        std::vector<float> out(samples.size() * 3 + 4096);
        const size_t n = resampler->process(samples, out).value_or(0);
        out.resize(n + resampler->drain(std::span<float>(out).subspan(n)).value_or(0));
        audio.insert(audio.end(), out.begin(), out.end());
        audio.resize(audio.size() + 2 * 16000, 0.0f);
    }
    DecodingOptions options;
    options.language = QStringLiteral("en");
    QString text;
    for (const EngineResult& result : engine.transcribe(audio, options))
        for (const EngineSegment& segment : result.segments)
            text += segment.text.toLower() + QLatin1Char(' ');
    EXPECT_TRUE(text.contains(QStringLiteral("new york"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("hello"))) << text.toStdString();
}

} // namespace
} // namespace vorlex
