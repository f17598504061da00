#include "runtime/Sampler.h"

#include "runtime/Kernels.h"
#include "runtime/ThreadPool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

namespace vorlex::runtime {
namespace {
// Only tokens at least this fraction as likely as the likeliest are sorted, which spares a
// sort of the whole vocabulary for every token; when they do not cover the nucleus, all are.
constexpr float kCandidateRatio = 1e-6f;

std::span<const int32_t> lastTokens(std::span<const int32_t> recent, int count)
{
    const size_t n = std::min(recent.size(), size_t(std::max(0, count)));
    return recent.last(n);
}

// A candidate's place in the order as one integer: the probability's bits inverted (for a
// non-negative float the bits rise with the value), then the token, so ascending keys run
// likeliest first and ties to the lower token.
uint64_t orderKey(float probability, int32_t token)
{
    return uint64_t(~std::bit_cast<uint32_t>(probability)) << 32 | uint32_t(token);
}

// The probability a key was made of.
double massOf(uint64_t key) { return double(std::bit_cast<float>(~uint32_t(key >> 32))); }

// Of the keys, those whose probabilities, taken likeliest first, first add up to at least
// target: they are moved to the front of keys and their count returned. The nucleus's members
// are all that counts, not their order, so this selects instead of sorting: each level splits
// the keys still in question into 2,048 buckets by the highest bits in which they differ,
// keeps the buckets wholly before the one where the sum crosses the target, and goes on
// inside that one. A flat distribution makes every token of a 150,000-word vocabulary a
// candidate, which a sort took some 3 ms over.
size_t nucleusOf(std::vector<uint64_t>& keys, double target)
{
    constexpr int kBits = 11;
    constexpr size_t kBuckets = size_t(1) << kBits;
    size_t kept = 0; // keys[0, kept) are in the nucleus
    size_t end = keys.size();
    double sum = 0.0;
    while (end - kept > 64) {
        uint64_t least = ~uint64_t(0), most = 0;
        for (size_t i = kept; i < end; ++i) {
            least = std::min(least, keys[i]);
            most = std::max(most, keys[i]);
        }
        if (least == most)
            break;
        const int shift = std::max(0, int(std::bit_width(least ^ most)) - kBits);
        const auto digit = [&](uint64_t key) { return size_t((key - least) >> shift) & (kBuckets - 1); };
        // (key - least) >> shift spans at most kBuckets values, since key - least < 2^bit_width.
        // Four histograms in turn: keys of one bucket one after another (a flat distribution
        // gives many) would otherwise wait on each other's sums.
        std::vector<double> histograms(4 * kBuckets, 0.0);
        size_t i = kept;
        for (; i + 4 <= end; i += 4) {
            for (size_t h = 0; h < 4; ++h)
                histograms[h * kBuckets + digit(keys[i + h])] += massOf(keys[i + h]);
        }
        for (; i < end; ++i)
            histograms[digit(keys[i])] += massOf(keys[i]);
        std::vector<double> bucketMass(kBuckets);
        for (size_t d = 0; d < kBuckets; ++d)
            bucketMass[d] = (histograms[d] + histograms[kBuckets + d]) + (histograms[2 * kBuckets + d] + histograms[3 * kBuckets + d]);
        size_t crossing = kBuckets;
        double before = sum;
        for (size_t d = 0; d < kBuckets && crossing == kBuckets; ++d) {
            if (before + bucketMass[d] >= target)
                crossing = d;
            else
                before += bucketMass[d];
        }
        if (crossing == kBuckets)
            return end; // rounding left the sum short: all of them
        // Buckets before the crossing one join the nucleus, the crossing one is looked into,
        // the rest are out.
        size_t next = kept;
        for (size_t i = kept; i < end; ++i) {
            if (digit(keys[i]) < crossing)
                std::swap(keys[next++], keys[i]);
        }
        const size_t inside = next;
        for (size_t i = next; i < end; ++i) {
            if (digit(keys[i]) == crossing)
                std::swap(keys[next++], keys[i]);
        }
        kept = inside;
        end = next;
        sum = before;
    }
    std::sort(keys.begin() + std::ptrdiff_t(kept), keys.begin() + std::ptrdiff_t(end));
    for (; kept < end; ++kept) {
        sum += massOf(keys[kept]);
        if (sum >= target)
            return kept + 1;
    }
    return kept;
}
} // namespace

Sampler::Sampler(const GenerateParameters& parameters, ThreadPool* pool)
    : m_parameters(parameters), m_pool(pool), m_random(parameters.seed ? *parameters.seed : std::random_device()())
{
}

void Sampler::penalise(std::span<float> logits, std::span<const int32_t> recent) const
{
    auto valid = [&](int32_t t) { return t >= 0 && size_t(t) < logits.size(); };
    if (const auto penalty = m_parameters.repetitionPenalty) {
        const auto window = lastTokens(recent, m_parameters.repetitionContextSize);
        for (int32_t t : std::set<int32_t>(window.begin(), window.end())) {
            if (valid(t))
                logits[size_t(t)] = logits[size_t(t)] < 0 ? logits[size_t(t)] * *penalty : logits[size_t(t)] / *penalty;
        }
    }
    if (const auto penalty = m_parameters.presencePenalty) {
        const auto window = lastTokens(recent, m_parameters.presenceContextSize);
        for (int32_t t : std::set<int32_t>(window.begin(), window.end())) {
            if (valid(t))
                logits[size_t(t)] -= *penalty;
        }
    }
    if (const auto penalty = m_parameters.frequencyPenalty) {
        std::map<int32_t, int> counts;
        for (int32_t t : lastTokens(recent, m_parameters.frequencyContextSize))
            ++counts[t];
        for (const auto& [t, count] : counts) {
            if (valid(t))
                logits[size_t(t)] -= *penalty * float(count);
        }
    }
}

template <class Work>
void Sampler::eachChunk(size_t vocab, const Work& work)
{
    const size_t chunks = (vocab + kChunk - 1) / kChunk;
    const auto one = [&](size_t c) { work(c, c * kChunk, std::min(vocab, (c + 1) * kChunk)); };
    if (m_pool && chunks > 1)
        m_pool->run(int(chunks), [&](int c, int) { one(size_t(c)); });
    else
        for (size_t c = 0; c < chunks; ++c)
            one(c);
}

template <class Work>
void Sampler::eachCandidateList(const Work& work)
{
    eachChunk(m_probabilities.size(), [&](size_t c, size_t begin, size_t) { work(c, m_keys.data() + begin, m_chunks[c].candidates); });
}

int32_t Sampler::sample(std::span<float> logits, std::span<const int32_t> recent)
{
    penalise(logits, recent);
    const size_t vocab = logits.size();
    const size_t chunks = (vocab + kChunk - 1) / kChunk;
    m_chunks.assign(chunks, {});
    // The first of the largest logits.
    eachChunk(vocab, [&](size_t c, size_t begin, size_t end) {
        m_chunks[c].best = size_t(std::max_element(logits.begin() + std::ptrdiff_t(begin), logits.begin() + std::ptrdiff_t(end))
                                  - logits.begin());
    });
    size_t bestIndex = m_chunks[0].best;
    for (const Chunk& chunk : m_chunks)
        bestIndex = logits[chunk.best] > logits[bestIndex] ? chunk.best : bestIndex;
    const auto best = int32_t(bestIndex);
    if (m_parameters.temperature <= 0.0f || m_parameters.topK == 1)
        return best;

    // Each token's e^((logit − top) / temperature), the likeliest's 1, and their total: every
    // filter compares shares, so the total is all they need of a normalisation. The filters
    // then look at the candidates only: the tokens at least kCandidateRatio as likely, their
    // keys written into the chunk's own part of m_keys, in token order, and kept without a
    // branch, which a flat distribution would mispredict half the time.
    const float top = logits[size_t(best)];
    const float inverseTemperature = 1.0f / m_parameters.temperature;
    m_probabilities.resize(vocab);
    m_keys.resize(vocab);
    float* probabilities = m_probabilities.data();
    eachChunk(vocab, [&](size_t c, size_t begin, size_t end) {
        Chunk& chunk = m_chunks[c];
        chunk.total = kernels::exponentiate(logits.data() + begin, end - begin, top, inverseTemperature, probabilities + begin);
        size_t kept = begin;
        float mass = 0.0f;
        for (size_t i = begin; i < end; ++i) {
            const bool candidate = probabilities[i] >= kCandidateRatio;
            m_keys[kept] = orderKey(probabilities[i], int32_t(i));
            kept += candidate;
            mass += candidate ? probabilities[i] : 0.0f;
        }
        chunk.candidates = kept - begin;
        chunk.candidateMass = mass;
    });
    double total = 0.0, candidateMass = 0.0;
    for (const Chunk& chunk : m_chunks) {
        total += chunk.total;
        candidateMass += chunk.candidateMass;
    }
    // A float top-p such as 0.8f lies a little above the decimal meant; a sum within a
    // millionth of it has reached it, so that 800 tokens of 0.001 make a nucleus of 0.8.
    const double nucleus = double(m_parameters.topP) * total * (1.0 - 1e-6);

    // Without top-k no filter needs the order, only a limit in it, and the draw walks the
    // tokens that stay in token order. The candidates hold every token that can stay unless
    // the nucleus reaches beyond them, or no filter is set.
    if (m_parameters.topK <= 0) {
        const bool nucleusAmongCandidates = m_parameters.topP < 1.0f && candidateMass >= nucleus;
        const bool floorAmongCandidates = m_parameters.topP >= 1.0f && m_parameters.minP >= kCandidateRatio;
        if (!nucleusAmongCandidates && !floorAmongCandidates) {
            eachChunk(vocab, [&](size_t c, size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i)
                    m_keys[i] = orderKey(probabilities[i], int32_t(i));
                m_chunks[c].candidates = end - begin;
            });
        }
        for (Chunk& chunk : m_chunks)
            chunk.mass = chunk.total;
        const uint64_t limit = m_parameters.topP < 1.0f ? nucleusLimit(nucleus) : ~uint64_t(0);
        return drawInOrder(best, limit);
    }

