#include "runtime/Sampler.h"

#include "runtime/FastExp.h"

#include <algorithm>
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
        std::sort(m_order.begin(), m_order.end(), [&](int32_t a, int32_t b) {
            return m_probabilities[size_t(a)] > m_probabilities[size_t(b)] || (m_probabilities[size_t(a)] == m_probabilities[size_t(b)] && a < b);
        });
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
