#include "meetings/PocketsphinxEngine.h"

#include "foundation/AppError.h"
#include "foundation/Permissions.h"
#include "meetings/MeetingTranscriber.h"
#include "meetings/VoiceFixtures.h"
#include "platform/audio/AudioFileWriter.h"
#include "support/RunTask.h"
#include "platform/audio/Resampler.h"
#include "voice/SpokenAudio.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

constexpr int rate = 16000;

// What espeak-ng says, as float at a rate (the engine's unless given).
std::vector<float> spoken(const QString& text, int outputRate = rate)
{
    const QByteArray pcm = test::spokenAudio(text, 1);
    std::vector<float> samples(size_t(pcm.size() / 2));
    const auto* raw = reinterpret_cast<const int16_t*>(pcm.constData());
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(raw[i]) / 32768.0f;
    const auto resampler = Resampler::create(test::PrivateSoundServer::speechRate, outputRate, Resampler::Output::float32);
    std::vector<float> out(samples.size() * 3 + 4096);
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

// A model folder missing a file, or with its definition cut short (which pocketsphinx's own
// reader would end the process on), fails the load with an error instead.
TEST(PocketsphinxEngineTest, AnIncompleteModelFailsTheLoad)
{
    const QString source = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
    for (const bool withFiles : {false, true}) {
        QTemporaryDir folder;
        if (withFiles) {
            QDir().mkpath(folder.filePath(QStringLiteral("en-us")));
            for (const char* file : {"en-us.lm.bin", "cmudict-en-us.dict"})
                QFile::link(source + QLatin1Char('/') + QLatin1String(file), folder.filePath(QLatin1String(file)));
            QFile original(source + QStringLiteral("/en-us/mdef"));
            QFile definition(folder.filePath(QStringLiteral("en-us/mdef")));
            ASSERT_TRUE(original.open(QIODevice::ReadOnly) && definition.open(QIODevice::WriteOnly));
            definition.write(original.read(2000));
        }
        try {
            PocketsphinxEngine loaded(folder.path());
            ADD_FAILURE() << "loaded from " << withFiles;
        } catch (const AppError& error) {
            const QString expected = withFiles ? QStringLiteral("model definition") : QStringLiteral("missing model file");
            EXPECT_TRUE(error.message().contains(expected)) << error.message().toStdString();
        }
    }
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

// Lends the one loaded model to a transcriber.
class BorrowedEngine : public SpeechToTextEngine {
public:
    std::vector<EngineResult> transcribe(const QString& path, const DecodingOptions& o) override { return engine().transcribe(path, o); }
    std::vector<float> loadAudio(const QString& path, double start, double end) override { return engine().loadAudio(path, start, end); }
    std::vector<EngineResult> transcribe(std::span<const float> samples, const DecodingOptions& o) override { return engine().transcribe(samples, o); }
};

// The meeting's files transcribed as English, the system file begun systemOffset into the recording.
MeetingTranscriber::Request englishRequest(const QUuid& id, double systemOffset)
{
    MeetingTranscriber::Request request;
    request.meetingID = id;
    request.systemOffset = systemOffset;
    request.language = QStringLiteral("en-US");
    request.model = MeetingTranscriber::models().front().id;
    return request;
}

// Mixes speech into a track at a second, scaled.
void mixIn(std::vector<float>& track, int channels, const std::vector<float>& speech, double at, float gain)
{
    const auto first = size_t(at * 48000);
    track.resize(std::max(track.size(), (first + speech.size()) * size_t(channels)), 0.0f);
    for (size_t i = 0; i < speech.size(); ++i)
        for (int c = 0; c < channels; ++c)
            track[(first + i) * size_t(channels) + size_t(c)] += speech[i] * gain;
}

TEST(PocketsphinxEngineTest, TranscribesARecordingOnBothSidesWithoutTheEcho)
{
    const std::vector<float> mine = spoken(QStringLiteral("hello world"), 48000);
    const std::vector<float> theirs = spoken(QStringLiteral("new york city"), 48000);
    constexpr double systemOffset = 1.5;
    // The user at 1 s; the other side at 3 s of the system file, which began 1.5 s in, so at
    // 4.5 s of the recording, when the loudspeaker also leaks into the microphone at −12 dB.
    std::vector<float> mic;
    mixIn(mic, 1, mine, 1.0, 1.0f);
    mixIn(mic, 1, theirs, 3.0 + systemOffset, 0.25f);
    mixIn(mic, 1, std::vector<float>(48000), 7.0, 0.0f);
    std::vector<float> system;
    mixIn(system, 2, theirs, 3.0, 1.0f);
    mixIn(system, 2, std::vector<float>(48000), 6.0, 0.0f);

    const QUuid id = QUuid::createUuid();
    for (const auto& [path, channels, audio] : {std::tuple{Meeting::micFile(id), 1, &mic}, std::tuple{Meeting::systemFile(id), 2, &system}}) {
        AudioFileWriter writer({path, 48000, channels, 96000});
        writer.write(*audio);
        writer.finish();
    }

    MeetingTranscriber transcriber([](const QString&) { return std::make_unique<BorrowedEngine>(); });
    const MeetingTranscriber::Result result = test::runTask(transcriber.transcribe(englishRequest(id, systemOffset)));
    EXPECT_FALSE(result.warning.has_value());
    ASSERT_EQ(result.segments.size(), 2);
    EXPECT_EQ(result.segments[0].speaker, TranscriptSegment::Speaker::me);
    EXPECT_EQ(result.segments[0].text, QStringLiteral("hello world"));
    EXPECT_NEAR(result.segments[0].start, 1.0, 0.5);
    EXPECT_EQ(result.segments[1].speaker, TranscriptSegment::Speaker::others);
    EXPECT_EQ(result.segments[1].text, QStringLiteral("new york city"));
    EXPECT_NEAR(result.segments[1].start, 4.5, 0.5);
}

TEST(PocketsphinxEngineTest, OtherSidesLinesCarryVotedNamesAndNumberedLabels)
{
    const QUuid id = QUuid::createUuid();
    const std::vector<test::Turn> turns =
        test::writeConversation(Meeting::systemFile(id), {test::maleVoice, test::femaleVoice}, 60);
    ASSERT_FALSE(turns.empty()) << "espeak-ng did not run";
    constexpr double systemOffset = 1.5;
    // The sampler read the first voice's name during two of its turns, on the recording's clock.
    std::vector<SpeakerMark> marks;
    for (const test::Turn& turn : turns)
        if (turn.voice == 0 && marks.size() < 2)
            marks.push_back({systemOffset + turn.start + 1.0, QStringLiteral("Dana Lee")});

    MeetingTranscriber transcriber([](const QString&) { return std::make_unique<BorrowedEngine>(); });
    MeetingTranscriber::Request request = englishRequest(id, systemOffset);
    request.speakerMarks = marks;
    request.separateSpeakers = true;
    const MeetingTranscriber::Result result = test::runTask(transcriber.transcribe(request), std::chrono::minutes(5));

    const QString expected[] = {QStringLiteral("Dana Lee"), QStringLiteral("Speaker 2")};
    int lines = 0, named = 0;
    for (const TranscriptSegment& segment : result.segments) {
        ASSERT_EQ(segment.speaker, TranscriptSegment::Speaker::others);
        double best = 0;
        int voice = -1;
        for (const test::Turn& turn : turns) {
            const double overlap = std::min(turn.end, segment.end - systemOffset) - std::max(turn.start, segment.start - systemOffset);
            if (overlap > best) {
                best = overlap;
                voice = turn.voice;
            }
        }
        if (voice < 0)
            continue;
        ++lines;
        if (segment.speakerName == expected[voice])
            ++named;
    }
    EXPECT_GE(lines, 10);
    EXPECT_GE(double(named) / lines, 0.9) << named << " of " << lines;
}

} // namespace
} // namespace vorlex