    // With top-k the candidates are sorted.
    size_t candidates = 0;
    for (size_t c = 0; c < chunks; ++c) {
        std::copy_n(m_keys.begin() + std::ptrdiff_t(c * kChunk), m_chunks[c].candidates, m_keys.begin() + std::ptrdiff_t(candidates));
        candidates += m_chunks[c].candidates;
    }

    // The tokens that stay, as keys in no particular order.
    m_keys.resize(candidates);
    const bool enough = candidateMass >= nucleus && size_t(m_parameters.topK) <= m_keys.size();
    if (!enough) {
        m_keys.resize(vocab);
        for (size_t i = 0; i < vocab; ++i)
            m_keys[i] = orderKey(probabilities[i], int32_t(i));
    }
    if (size_t(m_parameters.topK) < m_keys.size()) {
        std::nth_element(m_keys.begin(), m_keys.begin() + m_parameters.topK, m_keys.end());
        m_keys.resize(size_t(m_parameters.topK));
    }
    if (m_parameters.topP < 1.0f)
        m_keys.resize(nucleusOf(m_keys, nucleus));
    if (m_parameters.minP > 0.0f) {
        // The likeliest (of the least key) stays whatever the floor.
        const uint64_t first = *std::min_element(m_keys.begin(), m_keys.end());
        std::erase_if(m_keys, [&](uint64_t key) { return key != first && probabilities[uint32_t(key)] < m_parameters.minP; });
    }

