#pragma once

#include "runtime/GenerateParameters.h"

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace vorlex::runtime {

class ThreadPool;

// Picks the next token from a model's logits: penalties on recent tokens, then temperature,
// top-k, top-p (nucleus) and min-p, then a draw from what is left.
class Sampler {
public:
    // With a pool, the passes over the vocabulary run on its threads, between the model's
    // runs; the draws are the same either way.
    explicit Sampler(const GenerateParameters& parameters, ThreadPool* pool = nullptr);

    // recent: the tokens so far (prompt and reply), of which the penalties look at the last
    // few. logits are changed in place.
    int32_t sample(std::span<float> logits, std::span<const int32_t> recent);

private:
    void penalise(std::span<float> logits, std::span<const int32_t> recent) const;
    // work(chunk, begin, end) for each kChunk tokens of the vocabulary.
    template <class Work>
    void eachChunk(size_t vocab, const Work& work);
    // work(chunk, keys, count) for each chunk's list of candidate keys.
    template <class Work>
    void eachCandidateList(const Work& work);
    // The last key (likeliest first, ties by token) of the nucleus, the shortest prefix of
    // that order whose mass reaches target, among the candidates and without sorting them.
    uint64_t nucleusLimit(double target);
    // A draw from the candidates whose keys are at most limit and which min-p keeps (best
    // always), walking them in token order.
    int32_t drawInOrder(size_t best, uint64_t limit);

    // Fixed, so that sums over the chunks come out the same on any number of threads.
    static constexpr size_t kChunk = 16384;
    // nucleusLimit splits the keys still in question into this many buckets a level, and
    // sorts them once they are no more than kGathered.
    static constexpr int kBucketBits = 11;
    static constexpr size_t kBuckets = size_t(1) << kBucketBits;
    static constexpr size_t kGathered = 1024;
    struct Chunk {
        size_t best = 0;
        double total = 0.0;
        size_t candidates = 0;
        double candidateMass = 0.0;
        uint64_t least = 0, most = 0; // of the keys
        double mass = 0.0;            // of the tokens a draw may take
    };

    GenerateParameters m_parameters;
    ThreadPool* m_pool = nullptr;
    std::vector<Chunk> m_chunks;
    std::mt19937_64 m_random;
    std::vector<float> m_probabilities;
    std::vector<uint64_t> m_keys;
    std::vector<double> m_histograms; // kBuckets a chunk
    std::vector<uint32_t> m_counts;
    std::vector<std::vector<uint64_t>> m_gathered;
};

} // namespace vorlex::runtime
