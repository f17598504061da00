/*
 * Runs the diarization engine on synthesized conversations whose turns are known and checks who
 * was heard when. A Conversation writes the audio file and keeps its turns, a SpeakerResolver
 * turns the file into spans, and expectOneIndexPerVoice compares the two through attribution. The
 * tests share one engine but make a new resolver for each conversation. The last test skips files
 * and resolver and hands raw samples to the engine.
 */
#include "meetings/DiarizationEngine.h"

#include "meetings/SpeakerResolver.h"
#include "meetings/VoiceFixtures.h"
#include "platform/audio/AudioFileReader.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace vorlex {
namespace {

using test::Turn;
using test::Voice;

// The order of the members matters: path is built from dir, and the initializer of turns writes
// the file at path. The directory is removed with this object, so it has to outlive every read of
// the file.
struct Conversation {
    QTemporaryDir dir;
    QString path;
    std::vector<Turn> turns;

    Conversation(const std::vector<Voice>& voices, double seconds)
        : path(dir.filePath(QStringLiteral("system.m4a"))), turns(test::writeConversation(path, voices, seconds))
    {
    }
};

// Per voice, the seconds of its turns that spans gave to each speaker index.
std::map<int, std::map<int64_t, double>> attribution(const std::vector<Turn>& turns,
                                                     const std::vector<SpeakerResolver::Span>& spans)
{
    std::map<int, std::map<int64_t, double>> time;
    // A turn from 2 to 5 s and a span from 4 to 7 s share min(5, 7) - max(2, 4) = 1 s. Pairs that
    // don't meet give zero or less and add no entry, so a voice that no span touches is absent
    // from the result.
    for (const Turn& turn : turns)
        for (const SpeakerResolver::Span& span : spans)
            if (const double overlap = std::min(turn.end, span.end) - std::max(turn.start, span.start); overlap > 0)
                time[turn.voice][span.speakerIndex] += overlap;
    return time;
}

// Each voice's own index (distinct between voices) holds at least 90 % of its speech time.
void expectOneIndexPerVoice(const std::vector<Turn>& turns, const std::vector<SpeakerResolver::Span>& spans,
                            size_t voices)
{
    std::set<int64_t> indices, owners;
    for (const auto& span : spans)
        indices.insert(span.speakerIndex);
    // Counts even the briefest span, so one stray extra speaker fails here although the 90 % check
    // would let it pass.
    EXPECT_EQ(indices.size(), voices);
    std::map<int, double> speech;
    for (const Turn& turn : turns)
        speech[turn.voice] += turn.end - turn.start;
    for (const auto& [voice, byIndex] : attribution(turns, spans)) {
        const auto owner = std::max_element(byIndex.begin(), byIndex.end(),
                                            [](const auto& a, const auto& b) { return a.second < b.second; });
        owners.insert(owner->first);
        // The divisor is the voice's whole speech time, so seconds that no span covers count
        // against it too: of 20 s, 18 must lie under one index.
        EXPECT_GE(owner->second / speech[voice], 0.9) << "voice " << voice << " under index " << owner->first;
    }
    // Two voices owned by the same index collapse to one entry here, and a voice without any span
    // adds none; the loop above notices neither.
    EXPECT_EQ(owners.size(), voices);
}

DiarizationEngine& diarizer()
{
    static DiarizationEngine made(DiarizationEngine::Config{});
    return made;
}

TEST(DiarizationEngineTest, TwoVoicesAlternating)
{
    Conversation meeting({test::maleVoice, test::femaleVoice}, 60);
    ASSERT_FALSE(meeting.turns.empty()) << "espeak-ng did not run";
    SpeakerResolver resolver;
    const std::vector<SpeakerResolver::Span> spans = resolver.diarize(diarizer(), meeting.path);
    expectOneIndexPerVoice(meeting.turns, spans, 2);
}

// However its sounds vary, one voice alone is one speaker.
TEST(DiarizationEngineTest, OneVoiceAlone)
{
    // Each voice gets its own file and resolver, so an index given to one voice cannot carry over
    // to the next.
    for (const Voice& voice : {test::maleVoice, test::femaleVoice, test::britishVoice}) {
        Conversation meeting({voice}, 45);
        ASSERT_FALSE(meeting.turns.empty()) << "espeak-ng did not run";
        SpeakerResolver resolver;
        expectOneIndexPerVoice(meeting.turns, resolver.diarize(diarizer(), meeting.path), 1);
    }
}

// en-gb+m1 speaks at en-us+m3's pitch (about 103 against 106 Hz): only the coefficients part them.
TEST(DiarizationEngineTest, ThreeVoices)
{
    Conversation meeting({test::maleVoice, test::femaleVoice, test::britishVoice}, 75);
    ASSERT_FALSE(meeting.turns.empty()) << "espeak-ng did not run";
    SpeakerResolver resolver;
    expectOneIndexPerVoice(meeting.turns, resolver.diarize(diarizer(), meeting.path), 3);
}

TEST(DiarizationEngineTest, VoicesKeepTheirIndexAcrossWindows)
{
    Conversation meeting({test::maleVoice, test::femaleVoice}, 70);
    ASSERT_FALSE(meeting.turns.empty()) << "espeak-ng did not run";
    // The same 20 goes to centroidSpread below; change both together.
    SpeakerResolver resolver(20);
    const MeetingTranscriber::Speakers speakers = resolver.resolve(meeting.path, {}, 0);
    expectOneIndexPerVoice(meeting.turns, speakers.spans, 2);
    // The embedding is tuned to the join threshold of 0.45, with room on both sides.
    const test::CentroidSpread spread = test::centroidSpread(diarizer(), meeting.path, meeting.turns, 20);
    // The limits lie 0.15 below and 0.15 above the join threshold.
    EXPECT_LE(spread.sameVoice, 0.3f);
    EXPECT_GE(spread.otherVoices, 0.6f);
}

TEST(DiarizationEngineTest, SilenceAndShortAudioGiveNoSpeaker)
{
    // The samples are not zero, so shortness and not silence has to explain the empty result.
    EXPECT_TRUE(diarizer().diarize(std::vector<float>(100, 0.5f)).segments.empty());
    EXPECT_TRUE(diarizer().diarize(std::vector<float>(16000 * 5, 0.0f)).segments.empty());
    // A burst too short for a window is speech of no one.
    std::vector<float> click(16000 * 3, 0.0f);
    for (size_t i = 16000; i < 16000 + 3200; ++i)
        click[i] = i % 2 ? 0.2f : -0.2f;
    const DiarizationResult result = diarizer().diarize(click);
    // Has to stop the test on failure, because the next line reads segments[0].
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_TRUE(result.segments[0].speakers.empty());
    EXPECT_TRUE(result.speakerCentroids.empty());
}

} // namespace
} // namespace vorlex