    double mass = 0.0;
    for (uint64_t key : m_keys)
        mass += probabilities[uint32_t(key)];
    double draw = std::uniform_real_distribution<double>(0.0, mass)(m_random);
    for (uint64_t key : m_keys) {
        draw -= probabilities[uint32_t(key)];
        if (draw < 0.0)
            return int32_t(uint32_t(key));
    }
    return int32_t(uint32_t(m_keys.back()));
}

uint64_t Sampler::nucleusLimit(double target)
{
    // The keys still in question lie in [lo, hi]; the tokens found in the nucleus so far add
    // their mass to their chunk's, for the draw.
    uint64_t lo = ~uint64_t(0), hi = 0;
    eachCandidateList([&](size_t c, const uint64_t* keys, size_t count) {
        uint64_t least = ~uint64_t(0), most = 0;
        for (size_t i = 0; i < count; ++i) {
            least = std::min(least, keys[i]);
            most = std::max(most, keys[i]);
        }
        m_chunks[c].least = least;
        m_chunks[c].most = most;
    });
    for (Chunk& chunk : m_chunks) {
        lo = std::min(lo, chunk.least);
        hi = std::max(hi, chunk.most);
        chunk.mass = 0.0;
    }
    double before = 0.0; // the mass of the keys below lo
    const size_t chunks = m_chunks.size();
    m_histograms.resize(chunks * kBuckets);
    m_counts.resize(chunks * kBuckets);
    m_gathered.resize(chunks);
    const auto addBuckets = [&](size_t from, size_t to) {
        for (size_t c = 0; c < chunks; ++c)
            m_chunks[c].mass = std::accumulate(m_histograms.begin() + std::ptrdiff_t(c * kBuckets + from),
                                               m_histograms.begin() + std::ptrdiff_t(c * kBuckets + to), m_chunks[c].mass);
    };
    while (lo <= hi) {
        // Each level splits [lo, hi] into kBuckets buckets and keeps the one where the mass
        // crosses the target; per chunk, summed in chunk order, so that the threads do not
        // change the sums.
        const int shift = std::max(0, int(std::bit_width(hi - lo)) - kBucketBits);
        eachCandidateList([&](size_t c, const uint64_t* keys, size_t count) {
            double* mass = m_histograms.data() + c * kBuckets;
            uint32_t* members = m_counts.data() + c * kBuckets;
            std::fill_n(mass, kBuckets, 0.0);
            std::fill_n(members, kBuckets, 0u);
            for (size_t i = 0; i < count; ++i) {
                const uint64_t offset = keys[i] - lo;
                if (offset > hi - lo)
                    continue;
                mass[offset >> shift] += massOf(keys[i]);
                ++members[offset >> shift];
            }
        });
        size_t crossing = kBuckets, members = 0;
        for (size_t d = 0; d < kBuckets; ++d) {
            double bucketMass = 0.0;
            members = 0;
            for (size_t c = 0; c < chunks; ++c) {
                bucketMass += m_histograms[c * kBuckets + d];
                members += m_counts[c * kBuckets + d];
            }
            if (before + bucketMass >= target) {
                crossing = d;
                break;
            }
            before += bucketMass;
        }
        if (crossing == kBuckets) {
            addBuckets(0, kBuckets); // rounding left the sum short: all of them
            return hi;
        }
        addBuckets(0, crossing);
        lo += uint64_t(crossing) << shift;
        hi = std::min(hi, lo + ((uint64_t(1) << shift) - 1));
        if (members > kGathered && shift > 0)
            continue;
        // Few enough left to sort: the crossing bucket's keys, in order, up to the target.
        eachCandidateList([&](size_t c, const uint64_t* keys, size_t count) {
            std::vector<uint64_t>& gathered = m_gathered[c];
            gathered.clear();
            for (size_t i = 0; i < count; ++i) {
                if (keys[i] - lo <= hi - lo)
                    gathered.push_back(keys[i]);
            }
        });
        std::vector<uint64_t>& keys = m_gathered[0];
        for (size_t c = 1; c < chunks; ++c)
            keys.insert(keys.end(), m_gathered[c].begin(), m_gathered[c].end());
        std::sort(keys.begin(), keys.end());
        for (uint64_t key : keys) {
            before += massOf(key);
            m_chunks[uint32_t(key) / kChunk].mass += massOf(key);
            if (before >= target)
                return key;
        }
        return hi;
    }
    return hi;
}

