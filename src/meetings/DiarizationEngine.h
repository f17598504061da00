#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace vorlex {

namespace runtime {
class ThreadPool;
}

// One stretch of speech: one speaker id, several (speakers talking over each other) or none.
struct DiarizationSegment {
    std::vector<int64_t> speakers;
    float start = 0;
    float end = 0;
};

struct DiarizationResult {
    std::vector<DiarizationSegment> segments;
    // Per speaker id: the mean of its windows' embeddings, to join speakers of separate calls.
    std::map<int64_t, std::vector<float>> speakerCentroids;
};

// Tells the speakers of a stretch of mono audio apart without a trained model: energy voice
// activity, MFCCs with the stretch's mean removed and the pitch of the periodic frames, one
// embedding per 1.5 s window (every 0.75 s, so each moment lies in two windows), average-linkage
// clustering of those windows, then clusters as near as one voice's centroids are joined; each
// cluster is then clustered again with its own windows' measure, each window counted with the
// speech round it up to a pause, which parts voices of one pitch. The centroids are taken in a
// measure of their own: the absolute pitch, and what parts clusters of one pitch.
// Speaker ids count from 0 in order of first appearance. diarize may be called from one thread
// at a time.
class DiarizationEngine {
public:
    struct Config {
        // Windows overlap by half when on, else they follow one another.
        bool fullRedundancySegmentation = true;
        int segmentationWorkers = 4;
        // Average-linkage distance above which two clusters stay apart.
        float clusteringThreshold = 0.8f;
        // Clusters with less speech than this join the nearest other one.
        double minimumClusterSeconds = 2.0;
    };

    static constexpr double sampleRate = 16000;
    static constexpr int coefficientCount = 20;
    // The coefficients' means and spreads and the median and the spread of the log pitch, each
    // standardised over the audio; a part every window shares; the pitch in absolute terms.
    static constexpr int embeddingSize = 2 * coefficientCount + 4;
    static constexpr double windowSeconds = 1.5;

    explicit DiarizationEngine(Config config);
    virtual ~DiarizationEngine();
    DiarizationEngine(const DiarizationEngine&) = delete;
    DiarizationEngine& operator=(const DiarizationEngine&) = delete;

    // samples: mono at sampleRate. Throws AppError when the FFT cannot be planned.
    virtual DiarizationResult diarize(std::span<const float> samples);

    // The clusters of unit-length embeddings in time order, one label (0, 1, … by first
    // appearance) each. Runs of alike neighbours are joined first, so an hour's windows never
    // make a table of every pair; exact average linkage follows from the runs' summed vectors.
    static std::vector<int> cluster(const std::vector<std::vector<float>>& embeddings, float threshold,
                                    int minimumWindows);

private:
    struct Plan;

    Config m_config;
    std::unique_ptr<runtime::ThreadPool> m_pool;
    std::unique_ptr<Plan> m_plan;
};

} // namespace vorlex
