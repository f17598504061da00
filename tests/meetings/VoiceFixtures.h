#pragma once

#include "meetings/DiarizationEngine.h"
#include "platform/audio/AudioFileReader.h"
#include "platform/audio/AudioFileWriter.h"
#include "platform/audio/Resampler.h"
#include "voice/SpokenAudio.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace vorlex::test {

// An espeak-ng voice: its name and pitch (0 to 99).
struct Voice {
    QString name;
    int pitch = 50;
};

inline const Voice maleVoice{QStringLiteral("en-us+m3"), 50};
inline const Voice femaleVoice{QStringLiteral("en-us+f4"), 70};
inline const Voice britishVoice{QStringLiteral("en-gb+m1"), 50};

// Who spoke when in a fixture, seconds from its start.
struct Turn {
    int voice = 0;
    double start = 0;
    double end = 0;
};

// What espeak-ng says, as float at 48 kHz; empty when it did not run.
inline std::vector<float> spokenAt48k(const QString& text, const Voice& voice)
{
    const QByteArray pcm = spokenAudio(text, 1, voice.name, voice.pitch);
    std::vector<float> samples(size_t(pcm.size() / 2));
    const auto* raw = reinterpret_cast<const int16_t*>(pcm.constData());
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(raw[i]) / 32768.0f;
    if (samples.empty())
        return {};
    const auto resampler = Resampler::create(PrivateSoundServer::speechRate, 48000, Resampler::Output::float32);
    std::vector<float> out(samples.size() * 3 + 4096);
    const size_t n = resampler->process(samples, out).value_or(0);
    out.resize(n + resampler->drain(std::span<float>(out).subspan(n)).value_or(0));
    return out;
}

// Sentences spoken in turn by the voices (sentence i by voice i % voices.size()), 0.8 s apart,
// until at least seconds have passed; written as 48 kHz stereo AAC, as the recorder writes the
// system audio. The turns, or none when espeak-ng or the writer failed.
inline std::vector<Turn> writeConversation(const QString& path, const std::vector<Voice>& voices, double seconds)
{
    static const QStringList sentences = {
        QStringLiteral("Good morning everyone, thank you for joining the weekly planning call today."),
        QStringLiteral("Thanks for having me. I looked at the numbers from last quarter and they look good."),
        QStringLiteral("Great. Could you walk us through the main changes in the budget for the next release?"),
        QStringLiteral("Sure. We moved most of the money from marketing to engineering and hired two people."),
        QStringLiteral("That makes sense. How long will it take before the new team members are productive?"),
        QStringLiteral("I would expect about six weeks, since the code base is large and the tools are new."),
        QStringLiteral("Fine. Let us also talk about the customer feedback we received during the beta."),
        QStringLiteral("Most people liked the new search, but several found the settings page confusing."),
        QStringLiteral("We should schedule a design review for the settings page before the end of the month."),
        QStringLiteral("Agreed. I will send an invitation to the designers and the product owner tomorrow."),
    };
    constexpr double rate = 48000;
    std::map<size_t, std::vector<float>> said;
    std::vector<Turn> turns;
    std::vector<float> mono(size_t(0.5 * rate), 0.0f);
    for (size_t i = 0; double(mono.size()) / rate < seconds; ++i) {
        const size_t voice = i % voices.size();
        const size_t key = (i % size_t(sentences.size())) * voices.size() + voice;
        if (!said.contains(key))
            said[key] = spokenAt48k(sentences[qsizetype(i % size_t(sentences.size()))], voices[voice]);
        const std::vector<float>& speech = said[key];
        if (speech.empty())
            return {};
        // espeak-ng's own leading and trailing quiet is not the turn.
        const auto loud = [](float v) { return std::abs(v) > 0.003f; };
        const auto first = std::find_if(speech.begin(), speech.end(), loud);
        const auto last = std::find_if(speech.rbegin(), speech.rend(), loud).base();
        const double start = double(mono.size() + size_t(first - speech.begin())) / rate;
        const double end = double(mono.size() + size_t(last - speech.begin())) / rate;
        turns.push_back({int(voice), start, end});
        mono.insert(mono.end(), speech.begin(), speech.end());
        mono.resize(mono.size() + size_t(0.8 * rate), 0.0f);
    }
    std::vector<float> stereo(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i)
        stereo[2 * i] = stereo[2 * i + 1] = 0.5f * mono[i];
    AudioFileWriter writer({path, 48000, 2, 96000});
    writer.write(stereo);
    writer.finish();
    return turns;
}

// The cosine distances between the speaker centroids of the file's windows (diarised one by
// one, as the resolver does), each speaker taken for the voice it spoke most for: the largest
// between one voice's centroids in different windows, the smallest between different voices'.
struct CentroidSpread {
    float sameVoice = 0;
    float otherVoices = 2;
};

inline float cosineDistance(const std::vector<float>& a, const std::vector<float>& b)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return float(1.0 - ab / std::sqrt(aa * bb));
}

inline CentroidSpread centroidSpread(DiarizationEngine& engine, const QString& path, const std::vector<Turn>& turns,
                                     double windowSeconds)
{
    AudioFileReader reader(path);
    const double duration = reader.duration();
    // (window, voice) → centroid
    std::vector<std::pair<int, std::vector<float>>> centroids;
    for (double start = 0; start < duration; start += windowSeconds) {
        const double end = std::min(duration, start + windowSeconds);
        const DiarizationResult result = engine.diarize(reader.loadRange(start, end, DiarizationEngine::sampleRate));
        std::map<int64_t, std::map<int, double>> spoken;
        for (const DiarizationSegment& segment : result.segments) {
            if (segment.speakers.size() != 1)
                continue;
            for (const Turn& turn : turns) {
                const double overlap =
                    std::min(turn.end, start + double(segment.end)) - std::max(turn.start, start + double(segment.start));
                if (overlap > 0)
                    spoken[segment.speakers.front()][turn.voice] += overlap;
            }
        }
        for (const auto& [id, byVoice] : spoken) {
            const auto voice = std::max_element(byVoice.begin(), byVoice.end(),
                                                [](const auto& a, const auto& b) { return a.second < b.second; });
            centroids.emplace_back(voice->first, result.speakerCentroids.at(id));
        }
    }
    CentroidSpread spread;
    for (size_t i = 0; i < centroids.size(); ++i)
        for (size_t j = i + 1; j < centroids.size(); ++j) {
            const float d = cosineDistance(centroids[i].second, centroids[j].second);
            if (centroids[i].first == centroids[j].first)
                spread.sameVoice = std::max(spread.sameVoice, d);
            else
                spread.otherVoices = std::min(spread.otherVoices, d);
        }
    return spread;
}

} // namespace vorlex::test