int32_t Sampler::drawInOrder(size_t best, uint64_t limit)
{
    const float floor = m_parameters.minP;
    const auto stays = [&](uint64_t key) { return key <= limit && (massOf(key) >= double(floor) || uint32_t(key) == best); };
    // The chunks' masses are those of the tokens that stay already, but for the min-p floor.
    if (floor > 0.0f) {
        eachCandidateList([&](size_t c, const uint64_t* keys, size_t count) {
            double mass = 0.0;
            for (size_t i = 0; i < count; ++i)
                mass += stays(keys[i]) ? massOf(keys[i]) : 0.0;
            m_chunks[c].mass = mass;
        });
    }
    double mass = 0.0;
    for (const Chunk& chunk : m_chunks)
        mass += chunk.mass;
    double draw = std::uniform_real_distribution<double>(0.0, mass)(m_random);
    // Only the chunk where the draw falls is walked token by token.
    uint64_t last = best;
    for (size_t c = 0; c < m_chunks.size(); ++c) {
        if (c + 1 < m_chunks.size() && draw >= m_chunks[c].mass) {
            draw -= m_chunks[c].mass;
            continue;
        }
        const uint64_t* keys = m_keys.data() + c * kChunk;
        for (size_t i = 0; i < m_chunks[c].candidates; ++i) {
            if (!stays(keys[i]))
                continue;
            last = keys[i];
            draw -= massOf(keys[i]);
            if (draw < 0.0)
                return int32_t(uint32_t(keys[i]));
        }
    }
    return int32_t(uint32_t(last));
}

} // namespace vorlex::runtime
