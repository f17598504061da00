/*
 * Judges the sampler by the tokens it draws: many seeded draws are tallied into shares and held
 * against probabilities worked out by hand or by a plain sort. Each call gets its own copy of the
 * logits, so nothing the sampler does to them carries into the next draw. Fixed seeds make the
 * draws repeatable, and the tolerances only allow for the chance in a finite number of them.
 * Further tests cover greedy choice, agreement between threaded and single runs, and penalties on
 * recent tokens.
 */
#include "runtime/Sampler.h"
#include "runtime/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

namespace vorlex::runtime {
namespace {

// Softmax undoes the logarithm: for probabilities that sum to 1, exp(log(0.5)) gives back 0.5, so
// a test can state its distribution directly.
std::vector<float> logitsOf(std::vector<double> probabilities)
{
    std::vector<float> logits;
    for (double p : probabilities)
        logits.push_back(float(std::log(p)));
    return logits;
}

// Shares of each token over many seeded draws.
std::map<int32_t, double> shares(GenerateParameters parameters, const std::vector<float>& logits, int draws = 20000)
{
    // Replaces whatever seed the caller set.
    parameters.seed = 7;
    // One sampler serves all the draws, since its random state must move on between them; a new
    // one per draw would repeat the first token.
    Sampler sampler(parameters);
    std::map<int32_t, double> result;
    for (int i = 0; i < draws; ++i) {
        std::vector<float> copy = logits;
        // A token never drawn gets no entry, so the map's size counts distinct tokens, and its
        // first and last keys are the lowest and highest ids drawn.
        result[sampler.sample(copy, {})] += 1.0 / draws;
    }
    return result;
}

// Sets temperature and top-p to values that change nothing, so a case that sets one more field
// tests that field alone.
GenerateParameters plain()
{
    GenerateParameters p;
    p.temperature = 1.0f;
    p.topP = 1.0f;
    return p;
}

TEST(SamplerTest, FiltersKeepTheTokensTheyShould)
{
    const std::vector<float> logits = logitsOf({0.5, 0.3, 0.2});
    struct Case {
        const char* what;
        GenerateParameters parameters;
        std::vector<double> expected;
    };
    GenerateParameters topP6 = plain(), topP5 = plain(), topK2 = plain(), minP = plain(), cool = plain();
    // The running sum is 0.5, then 0.8: the token that crosses 0.6 stays, and the two left
    // renormalise to 0.5 / 0.8 = 0.625 and 0.375. A limit of 0.5 is met by the first token alone.
    topP6.topP = 0.6f;
    topP5.topP = 0.5f;
    topK2.topK = 2;
    // The cut is half of the top probability, 0.25, so 0.3 stays and 0.2 goes.
    minP.minP = 0.5f;
    cool.temperature = 0.5f; // probabilities squared, then renormalised
    const double squares = 0.25 + 0.09 + 0.04;
    const std::vector<Case> cases = {
        {"no filter", plain(), {0.5, 0.3, 0.2}},
        {"nucleus crossing 0.6 takes the second token too", topP6, {0.625, 0.375, 0}},
        {"nucleus of exactly the first token", topP5, {1, 0, 0}},
        {"top-k", topK2, {0.625, 0.375, 0}},
        {"min-p drops what is under half the likeliest", minP, {0.625, 0.375, 0}},
        {"temperature", cool, {0.25 / squares, 0.09 / squares, 0.04 / squares}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = shares(c.parameters, logits);
        // Reading a missing token through operator[] adds it with share 0, which is what a
        // filtered token should show. Over 20000 draws a share of 0.5 has a standard deviation of
        // about 0.0035, so 0.015 is some four of them.
        for (int32_t t = 0; t < 3; ++t)
            EXPECT_NEAR(got[t], c.expected[size_t(t)], 0.015) << "token " << t;
    }
}

TEST(SamplerTest, GreedyAndSeededDrawsRepeat)
{
    const std::vector<float> logits = logitsOf({0.2, 0.5, 0.3});
    GenerateParameters greedy;
    greedy.temperature = 0.0f;
    std::vector<float> copy = logits;
    EXPECT_EQ(Sampler(greedy).sample(copy, {}), 1);

    GenerateParameters seeded = plain();
    seeded.seed = 99;
    // Each sampler owns its random state, so equal seeds stay in step however the calls
    // interleave.
    Sampler a(seeded), b(seeded);
    for (int i = 0; i < 100; ++i) {
        std::vector<float> x = logits, y = logits;
        ASSERT_EQ(a.sample(x, {}), b.sample(y, {}));
    }

    // Over a vocabulary of many chunks, threads change nothing.
    std::vector<float> wide(100000);
    // Values repeat every 977 ids, so each occurs about a hundred times across the vocabulary and
    // a tie broken differently by threads would show.
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = float(i % 977) * 0.003f;
    for (const float topP : {1.0f, 0.8f}) {
        seeded.topP = topP;
        ThreadPool pool(3);
        Sampler alone(seeded), threaded(seeded, &pool);
        for (int i = 0; i < 50; ++i) {
            std::vector<float> x = wide, y = wide;
            ASSERT_EQ(alone.sample(x, {}), threaded.sample(y, {})) << "top-p " << topP;
        }
    }
}

TEST(SamplerTest, ANucleusBeyondTheSortedCandidatesIsStillExact)
{
    // A flat distribution: every token is a candidate and the nucleus is the first 80%
    // (equal probabilities rank by token id).
    const std::vector<float> logits(1000, 0.0f);
    GenerateParameters p = plain();
    p.topP = 0.8f;
    const auto got = shares(p, logits, 5000);
    EXPECT_LE(got.rbegin()->first, 799);
    // 5000 draws over 800 equal tokens miss only one or two on average, so a much smaller count
    // means the nucleus was cut short.
    EXPECT_GT(got.size(), 700u);
}

TEST(SamplerTest, ALargeVocabularyKeepsTheNucleusInOrder)
{
    // Every token of a vocabulary this size is a candidate, so the whole order counts: ties
    // rank by token id, and distinct probabilities largest first.
    struct Case {
        const char* what;
        std::vector<float> logits;
        float topP;
        int32_t lowest, highest;
    };
    std::vector<float> rising(20000);
    for (size_t i = 0; i < rising.size(); ++i)
        rising[i] = 0.001f * float(i);
    // 80% of 20000 equal tokens is 16000, ending at id 15999. In the rising case, 95 tokens from
    // the top already hold 0.09 of the mass.
    const std::vector<Case> cases = {
        {"flat: the first 80% of the ids", std::vector<float>(20000, 0.0f), 0.8f, 0, 15999},
        // The last 100 tokens hold 1 − e^−0.1 of the mass.
        {"rising: the last ids", rising, 0.09f, 19900, 19999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GenerateParameters p = plain();
        p.topP = c.topP;
        const int draws = 2000;
        const auto got = shares(p, c.logits, draws);
        EXPECT_GE(got.begin()->first, c.lowest);
        EXPECT_LE(got.rbegin()->first, c.highest);
        // Guards against a nucleus that is far too small, which the id bounds alone would accept.
        // The flat case needs over 1000 distinct tokens, the rising one over 49.
        EXPECT_GT(int(got.size()), std::min(draws, c.highest - c.lowest) / 2);
    }
}

TEST(SamplerTest, TheNucleusIsTheLikeliestPrefixWhateverTheSpread)
{
    // Random logits of narrow to wide spread: each drawn token lies in the prefix of the
    // likeliest-first order (ties by id) that first holds the top-p mass, found here by a sort.
    std::mt19937 random(3);
    for (const float spread : {0.01f, 1.0f, 4.0f}) {
        SCOPED_TRACE(spread);
        std::normal_distribution<float> normal(0.0f, spread);
        std::vector<float> logits(50000);
        for (float& l : logits)
            l = normal(random);
        for (size_t i = 0; i < logits.size(); i += 7)
            logits[i] = logits[0]; // ties
        // Subtracting the largest logit makes the likeliest token's weight exactly 1, so p is also
        // the ratio to it that the min-p check below needs.
        const float top = *std::max_element(logits.begin(), logits.end());
        std::vector<double> p(logits.size());
        double total = 0;
        for (size_t i = 0; i < p.size(); ++i)
            total += p[i] = std::exp(double(logits[i]) - top);
        std::vector<int32_t> order(p.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int32_t(i);
        std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return p[size_t(a)] != p[size_t(b)] ? p[size_t(a)] > p[size_t(b)] : a < b; });
        std::set<int32_t> nucleus;
        double cumulative = 0;
        for (int32_t t : order) {
            // Inserted before the sum is tested, so the token that crosses the limit belongs to
            // the nucleus.
            nucleus.insert(t);
            if ((cumulative += p[size_t(t)] / total) >= 0.5)
                break;
        }
        GenerateParameters parameters = plain();
        parameters.topP = 0.5f;
        const auto got = shares(parameters, logits, 1000);
        for (const auto& [token, share] : got)
            EXPECT_TRUE(nucleus.count(token)) << "token " << token << " of " << nucleus.size();
        EXPECT_GT(got.size(), std::min<size_t>(nucleus.size(), 1000) / 2);
        // With min-p as well, only the nucleus's tokens at least that share of the likeliest.
        parameters.minP = 0.9f;
        // The slack of one part in a million absorbs the difference between float logits and the
        // double arithmetic here.
        for (const auto& [token, share] : shares(parameters, logits, 300))
            EXPECT_TRUE(nucleus.count(token) && p[size_t(token)] >= 0.9 * (1 - 1e-6)) << "token " << token;
    }
}

TEST(SamplerTest, PenaltiesLowerRecentTokens)
{
    GenerateParameters greedy;
    greedy.temperature = 0.0f;
    // Token 0 occurs twice, token 2 once, and the newest entry is last.
    const std::vector<int32_t> recent = {0, 0, 2};
    struct Case {
        const char* what;
        void (*set)(GenerateParameters&);
        std::vector<float> logits;
        int32_t expected;
    };
    // Token 0 leads unless penalised. Repetition turns 3 into 1.5, below 2, and -1 into -2, below
    // -1.5. Frequency takes 0.6 for each of two occurrences, leaving 1.8; a single deduction would
    // leave 2.4 and token 0 in front. A window of one sees only token 2, so token 0 keeps its 3
    // and wins.
    const std::vector<Case> cases = {
        {"repetition divides a positive logit", [](GenerateParameters& p) { p.repetitionPenalty = 2.0f; }, {3.0f, 2.0f, -1.0f}, 1},
        {"repetition multiplies a negative one", [](GenerateParameters& p) { p.repetitionPenalty = 2.0f; }, {-1.0f, -1.5f, -3.0f}, 1},
        {"presence", [](GenerateParameters& p) { p.presencePenalty = 1.5f; }, {3.0f, 2.0f, 0.0f}, 1},
        {"frequency counts", [](GenerateParameters& p) { p.frequencyPenalty = 0.6f; }, {3.0f, 2.0f, 0.0f}, 1},
        {"outside the window", [](GenerateParameters& p) { p.presencePenalty = 5.0f; p.presenceContextSize = 1; }, {3.0f, 2.0f, 0.0f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GenerateParameters p = greedy;
        c.set(p);
        std::vector<float> logits = c.logits;
        EXPECT_EQ(Sampler(p).sample(logits, recent), c.expected);
    }
}

} // namespace
} // namespace vorlex::runtime
