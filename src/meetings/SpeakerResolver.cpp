#include "meetings/SpeakerResolver.h"

#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "platform/audio/AudioFileReader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

namespace vorlex {

namespace {

// Exactly one speaker: segments of several or of none say nothing about who spoke.
bool single(const DiarizationSegment& segment) { return segment.speakers.size() == 1; }

float cosineDistance(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.empty() || a.size() != b.size())
        return std::numeric_limits<float>::infinity();
    float ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    if (!(aa > 0) || !(bb > 0))
        return std::numeric_limits<float>::infinity();
    return 1.0f - ab / (std::sqrt(aa) * std::sqrt(bb));
}

} // namespace

SpeakerResolver::SpeakerResolver(double windowSeconds, EngineFactory factory)
    : m_windowSeconds(windowSeconds), m_factory(std::move(factory))
{
    if (!m_factory)
        m_factory = [](const DiarizationEngine::Config& config) { return std::make_unique<DiarizationEngine>(config); };
}

SpeakerResolver::~SpeakerResolver() = default;

DiarizationEngine& SpeakerResolver::loadModel()
{
    if (m_kit)
        return *m_kit;
    logInfo(QStringLiteral("Konuşmacı ayrım modeli hazırlanıyor…"));
    try {
        DiarizationEngine::Config config;
        config.fullRedundancySegmentation = true;
        config.segmentationWorkers = 4;
        m_kit = m_factory(config);
        if (!m_kit)
            throw AppError(QStringLiteral("no engine"));
    } catch (...) {
        throw AppError(Localization::shared().format(QStringLiteral("meetings.error.speakerModelLoad"),
                                                     {errorDescription(std::current_exception())}));
    }
    logInfo(QStringLiteral("Konuşmacı ayrım modeli hazır."));
    return *m_kit;
}

MeetingTranscriber::Speakers SpeakerResolver::resolve(const QString& path, const std::vector<SpeakerMark>& marks,
                                                      double offset)
{
    DiarizationEngine& engine = loadModel();
    const double duration = audioDuration(path);
    std::vector<Span> spans =
        duration > m_windowSeconds ? diarizeInWindows(engine, path, duration) : diarize(engine, path);
    if (spans.empty())
        return {};
    std::set<int64_t> speakers;
    for (const Span& span : spans)
        speakers.insert(span.speakerIndex);
    logInfo(QStringLiteral("Konuşmacı ayrımı: %1 kişi, %2 konuşma aralığı.").arg(speakers.size()).arg(spans.size()));
    std::map<int64_t, QString> names = assignNames(spans, marks, offset);
    return {std::move(spans), std::move(names)};
}

std::vector<SpeakerResolver::Span> SpeakerResolver::diarize(DiarizationEngine& engine, const QString& path)
{
    AudioFileReader reader(path);
    const std::vector<float> samples =
        reader.loadRange(0, std::numeric_limits<double>::infinity(), DiarizationEngine::sampleRate);
    const DiarizationResult result = engine.diarize(samples);
    std::vector<Span> spans;
    for (const DiarizationSegment& segment : result.segments)
        if (single(segment))
            spans.push_back({segment.speakers.front(), double(segment.start), double(segment.end)});
    return spans;
}

