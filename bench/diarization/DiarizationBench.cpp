// Speaker separation, each figure beside its baseline from the same run:
//   - diarising 10 minutes of two espeak-ng voices (48 kHz stereo AAC, as the recorder writes the
//     system audio) with the speaker resolver, beside loading the same audio alone (decoding and
//     rate conversion to 16 kHz; target at most 2×); medians of 3;
//   - clustering an hour's windows (4,800), in turns of two voices and with no two neighbours alike;
//   - the cosine distances between the speakers' centroids of separately diarised windows of the
//     fixtures: one voice's at most 0.3, different voices' at least 0.6, either side of the 0.45
//     at which the resolver joins speakers across windows.
#include "meetings/DiarizationEngine.h"
#include "meetings/SpeakerResolver.h"
#include "meetings/VoiceFixtures.h"
#include "platform/audio/AudioFileReader.h"
#include "support/BenchSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <set>

using namespace vorlex;

namespace {

template <typename Fn>
double timed(Fn fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(const std::vector<double>& values) { return bench::percentile(values, 0.5); }

// Unit vectors of embeddingSize: turns of 5 to 10 windows round one of two directions, or
// every window a direction of its own.
std::vector<std::vector<float>> hourOfWindows(bool turns)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::uniform_int_distribution<int> length(5, 10);
    std::vector<std::vector<float>> voices(2, std::vector<float>(DiarizationEngine::embeddingSize));
    for (auto& voice : voices)
        for (float& v : voice)
            v = noise(random);
    std::vector<std::vector<float>> windows;
    for (int voice = 0; windows.size() < 4800; voice = 1 - voice) {
        for (int i = length(random); i > 0 && windows.size() < 4800; --i) {
            std::vector<float> e(DiarizationEngine::embeddingSize);
            for (size_t d = 0; d < e.size(); ++d)
                e[d] = (turns ? voices[size_t(voice)][d] : 0.0f) + 0.6f * noise(random);
            float norm = 0;
            for (float v : e)
                norm += v * v;
            for (float& v : e)
                v /= std::sqrt(norm);
            windows.push_back(std::move(e));
        }
    }
    return windows;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;

    const QString tenMinutes = dir.filePath(QStringLiteral("ten.m4a"));
    std::printf("writing 10 minutes of two espeak-ng voices...\n");
    if (test::writeConversation(tenMinutes, {test::maleVoice, test::femaleVoice}, 600).empty()) {
        std::printf("espeak-ng did not run\n");
        return 1;
    }
    std::vector<double> loading, diarising;
    size_t spans = 0;
    std::set<int64_t> speakers;
    SpeakerResolver resolver;
    resolver.loadModel();
    for (int run = 0; run < 3; ++run) {
        loading.push_back(timed([&] {
            AudioFileReader reader(tenMinutes);
            reader.loadRange(0, std::numeric_limits<double>::infinity(), DiarizationEngine::sampleRate);
        }));
        MeetingTranscriber::Speakers found;
        diarising.push_back(timed([&] { found = resolver.resolve(tenMinutes, {}, 0); }));
        spans = found.spans.size();
        speakers.clear();
        for (const SpeakerResolver::Span& span : found.spans)
            speakers.insert(span.speakerIndex);
    }
    std::printf("diarising 10 min: %.2f s (%zu speakers, %zu spans); loading alone %.2f s; ratio %.2f (target <= 2)\n",
                median(diarising), speakers.size(), spans, median(loading), median(diarising) / median(loading));

    for (const bool turns : {true, false}) {
        const std::vector<std::vector<float>> windows = hourOfWindows(turns);
        std::vector<int> labels;
        const double took = timed([&] { labels = DiarizationEngine::cluster(windows, 0.8f, 3); });
        std::printf("clustering an hour's %zu windows (%s): %.3f s, %d clusters\n", windows.size(),
                    turns ? "turns of two voices" : "no neighbours alike", took,
                    labels.empty() ? 0 : *std::max_element(labels.begin(), labels.end()) + 1);
    }

    struct Fixture {
        const char* name;
        std::vector<test::Voice> voices;
        double seconds;
        double window;
    };
    DiarizationEngine engine(DiarizationEngine::Config{});
    for (const Fixture& fixture : std::vector<Fixture>{
             {"two voices, 70 s in 35 s windows", {test::maleVoice, test::femaleVoice}, 70, 35},
             {"two voices, 70 s in 20 s windows", {test::maleVoice, test::femaleVoice}, 70, 20},
             {"three voices, 150 s in 50 s windows", {test::maleVoice, test::femaleVoice, test::britishVoice}, 150, 50},
             {"two voices, 10 min in 2 min windows", {test::maleVoice, test::femaleVoice}, 600, 120},
         }) {
        const QString path = dir.filePath(QStringLiteral("fixture.m4a"));
        const std::vector<test::Turn> turns = test::writeConversation(path, fixture.voices, fixture.seconds);
        const test::CentroidSpread spread = test::centroidSpread(engine, path, turns, fixture.window);
        std::printf("centroid distances, %s: same voice at most %.3f (target <= 0.3), different voices at least %.3f "
                    "(target >= 0.6)\n",
                    fixture.name, double(spread.sameVoice), double(spread.otherVoices));
    }
    return 0;
}
