#pragma once

#include "meetings/DiarizationEngine.h"
#include "meetings/MeetingTranscriber.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vorlex {

// Tells the other participants of a recorded meeting apart: diarises the system-audio file
// (a meeting over an hour in windows of its own, each loaded by itself, their speakers joined
// by voice) and names the numbered speakers from the marks of the name sampler. Not
// thread-safe: the transcriber calls it on its own queue, one meeting at a time.
class SpeakerResolver {
public:
    using Span = MeetingTranscriber::Span;
    using Centroids = std::map<int64_t, std::vector<float>>;

    using EngineFactory = std::function<std::unique_ptr<DiarizationEngine>(const DiarizationEngine::Config&)>;

    // Windows of this many seconds; a file no longer than one is diarised in one pass.
    explicit SpeakerResolver(double windowSeconds = 3600, EngineFactory factory = {});
    ~SpeakerResolver();

    // Spans and a name for every speaker in them. offset: where the file's first sample lies
    // on the marks' clock. Throws AppError when the engine, the file or a window fails.
    MeetingTranscriber::Speakers resolve(const QString& path, const std::vector<SpeakerMark>& marks, double offset);

    // The engine, made on first use and kept. Throws AppError; a failure is tried again next time.
    DiarizationEngine& loadModel();
    std::vector<Span> diarize(DiarizationEngine& engine, const QString& path);
    std::vector<Span> diarizeInWindows(DiarizationEngine& engine, const QString& path, double duration);

    // A window's local speaker ids (ascending) to speaker indices: the nearest known speakers
    // within a cosine distance of 0.45 first, one local speaker each, new indices for the rest.
    static std::map<int64_t, int64_t> matchAcrossWindows(const std::vector<int64_t>& localIDs,
                                                         const Centroids& windowCentroids,
                                                         const Centroids& runningCentroids, int64_t& nextIndex);
    // Each speaker's most voted name, else its numbered label.
    static std::map<int64_t, QString> assignNames(const std::vector<Span>& spans, const std::vector<SpeakerMark>& marks,
                                                  double offset);
    // Seconds of audio in the file. Throws AppError when it cannot be opened.
    static double audioDuration(const QString& path);

private:
    double m_windowSeconds;
    EngineFactory m_factory;
    std::unique_ptr<DiarizationEngine> m_kit;
};

} // namespace vorlex
