#include "runtime/Sampler.h"

#include "runtime/FastExp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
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

// Keys in ascending order by their upper half, stably, in three passes of 11 bits; the
// lower halves come in ascending, so the whole keys end in order. A flat distribution makes
// every token of a 150,000-word vocabulary a candidate, which a comparison sort took some
// 20 ms over.
void radixSort(std::vector<uint64_t>& keys, std::vector<uint64_t>& scratch)
{
    constexpr int kBits = 11;
    constexpr size_t kBuckets = size_t(1) << kBits;
    scratch.resize(keys.size());
    for (int shift = 32; shift < 64; shift += kBits) {
        std::vector<size_t> start(kBuckets + 1, 0);
        for (uint64_t key : keys)
            ++start[((key >> shift) & (kBuckets - 1)) + 1];
        if (*std::max_element(start.begin(), start.end()) == keys.size())
            continue; // one digit for all: the pass would move nothing
        for (size_t b = 1; b <= kBuckets; ++b)
            start[b] += start[b - 1];
        for (uint64_t key : keys)
            scratch[start[(key >> shift) & (kBuckets - 1)]++] = key;
        keys.swap(scratch);
    }
}
} // namespace

Sampler::Sampler(const GenerateParameters& parameters)
    : m_parameters(parameters), m_random(parameters.seed ? *parameters.seed : std::random_device()())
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

void Sampler::sortCandidates(size_t first)
{
    m_keys.resize(m_order.size());
    for (size_t i = 0; i < m_order.size(); ++i)
        m_keys[i] = orderKey(m_probabilities[size_t(m_order[i])], m_order[i]);
    if (first < m_keys.size()) {
        // Top-k: only the first k need their order.
        std::nth_element(m_keys.begin(), m_keys.begin() + std::ptrdiff_t(first), m_keys.end());
        m_keys.resize(first);
    }
    if (m_keys.size() > 4096)
        radixSort(m_keys, m_scratch);
    else
        std::sort(m_keys.begin(), m_keys.end());
    m_order.resize(m_keys.size());
    for (size_t i = 0; i < m_keys.size(); ++i)
        m_order[i] = int32_t(uint32_t(m_keys[i]));
}

int32_t Sampler::sample(std::span<float> logits, std::span<const int32_t> recent)
{
    penalise(logits, recent);
    const auto best = int32_t(std::max_element(logits.begin(), logits.end()) - logits.begin());
    if (m_parameters.temperature <= 0.0f || m_parameters.topK == 1)
        return best;

    const float top = logits[size_t(best)];
    const float inverseTemperature = 1.0f / m_parameters.temperature;
    m_probabilities.resize(logits.size());
    const size_t vocabSize = logits.size();
    float* probabilities = m_probabilities.data();
    for (size_t i = 0; i < vocabSize; ++i)
        probabilities[i] = fastExp((logits[i] - top) * inverseTemperature);
    // Float sums of blocks, so that the loop vectorises, added up in double.
    double sum = 0.0;
    for (size_t begin = 0; begin < vocabSize; begin += 1024) {
        const size_t end = std::min(vocabSize, begin + 1024);
        float lanes[16] = {};
        size_t i = begin;
        for (; i + 16 <= end; i += 16) {
            for (size_t k = 0; k < 16; ++k)
                lanes[k] += probabilities[i + k];
        }
        float block = 0.0f;
        for (float lane : lanes)
            block += lane;
        for (; i < end; ++i)
            block += probabilities[i];
        sum += block;
    }
    const float scale = float(1.0 / sum);
    for (float& p : m_probabilities)
        p *= scale;

    const int32_t vocab = int32_t(logits.size());
    const bool filtered = m_parameters.topK > 0 || m_parameters.topP < 1.0f || m_parameters.minP > 0.0f;
    // The candidates, likeliest first; without any filter every token is one.
    m_order.clear();
    if (filtered) {
        const float floor = m_probabilities[size_t(best)] * kCandidateRatio;
        double candidateMass = 0.0;
        for (int32_t i = 0; i < vocab; ++i) {
            if (m_probabilities[size_t(i)] >= floor) {
                m_order.push_back(i);
                candidateMass += m_probabilities[size_t(i)];
            }
        }
        const bool enough = candidateMass >= m_parameters.topP
                            && (m_parameters.topK <= 0 || size_t(m_parameters.topK) <= m_order.size());
        if (!enough) {
            m_order.resize(size_t(vocab));
            for (int32_t i = 0; i < vocab; ++i)
                m_order[size_t(i)] = i;
        }
        sortCandidates(m_parameters.topK > 0 ? size_t(m_parameters.topK) : m_order.size());
        size_t keep = m_order.size();
        if (m_parameters.topK > 0)
            keep = std::min(keep, size_t(m_parameters.topK));
        if (m_parameters.topP < 1.0f) {
            double cumulative = 0.0;
            for (size_t i = 0; i < keep; ++i) {
                cumulative += m_probabilities[size_t(m_order[i])];
                if (cumulative >= m_parameters.topP) {
                    keep = i + 1;
                    break;
                }
            }
        }
        if (m_parameters.minP > 0.0f) {
            const float least = m_parameters.minP * m_probabilities[size_t(best)];
            while (keep > 1 && m_probabilities[size_t(m_order[keep - 1])] < least)
                --keep;
        }
        m_order.resize(keep);
    } else {
        m_order.resize(size_t(vocab));
        for (int32_t i = 0; i < vocab; ++i)
            m_order[size_t(i)] = i;
    }

    double mass = 0.0;
    for (int32_t t : m_order)
        mass += m_probabilities[size_t(t)];
    double draw = std::uniform_real_distribution<double>(0.0, mass)(m_random);
    for (int32_t t : m_order) {
        draw -= m_probabilities[size_t(t)];
        if (draw < 0.0)
            return t;
    }
    return m_order.back();
}

} // namespace vorlex::runtime