std::vector<SpeakerResolver::Span> SpeakerResolver::diarizeInWindows(DiarizationEngine& engine, const QString& path,
                                                                     double duration)
{
    logInfo(QStringLiteral("Toplantı %1 dakika — konuşmacı ayrımı %2 dakikalık pencerelerle yapılacak.")
                .arg(int64_t(duration / 60))
                .arg(int64_t(m_windowSeconds / 60)));
    std::vector<Span> spans;
    Centroids centroids;
    std::map<int64_t, int> windowCounts;
    int64_t nextIndex = 0;
    if (!(duration > 0))
        return spans;
    AudioFileReader reader(path);
    for (double start = 0;;) {
        const double end = std::min(duration, start + m_windowSeconds);
        const DiarizationResult result = engine.diarize(reader.loadRange(start, end, DiarizationEngine::sampleRate));
        std::set<int64_t> local;
        for (const DiarizationSegment& segment : result.segments)
            if (single(segment))
                local.insert(segment.speakers.front());
        const std::map<int64_t, int64_t> mapping = matchAcrossWindows(
            std::vector<int64_t>(local.begin(), local.end()), result.speakerCentroids, centroids, nextIndex);
        for (const auto& [id, index] : mapping) {
            const auto found = result.speakerCentroids.find(id);
            if (found == result.speakerCentroids.end())
                continue;
            const std::vector<float>& window = found->second;
            const int n = windowCounts.contains(index) ? windowCounts[index] : 0;
            std::vector<float>& stored = centroids[index];
            if (stored.size() == window.size() && n > 0) {
                for (size_t i = 0; i < stored.size(); ++i)
                    stored[i] = (stored[i] * float(n) + window[i]) / float(n + 1);
            } else {
                stored = window;
            }
            windowCounts[index] = n + 1;
        }
        for (const DiarizationSegment& segment : result.segments)
            if (single(segment))
                spans.push_back({mapping.at(segment.speakers.front()), start + double(segment.start),
                                 start + double(segment.end)});
        if (end >= duration)
            return spans;
        start = end;
    }
}

std::map<int64_t, int64_t> SpeakerResolver::matchAcrossWindows(const std::vector<int64_t>& localIDs,
                                                               const Centroids& windowCentroids,
                                                               const Centroids& runningCentroids, int64_t& nextIndex)
{
    constexpr float threshold = 0.45f;
    std::vector<std::tuple<float, int64_t, int64_t>> candidates;
    for (const int64_t id : localIDs) {
        const auto own = windowCentroids.find(id);
        if (own == windowCentroids.end())
            continue;
        for (const auto& [index, known] : runningCentroids) {
            const float d = cosineDistance(own->second, known);
            if (d <= threshold)
                candidates.emplace_back(d, id, index);
        }
    }
    std::sort(candidates.begin(), candidates.end());
    std::map<int64_t, int64_t> mapping;
    std::set<int64_t> taken;
    for (const auto& [d, id, index] : candidates) {
        if (mapping.contains(id) || taken.contains(index))
            continue;
        mapping[id] = index;
        taken.insert(index);
    }
    for (const int64_t id : localIDs)
        if (!mapping.contains(id))
            mapping[id] = nextIndex++;
    return mapping;
}

std::map<int64_t, QString> SpeakerResolver::assignNames(const std::vector<Span>& spans,
                                                        const std::vector<SpeakerMark>& marks, double offset)
{
    std::map<int64_t, std::map<QString, int>> votes;
    bool counted = false;
    for (const SpeakerMark& mark : marks) {
        const double t = mark.time - offset;
        const Span* chosen = nullptr;
        double best = 0;
        for (const Span& span : spans) {
            const double overlap = std::min(span.end, t + 0.5) - std::max(span.start, t - 1.5);
            if (overlap > best) {
                best = overlap;
                chosen = &span;
            }
        }
        if (!chosen)
            continue;
        ++votes[chosen->speakerIndex][mark.name];
        counted = true;
    }
    std::set<int64_t> speakers;
    for (const Span& span : spans)
        speakers.insert(span.speakerIndex);
    std::map<int64_t, QString> names;
    int64_t position = 0;
    for (const int64_t index : speakers) {
        ++position;
        const auto tally = votes.find(index);
        if (tally == votes.end()) {
            names[index] = Localization::shared().format(QStringLiteral("meetings.speaker.numbered"), {qlonglong(position)});
            continue;
        }
        const auto most = std::max_element(tally->second.begin(), tally->second.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        names[index] = most->first;
    }
    if (!counted && !marks.empty())
        logInfo(QStringLiteral("Konuşmacı isimleri eşleştirilemedi — işaretler aralıklarla örtüşmedi."));
    return names;
}

double SpeakerResolver::audioDuration(const QString& path)
{
    AudioFileReader reader(path);
    return reader.duration();
}

} // namespace vorlex
