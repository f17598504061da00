#include "meetings/PocketsphinxEngine.h"

#include "foundation/Permissions.h"
#include "platform/audio/Resampler.h"
#include "voice/SpokenAudio.h"

#include <gtest/gtest.h>

namespace vorlex {
namespace {

constexpr int rate = 16000;

// What espeak-ng says, as float at the engine's rate.
std::vector<float> spoken(const QString& text)
{
    const QByteArray pcm = test::spokenAudio(text, 1);
    std::vector<float> samples(size_t(pcm.size() / 2));
    const auto* raw = reinterpret_cast<const int16_t*>(pcm.constData());
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(raw[i]) / 32768.0f;
    const auto resampler = Resampler::create(test::PrivateSoundServer::speechRate, rate, Resampler::Output::float32);
    std::vector<float> out(samples.size() + 4096);
    const size_t n = resampler->process(samples, out).value_or(0);
    out.resize(n + resampler->drain(std::span<float>(out).subspan(n)).value_or(0));
    return out;
}

void appendSilence(std::vector<float>& audio, double seconds) { audio.resize(audio.size() + size_t(seconds * rate), 0.0f); }

// One model for the whole executable: a load takes seconds.
PocketsphinxEngine& engine()
{
    static PocketsphinxEngine loaded(Permissions::speechModelFolder().value_or(QString()));
    return loaded;
}

TEST(PocketsphinxEngineTest, LinesEndAtPausesWithTheirTimes)
{
    std::vector<float> audio;
    appendSilence(audio, 1.0);
    const std::vector<float> first = spoken(QStringLiteral("new york city"));
    audio.insert(audio.end(), first.begin(), first.end());
    const double firstEnd = double(audio.size()) / rate;
    appendSilence(audio, 2.0);
    const double secondStart = double(audio.size()) / rate;
    const std::vector<float> second = spoken(QStringLiteral("hello world"));
    audio.insert(audio.end(), second.begin(), second.end());
    appendSilence(audio, 1.0);

    const std::vector<EngineResult> results = engine().transcribe(audio, DecodingOptions{});
    ASSERT_EQ(results.size(), 1u);
    const auto& segments = results[0].segments;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].text, QStringLiteral("new york city"));
    EXPECT_EQ(segments[1].text, QStringLiteral("hello world"));
    EXPECT_NEAR(segments[0].start, 1.0, 0.5);
    EXPECT_NEAR(segments[0].end, firstEnd, 0.5);
    EXPECT_NEAR(segments[1].start, secondStart, 0.5);
    for (const EngineSegment& s : segments) {
        EXPECT_LE(s.avgLogprob, 0.0f);
        EXPECT_GT(s.avgLogprob, -5.0f);
        EXPECT_GT(s.compressionRatio, 0.0f);
        EXPECT_LT(s.compressionRatio, 2.4f);
        EXPECT_EQ(s.noSpeechProb, 0.0f);
    }

    // Silence alone: nothing, not a filler.
    std::vector<float> quiet;
    appendSilence(quiet, 3.0);
    EXPECT_TRUE(engine().transcribe(quiet, DecodingOptions{}).at(0).segments.empty());
}

TEST(PocketsphinxEngineTest, ChunksEndAtTheQuietestStretchBeforeThirtySeconds)
{
    // Loud noise for 70 s, with a quiet 0.1 s at 27.0 s and another at 55.0 s.
    std::vector<float> audio(size_t(70 * rate));
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = (i % 7 < 3) ? 0.3f : -0.2f;
    for (const double at : {27.0, 55.0})
        std::fill_n(audio.begin() + ptrdiff_t(at * rate), rate / 10, 0.0f);
    const std::vector<size_t> ends = PocketsphinxEngine::chunkEnds(audio);
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_NEAR(double(ends[0]) / rate, 27.05, 0.011);
    EXPECT_NEAR(double(ends[1]) / rate, 55.05, 0.011);
    EXPECT_EQ(ends[2], audio.size());
    EXPECT_EQ(PocketsphinxEngine::chunkEnds(std::span<const float>(audio).first(30 * rate)).size(), 1u);
}

TEST(PocketsphinxEngineTest, CompressionRatioMeasuresRepetition)
{
    EXPECT_LT(PocketsphinxEngine::compressionRatio(QStringLiteral("new york city")), 1.0f);
    EXPECT_GT(PocketsphinxEngine::compressionRatio(QStringLiteral("thank you ").repeated(20)), 2.4f);
    EXPECT_EQ(PocketsphinxEngine::compressionRatio(QString()), 0.0f);
}

} // namespace
} // namespace vorlex
