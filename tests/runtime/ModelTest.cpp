// The forward pass against an independent float64 implementation of the families
// (qwen3_reference.py, run as a child process) on small synthetic models: those of the C++
// writer (Qwen3) and those write_model.py makes and quantises itself (the other families).
#include "FamilyModel.h"

#include "runtime/DecoderModel.h"
#include "runtime/Multiplier.h"
#include "runtime/RuntimeError.h"

#include "support/TestEnvironment.h"
#include "synthetic-model/SyntheticModel.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <set>

namespace vorlex::runtime {
namespace {
using tools::SyntheticModelSpec;

struct Reference {
    std::vector<std::vector<double>> logits; // after every prompt position
    std::vector<int32_t> greedy;
    // Per greedy token: the gap between the two largest logits, and max(1, |logits|).
    std::vector<std::pair<double, double>> margins;
};

// Token ids as the reference scripts take them.
QString idList(const std::vector<int32_t>& tokens)
{
    QStringList ids;
    for (int32_t t : tokens)
        ids << QString::number(t);
    return ids.join(',');
}

// With bf16, the reference rounds as the checkpoints' framework computes (sums in float64).
// first: the first position whose logits it gives (gemma4_reference.py only).
Reference runReference(const QString& folder, const std::vector<int32_t>& tokens, int generate, bool bf16 = false,
                       int first = 0)
{
    QStringList arguments = {folder, idList(tokens), QString::number(generate)};
    if (first > 0)
        arguments << QString::number(first);
    if (bf16)
        arguments = QStringList{"--precision", "bf16"} + arguments;
    const QJsonObject result = test::runModelReference(arguments);
    Reference reference;
    for (const QJsonValue& row : result["logits"].toArray()) {
        std::vector<double> values;
        for (const QJsonValue& v : row.toArray())
            values.push_back(v.toDouble());
        reference.logits.push_back(std::move(values));
    }
    for (const QJsonValue& v : result["greedy"].toArray())
        reference.greedy.push_back(int32_t(v.toInt()));
    for (const QJsonValue& v : result["margins"].toArray())
        reference.margins.emplace_back(v["margin"].toDouble(), v["scale"].toDouble());
    return reference;
}

std::unique_ptr<DecoderModel> loadAt(const QString& folder, Precision precision, ThreadPool& pool = ThreadPool::shared())
{
    return DecoderModel::load(folder, pool, DecoderModel::usableMemory(), precision);
}

// Largest difference relative to the logits' own scale.
double relativeError(const std::vector<float>& got, const std::vector<double>& expected)
{
    double scale = 1.0, error = 0.0;
    for (size_t i = 0; i < expected.size(); ++i) {
        scale = std::max(scale, std::fabs(expected[i]));
        error = std::max(error, std::fabs(double(got[i]) - expected[i]));
    }
    return got.size() == expected.size() ? error / scale : INFINITY;
}

double relativeError(const std::vector<double>& got, const std::vector<double>& expected)
{
    return relativeError(std::vector<float>(got.begin(), got.end()), expected);
}

std::vector<double> wide(const std::vector<float>& v) { return {v.begin(), v.end()}; }

// KL(p ‖ q) of the softmax of two rows of logits.
double klDivergence(const std::vector<double>& p, const std::vector<double>& q)
{
    const auto logSoftmax = [](const std::vector<double>& logits) {
        const double top = *std::max_element(logits.begin(), logits.end());
        double sum = 0;
        for (double l : logits)
            sum += std::exp(l - top);
        std::vector<double> out;
        for (double l : logits)
            out.push_back(l - top - std::log(sum));
        return out;
    };
    const std::vector<double> lp = logSoftmax(p), lq = logSoftmax(q);
    double kl = 0;
    for (size_t i = 0; i < lp.size(); ++i)
        kl += std::exp(lp[i]) * (lp[i] - lq[i]);
    return kl;
}

// What the fast path may differ from float64 by: the bf16 reference's own distance from it.
// B, the largest logit error relative to max(1, |logits|), floored at 1e-4; K, the mean KL
// divergence over the prompt's positions.
struct Budget {
    double logits = 0;
    double kl = 0;
};

Budget bf16Budget(const Reference& exact, const Reference& bf16)
{
    Budget b{1e-4, 0};
    for (size_t i = 0; i < exact.logits.size(); ++i) {
        b.logits = std::max(b.logits, relativeError(bf16.logits[i], exact.logits[i]));
        b.kl += klDivergence(exact.logits[i], bf16.logits[i]) / double(exact.logits.size());
    }
    return b;
}

int32_t argmax(const std::vector<float>& v) { return int32_t(std::max_element(v.begin(), v.end()) - v.begin()); }

std::vector<int32_t> prompt(int length, int vocab)
{
    std::vector<int32_t> tokens;
    for (int i = 0; i < length; ++i)
        tokens.push_back(int32_t((i * 37 + 11) % vocab));
    return tokens;
}

struct ModelCase {
    const char* name;
    SyntheticModelSpec spec;
    // A kind of write_model.py, which then writes the folder instead of the C++ writer.
    const char* family = nullptr;
    int promptLength = 12;
};

SyntheticModelSpec spec(int bits, int groupSize, DType type, bool tied)
{
    SyntheticModelSpec s;
    s.bits = bits;
    s.groupSize = groupSize;
    s.dtype = type;
    s.tieWordEmbeddings = tied;
    s.seed = 42;
    return s;
}

// Five query heads to a key-value head and heads of 96: one token's attention then takes
// heads both four at a time and singly, and its values in passes of four vectors and of two.
SyntheticModelSpec groupedHeads()
{
    SyntheticModelSpec s = spec(4, 64, DType::BF16, false);
    s.heads = 10;
    s.kvHeads = 2;
    s.headDim = 96;
    return s;
}

class ModelTest : public testing::TestWithParam<ModelCase> {
protected:
    QString writeModel()
    {
        const QString folder = QDir(test::TemporaryHome::path()).filePath("model");
        if (GetParam().family)
            test::writeFamilyModel(folder, GetParam().family);
        else
            tools::writeSyntheticModel(folder, GetParam().spec);
        return folder;
    }
};

TEST_P(ModelTest, LogitsMatchTheReferenceOneTokenAtATimeAndAsABatch)
{
    const QString folder = writeModel();
    const auto model = loadAt(folder, Precision::Exact);
    const std::vector<int32_t> tokens = prompt(GetParam().promptLength, model->config().vocabSize);
    const Reference reference = runReference(folder, tokens, 0);
    ASSERT_EQ(reference.logits.size(), tokens.size());
    std::vector<float> logits(size_t(model->config().vocabSize));

    KVCache batch = model->makeCache();
    model->forward(tokens, batch, logits);
    EXPECT_LT(relativeError(logits, reference.logits.back()), 1e-4);
    EXPECT_EQ(batch.tokens(), tokens);

    KVCache single = model->makeCache();
    for (size_t i = 0; i < tokens.size(); ++i) {
        model->forward(std::span(tokens).subspan(i, 1), single, logits);
        EXPECT_LT(relativeError(logits, reference.logits[i]), 1e-4) << "position " << i;
    }
}

TEST_P(ModelTest, GreedyGenerationReproducesTheReference)
{
    const QString folder = writeModel();
    const auto model = loadAt(folder, Precision::Exact);
    const std::vector<int32_t> tokens = prompt(6, model->config().vocabSize);
    const Reference reference = runReference(folder, tokens, 10);
    KVCache cache = model->makeCache();
    std::vector<float> logits(size_t(model->config().vocabSize));
    model->forward(tokens, cache, logits);
    std::vector<int32_t> generated;
    for (int i = 0; i < 10; ++i) {
        generated.push_back(argmax(logits));
        model->forward(std::span(generated).last(1), cache, logits);
    }
    EXPECT_EQ(generated, reference.greedy);
}

// The fast path against float64, within what bf16 arithmetic itself strays from it: the
// logits after every position fed one at a time and as a batch, their mean KL divergence,
// and greedy tokens wherever float64's choice is clear by more than twice the budget.
TEST_P(ModelTest, TheFastPathStaysWithinTheBf16Budget)
{
    const QString folder = writeModel();
    const auto model = loadAt(folder, Precision::Fast);
    const std::vector<int32_t> tokens = prompt(GetParam().promptLength, model->config().vocabSize);
    const int generate = 8;
    const Reference exact = runReference(folder, tokens, generate);
    const Budget budget = bf16Budget(exact, runReference(folder, tokens, 0, true));
    ASSERT_EQ(exact.logits.size(), tokens.size());

    std::vector<float> logits(size_t(model->config().vocabSize));
    KVCache single = model->makeCache();
    double error = 0, kl = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        model->forward(std::span(tokens).subspan(i, 1), single, logits);
        error = std::max(error, relativeError(logits, exact.logits[i]));
        kl += klDivergence(exact.logits[i], wide(logits)) / double(tokens.size());
    }
    const std::vector<float> singleLast = logits;
    KVCache batch = model->makeCache();
    model->forward(tokens, batch, logits);
    const double batchError = relativeError(logits, exact.logits.back());
    std::printf("[ %s ] budget B %.3g, K %.3g; fast path: logit error %.3g (batch %.3g), mean KL %.3g\n", GetParam().name,
                budget.logits, budget.kl, error, batchError, kl);
    EXPECT_LE(error, budget.logits);
    EXPECT_LE(batchError, budget.logits);
    EXPECT_LE(kl, budget.kl);
    EXPECT_LE(relativeError(logits, wide(singleLast)), budget.logits);

    // Greedy tokens, while the two runs still agree on what came before.
    std::vector<int32_t> generated;
    for (int i = 0; i < generate; ++i) {
        const int32_t token = argmax(logits);
        const auto [margin, scale] = exact.margins[size_t(i)];
        if (margin > 2 * budget.logits * scale)
            EXPECT_EQ(token, exact.greedy[size_t(i)]) << "token " << i << ", margin " << margin;
        if (token != exact.greedy[size_t(i)])
            break;
        generated.push_back(token);
        model->forward(std::span(generated).last(1), batch, logits);
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, ModelTest,
                         testing::Values(ModelCase{"dense_bf16", spec(0, 64, DType::BF16, false)},
                                         ModelCase{"dense_f32_tied", spec(0, 64, DType::F32, true)},
                                         ModelCase{"q4_g64_bf16_tied", spec(4, 64, DType::BF16, true)},
                                         ModelCase{"q4_g32_f16", spec(4, 32, DType::F16, false)},
                                         ModelCase{"q8_g64_bf16", spec(8, 64, DType::BF16, false)},
                                         ModelCase{"q4_grouped_heads", groupedHeads()},
                                         // Llama 3 rotary scaling, untied head, no query and key norms.
                                         ModelCase{"llama_q4", {}, "llama"},
                                         // A 40-token prompt crosses YaRN's original window of 16,
                                         // and with it a step of the query scale.
                                         ModelCase{"ministral3_q8", {}, "ministral3", 40},
                                         ModelCase{"mistral_sliding_window", {}, "sliding", 20},
                                         // The same text model inside a vision folder, by MLX names.
                                         ModelCase{"mistral3_text_model", {}, "mistral3", 40},
                                         // Experts stacked, a router at 8 bits; every token of a
                                         // batch takes expert 3 and none expert 6.
                                         ModelCase{"qwen3_moe", {}, "moe", 20},
                                         // The hub's per-expert names, some experts at 8 bits.
                                         ModelCase{"qwen3_moe_hub_names", {}, "moe_hub"},
                                         // Latent attention over one cache row, sigmoid-routed
                                         // experts beside a shared one; MLX's per-head matrices.
                                         ModelCase{"glm_latent", {}, "glm", 20},
                                         // The hub's kv_b_proj, split and transposed on load.
                                         ModelCase{"glm_latent_hub_names", {}, "glm_hub"},
                                         // Two head geometries, shared key-value layers, per-layer
                                         // inputs and soft-capped logits; 40 tokens cross the
                                         // window of 8 many times.
                                         ModelCase{"gemma4_e", {}, "gemma4", 40},
                                         // Full layers whose values are their keys' projection,
                                         // experts routed on the state beside a dense MLP.
                                         ModelCase{"gemma4_26b", {}, "gemma4_moe", 40},
                                         // Attention biases and sinks, windows of 4 and full layers,
                                         // YaRN past its window of 16, clamped mxfp4 experts with
                                         // biases; gate and up split, or interleaved as the hub's.
                                         ModelCase{"gpt_oss", {}, "gpt_oss", 40},
                                         ModelCase{"gpt_oss_hub_gate_up", {}, "gpt_oss_hub", 40}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadFolder {
    const char* what;
    const char* from; // text in config.json
    const char* to;
    const char* error; // none: the folder loads
    bool unsupported;
};

// Each case's folder, as write makes it with the case's change to config.json, loads or fails
// with the error named.
template <class Write>
void expectLoadOutcomes(const std::vector<BadFolder>& cases, Write write)
{
    for (const BadFolder& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QDir(test::TemporaryHome::path()).filePath(c.what);
        write(folder);
        QFile config(QDir(folder).filePath("config.json"));
        ASSERT_TRUE(config.open(QIODevice::ReadWrite));
        QByteArray text = config.readAll();
        ASSERT_TRUE(text.contains(c.from));
        text.replace(c.from, c.to);
        config.resize(0);
        config.write(text);
        config.close();
        if (!c.error) {
            EXPECT_NO_THROW(loadAt(folder, Precision::Exact));
            continue;
        }
        try {
            loadAt(folder, Precision::Exact);
            ADD_FAILURE() << "loaded";
        } catch (const UnsupportedModelError& e) {
            EXPECT_TRUE(c.unsupported);
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        } catch (const RuntimeError& e) {
            EXPECT_FALSE(c.unsupported);
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

// The route each token takes, from its router logits: top 2 of 5 unless said otherwise.
TEST(ExpertRouteTest, TheLargestProbabilitiesWinTiesGoToTheLowerIndexAndWeightsAreRenormalisedWhenAsked)
{
    struct Case {
        const char* what;
        std::vector<float> logits;
        int top;
        bool normalise;
        std::vector<int32_t> chosen;
    };
    const std::vector<Case> cases = {
        {"plain", {0.1f, 2.0f, -1.0f, 1.5f, 0.0f}, 2, true, {1, 3}},
        {"a tie for the last place", {0.5f, 3.0f, 1.0f, 0.2f, 1.0f}, 2, true, {1, 2}},
        {"a tie for the first place", {1.0f, 4.0f, 0.0f, 4.0f, 4.0f}, 2, false, {1, 3}},
        {"all equal", {7.0f, 7.0f, 7.0f, 7.0f, 7.0f}, 3, false, {0, 1, 2}},
        {"every expert", {0.0f, -2.0f, 1.0f, -1.0f, 2.0f}, 5, true, {4, 2, 0, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> chosen(size_t(c.top));
        std::vector<float> weights(size_t(c.top));
        ExpertBlock::choose(c.logits.data(), int(c.logits.size()), c.top, c.normalise, chosen.data(), weights.data());
        EXPECT_EQ(chosen, c.chosen);
        double all = 0, picked = 0;
        for (float l : c.logits)
            all += std::exp(double(l));
        for (int32_t e : c.chosen)
            picked += std::exp(double(c.logits[size_t(e)]));
        for (size_t k = 0; k < chosen.size(); ++k)
            EXPECT_NEAR(weights[k], std::exp(double(c.logits[size_t(c.chosen[k])])) / (c.normalise ? picked : all), 1e-6);
    }
}

// A decoded token reads only the experts it chose: the profile's count of weight bytes per
// token equals the reference's, which differs by the choice, as some experts are 8-bit.
TEST(ExpertRouteTest, ADecodedTokenReadsTheBytesOfTheExpertsItChose)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("model");
    test::writeFamilyModel(folder, "moe_hub");
    const auto model = DecoderModel::load(folder);
    const std::vector<int32_t> tokens = prompt(12, model->config().vocabSize);
    const QJsonObject reference = test::runModelReference({folder, idList(tokens), "0"});
    const QJsonArray bytes = reference["mlp_bytes"].toArray();
    const QJsonArray routes = reference["routes"].toArray();
    ASSERT_EQ(bytes.size(), qsizetype(tokens.size()));
    ASSERT_EQ(routes.size(), 1);
    // The folder's router: expert 3 for every token, 6 for none, and the second expert varies.
    std::set<int> seconds;
    for (const QJsonValue& route : routes[0].toArray()) {
        const QJsonArray pair = route.toArray();
        EXPECT_TRUE(pair[0].toInt() == 3 || pair[1].toInt() == 3);
        EXPECT_FALSE(pair[0].toInt() == 6 || pair[1].toInt() == 6);
        seconds.insert(pair[0].toInt() == 3 ? pair[1].toInt() : pair[0].toInt());
    }
    EXPECT_GT(seconds.size(), 1u);

    KVCache cache = model->makeCache();
    std::vector<float> logits(size_t(model->config().vocabSize));
    std::set<double> counted;
    for (size_t i = 0; i < tokens.size(); ++i) {
        DecoderModel::Profile profile;
        model->setProfile(&profile);
        model->forward(std::span(tokens).subspan(i, 1), cache, logits);
        model->setProfile(nullptr);
        const double mlp = profile.bytes[DecoderModel::Profile::GateUp] + profile.bytes[DecoderModel::Profile::Down];
        EXPECT_EQ(mlp, bytes[qsizetype(i)].toDouble()) << "token " << i;
        counted.insert(mlp);
    }
    EXPECT_GT(counted.size(), 1u);
}

// GLM's router: sigmoid scores, the choice by score plus the correction bias, the weights
// by score alone, renormalised and scaled by 1.8; top 2 of 5.
TEST(ExpertRouteTest, TheSigmoidRouterChoosesByScorePlusBiasAndWeighsByScoreAlone)
{
    struct Case {
        const char* what;
        std::vector<float> logits;
        std::vector<float> bias;
        std::vector<int32_t> chosen;
    };
    const std::vector<Case> cases = {
        {"no bias", {0.1f, 2.0f, -1.0f, 1.5f, 0.0f}, {0, 0, 0, 0, 0}, {1, 3}},
        {"the bias brings in a low score", {0.1f, 2.0f, -1.0f, 1.5f, 0.0f}, {0, 0, 0.9f, 0, 0}, {2, 1}},
        {"a tie goes to the lower index", {1.0f, 0.0f, 1.0f, 3.0f, 1.0f}, {0, 0, 0, 0, 0}, {3, 0}},
        {"the bias puts a low score first", {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {0, 0, 0, 0, 0.5f}, {4, 0}},
    };
    const auto sigmoid = [](float x) { return 1.0 / (1.0 + std::exp(-double(x))); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> chosen(2);
        std::vector<float> weights(2);
        ExpertBlock::chooseBySigmoid(c.logits.data(), c.bias.data(), 5, 2, true, 1.8f, chosen.data(), weights.data());
        EXPECT_EQ(chosen, c.chosen);
        const double sum = sigmoid(c.logits[size_t(c.chosen[0])]) + sigmoid(c.logits[size_t(c.chosen[1])]);
        for (size_t k = 0; k < 2; ++k)
            EXPECT_NEAR(weights[k], sigmoid(c.logits[size_t(c.chosen[k])]) / sum * 1.8, 1e-6);
    }
}

// GLM: every decoded token reads the experts it chose, 5 always among them, beside the shared
// one, as the reference counts; a cache row holds the latent and the rotary key, one per
// position and layer for all heads.
TEST(GlmModelTest, ADecodedTokenReadsItsExpertsAndOneLatentRowAPosition)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("model");
    test::writeFamilyModel(folder, "glm_hub");
    const auto model = loadAt(folder, Precision::Exact);
    const ModelConfig& c = model->config();
    EXPECT_EQ(c.headDim, 40);
    EXPECT_EQ(c.kvHeads, 1);
    // The end tokens of config.json, then those generation_config.json adds.
    EXPECT_EQ(c.eosTokenIds, (std::vector<int32_t>{2, 3, 4}));
    const std::vector<int32_t> tokens = prompt(12, c.vocabSize);
    const QJsonObject reference = test::runModelReference({folder, idList(tokens), "0"});
    const QJsonArray bytes = reference["mlp_bytes"].toArray();
    const QJsonArray routes = reference["routes"].toArray();
    ASSERT_EQ(bytes.size(), qsizetype(tokens.size()));
    ASSERT_EQ(routes.size(), 2);
    for (const QJsonValue& layer : routes)
        for (const QJsonValue& route : layer.toArray())
            EXPECT_TRUE(route.toArray().contains(5));

    KVCache cache = model->makeCache();
    std::vector<float> logits(size_t(c.vocabSize));
    for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(model->bytesPerDecodedToken(DecoderModel::Profile::Attention, cache), (i + 1) * 3 * 40 * sizeof(float));
        DecoderModel::Profile profile;
        model->setProfile(&profile);
        model->forward(std::span(tokens).subspan(i, 1), cache, logits);
        model->setProfile(nullptr);
        EXPECT_EQ(profile.bytes[DecoderModel::Profile::GateUp] + profile.bytes[DecoderModel::Profile::Down],
                  bytes[qsizetype(i)].toDouble())
            << "token " << i;
    }
}

// The reference's absorbed attention is its materialised one, regrouped; the C++ runs the
// interleaved rotary pairs, which a half split would change.
TEST(GlmModelTest, TheAbsorbedFormIsTheMaterialisedOneAndThePairLayoutIsPinned)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("model");
    test::writeFamilyModel(folder, "glm");
    const auto model = loadAt(folder, Precision::Exact);
    const std::vector<int32_t> tokens = prompt(10, model->config().vocabSize);
    EXPECT_LT(test::runGlmReference({"--forms", folder, idList(tokens)})["difference"].toDouble(1.0), 1e-12);

    KVCache cache = model->makeCache();
    std::vector<float> logits(size_t(model->config().vocabSize));
    model->forward(tokens, cache, logits);
    std::vector<double> halfSplit;
    for (const QJsonValue& v : test::runGlmReference({"--half-split", folder, idList(tokens), "0"})["logits"].toArray().last().toArray())
        halfSplit.push_back(v.toDouble());
    EXPECT_GT(relativeError(logits, halfSplit), 1e-3);
}

// Cut back to 30 positions and fed the rest, the cache of the model in folder gives the
// logits of a fresh pass, on both paths.
void expectATruncatedAndResumedCacheGivesTheFreshLogits(const QString& folder)
{
    for (Precision precision : {Precision::Exact, Precision::Fast}) {
        SCOPED_TRACE(precision == Precision::Fast ? "fast" : "exact");
        const auto model = loadAt(folder, precision);
        const std::vector<int32_t> tokens = prompt(40, model->config().vocabSize);
        std::vector<float> fresh(size_t(model->config().vocabSize)), logits(fresh.size());
        KVCache freshCache = model->makeCache();
        model->forward(tokens, freshCache, fresh);
        KVCache cache = model->makeCache();
        model->forward(std::span(tokens).first(36), cache, logits);
        cache.truncate(30);
        model->forward(std::span(tokens).subspan(30, 5), cache, logits);
        model->forward(std::span(tokens).subspan(35), cache, logits);
        EXPECT_EQ(cache.tokens(), tokens);
        EXPECT_LT(relativeError(logits, wide(fresh)), precision == Precision::Fast ? 1e-2 : 1e-5);
    }
}

TEST(GlmModelTest, ATruncatedAndResumedCacheGivesTheFreshLogits)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("model");
    test::writeFamilyModel(folder, "glm");
    expectATruncatedAndResumedCacheGivesTheFreshLogits(folder);
}

// gpt-oss: across windows of 4 that the truncation cuts into.
TEST(GptOssModelTest, ATruncatedAndResumedCacheGivesTheFreshLogits)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("model");
    test::writeFamilyModel(folder, "gpt_oss");
    expectATruncatedAndResumedCacheGivesTheFreshLogits(folder);
}

// A decoded token's attention runs over blocks of 64 positions, merged after; its sinks join
// the denominator once there, as in one softmax over all 70 positions plus the sink that the
// batch and the reference take: with none (−∞), and with sinks that weigh as much as all
// positions together (0) or outweigh them (+20).
TEST(GptOssModelTest, BlockedAttentionWeighsTheSinkOnceAsOneSoftmaxOverAllPositions)
{
    for (const char* sink : {"-inf", "0", "20"}) {
        SCOPED_TRACE(sink);
        const QString folder = QDir(test::TemporaryHome::path()).filePath(QStringLiteral("sinks") + sink);
        test::writeFamilyModel(folder, "gpt_oss", {"--sinks", sink});
        const auto model = loadAt(folder, Precision::Exact);
        const std::vector<int32_t> tokens = prompt(70, model->config().vocabSize);
        const Reference reference = runReference(folder, tokens, 0);
        ASSERT_EQ(reference.logits.size(), tokens.size());
        std::vector<float> batch(size_t(model->config().vocabSize)), decoded(batch.size());
        KVCache batchCache = model->makeCache();
        model->forward(tokens, batchCache, batch);
        KVCache cache = model->makeCache();
        model->forward(std::span(tokens).first(69), cache, decoded);
        model->forward(std::span(tokens).last(1), cache, decoded);
        EXPECT_LT(relativeError(batch, reference.logits.back()), 1e-4);
        EXPECT_LT(relativeError(decoded, reference.logits.back()), 1e-4);
        EXPECT_LT(relativeError(decoded, wide(batch)), 1e-5);
    }
}

// gpt-oss 120B's 63 GB of weights, as the catalogue lists them, on a machine of 24 GiB: refused
// before any of them is read, naming both sizes. A sparse file stands in for them beside a tiny
// folder, which itself loads there.
TEST(GptOssModelTest, TheWeightsOf120bAreRefusedOnA24GiBMachineNamingBothSizes)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("gpt-oss-120b");
    test::writeFamilyModel(folder, "gpt_oss");
    const uint64_t machine = uint64_t(24) << 30;
    EXPECT_NO_THROW(DecoderModel::load(folder, ThreadPool::shared(), machine));
    const int64_t bytes = 63'000'000'000;
    QByteArray header = "{\"model.layers.0.mlp.experts.rest.weight\":{\"dtype\":\"U8\",\"shape\":["
                        + QByteArray::number(bytes) + "],\"data_offsets\":[0," + QByteArray::number(bytes) + "]}}";
    header.append(QByteArray((8 - header.size() % 8) % 8, ' '));
    QFile rest(QDir(folder).filePath("model-rest.safetensors"));
    ASSERT_TRUE(rest.open(QIODevice::WriteOnly));
    const quint64 length = quint64(header.size());
    rest.write(reinterpret_cast<const char*>(&length), 8);
    rest.write(header);
    ASSERT_TRUE(rest.resize(8 + header.size() + bytes));
    rest.close();
    try {
        DecoderModel::load(folder, ThreadPool::shared(), machine);
        ADD_FAILURE() << "loaded";
    } catch (const RuntimeError& e) {
        EXPECT_THAT(e.what(), testing::MatchesRegex(".*take 58\\.7 GiB, more than the 22\\.0 GiB .*")) << e.what();
    }
}

// gpt-oss's activation: the gate cut to at most 7, up to within ±7, (up + 1)·gate·σ(1.702·gate).
TEST(GptOssModelTest, TheActivationClampsGateAboveAndUpOnBothSides)
{
    struct Case {
        const char* what;
        float gate, up;
        double clampedGate, clampedUp;
    };
    const std::vector<Case> cases = {
        {"a gate of 10 acts as 7", 10.0f, 0.5f, 7.0, 0.5},
        {"an up of -9 acts as -7", 1.0f, -9.0f, 1.0, -7.0},
        {"an up of 9 acts as 7", 1.0f, 9.0f, 1.0, 7.0},
        {"a negative gate is not clamped", -9.0f, 2.0f, -9.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double expected = (c.clampedUp + 1.0) * c.clampedGate / (1.0 + std::exp(-1.702 * c.clampedGate));
        EXPECT_NEAR(clampedSwiglu(c.gate, c.up, 7.0f), expected, 1e-6 * std::max(1.0, std::fabs(expected)));
    }
}

// GLM folders refuse what the runtime does not compute, by name.
TEST(GlmModelTest, UnsupportedRoutingAndRotaryScalingFailByName)
{
    const std::vector<BadFolder> cases = {
        {"grouped routing", "\"n_group\": 1", "\"n_group\": 2", "n_group 2", true},
        {"softmax scores", "\"scoring_func\": \"sigmoid\"", "\"scoring_func\": \"softmax\"", "softmax", true},
        {"yarn", "\"rope_scaling\": null", "\"rope_scaling\": {\"rope_type\": \"yarn\", \"factor\": 4}",
         "type yarn", true},
        {"no latent rank", "\"kv_lora_rank\": 32,", "", "lacks kv_lora_rank", false},
    };
    expectLoadOutcomes(cases, [](const QString& folder) { test::writeFamilyModel(folder, "glm"); });
    // Below the mapped bytes, naming both sizes.
    const QString folder = QDir(test::TemporaryHome::path()).filePath("glm");
    test::writeFamilyModel(folder, "glm");
    try {
        DecoderModel::load(folder, ThreadPool::shared(), DecoderModel::kMemoryReserve + 1024);
        ADD_FAILURE() << "loaded";
    } catch (const RuntimeError& e) {
        EXPECT_THAT(e.what(), testing::MatchesRegex(".*take [0-9]+\\.[0-9] KiB, more than the 1\\.0 KiB .*")) << e.what();
    }
}

TEST(ModelReuseTest, LongPromptsReusedPrefixesAndTokensDecodedAfterThemGiveTheFreshLogits)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("model");
    tools::writeSyntheticModel(folder, spec(4, 64, DType::BF16, false));
    const auto model = loadAt(folder, Precision::Exact);
    const std::vector<int32_t> tokens = prompt(600, model->config().vocabSize);
    const Reference reference = runReference(folder, tokens, 0);
    ASSERT_FALSE(reference.logits.empty());

    KVCache fresh = model->makeCache();
    std::vector<float> freshLogits(size_t(model->config().vocabSize));
    model->forward(tokens, fresh, freshLogits);
    EXPECT_LT(relativeError(freshLogits, reference.logits.back()), 1e-4);

    // The last token decoded alone attends to 599 cached positions, in several blocks.
    KVCache stepped = model->makeCache();
    std::vector<float> steppedLogits(freshLogits.size());
    model->forward(std::span(tokens).first(tokens.size() - 1), stepped, steppedLogits);
    model->forward(std::span(tokens).last(1), stepped, steppedLogits);
    EXPECT_LT(relativeError(steppedLogits, reference.logits.back()), 1e-4);

    // Keep the first 300 tokens' keys and values, as a conversation that changed after them.
    KVCache reused = model->makeCache();
    std::vector<float> logits(freshLogits.size());
    model->forward(std::span(tokens).first(400), reused, logits);
    reused.truncate(300);
    model->forward(std::span(tokens).subspan(300), reused, logits);
    EXPECT_EQ(reused.tokens(), tokens);
    std::vector<double> freshWide(freshLogits.begin(), freshLogits.end());
    EXPECT_LT(relativeError(logits, freshWide), 1e-5);
}

// The same on the fast path, within the bf16 budget, and a bf16 cache truncated and regrown
// holds, bit for bit, what an untouched one fed the same steps does.
TEST(ModelReuseTest, OnTheFastPathReusedAndSteppedCachesStayWithinTheBudgetAndTruncationIsExact)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("model");
    tools::writeSyntheticModel(folder, spec(4, 64, DType::BF16, false));
    const auto model = loadAt(folder, Precision::Fast);
    const std::vector<int32_t> tokens = prompt(200, model->config().vocabSize);
    const Reference exact = runReference(folder, tokens, 0);
    const Budget budget = bf16Budget(exact, runReference(folder, tokens, 0, true));

    KVCache fresh = model->makeCache();
    std::vector<float> freshLogits(size_t(model->config().vocabSize)), logits(freshLogits.size());
    model->forward(tokens, fresh, freshLogits);
    EXPECT_LE(relativeError(freshLogits, exact.logits.back()), budget.logits);

    KVCache reused = model->makeCache();
    model->forward(std::span(tokens).first(150), reused, logits);
    reused.truncate(100);
    model->forward(std::span(tokens).subspan(100), reused, logits);
    EXPECT_EQ(reused.tokens(), tokens);
    const double freshError = relativeError(freshLogits, exact.logits.back());
    const double reusedError = relativeError(logits, wide(freshLogits));
    std::printf("[ reuse ] budget B %.3g, K %.3g; fast path: fresh logit error %.3g, reused against fresh %.3g\n",
                budget.logits, budget.kl, freshError, reusedError);
    EXPECT_LE(reusedError, budget.logits);

    // Steps of 100 and 50, cut back to 100, then the same decoded tokens as in the untouched
    // cache fed 100 and then those tokens.
    KVCache truncated = model->makeCache(), untouched = model->makeCache();
    std::vector<float> expected(logits.size());
    model->forward(std::span(tokens).first(100), truncated, logits);
    model->forward(std::span(tokens).subspan(100, 50), truncated, logits);
    truncated.truncate(100);
    model->forward(std::span(tokens).first(100), untouched, expected);
    for (size_t i = 100; i < 104; ++i) {
        model->forward(std::span(tokens).subspan(i, 1), truncated, logits);
        model->forward(std::span(tokens).subspan(i, 1), untouched, expected);
        EXPECT_EQ(logits, expected) << "token " << i;
    }
}

// A decoded token's rows and attention are split among however many threads there are, and
// attention may start on a group of heads while other rows are still being computed, as an
// expert's down rows may while other experts' gate and up rows are; its blocks of positions
// and their merge do not depend on the threads, so every thread count gives the logits of one
// thread, bit for bit, on either path, with a dense MLP, with experts and with Gemma's layers.
TEST(ModelReuseTest, DecodingGivesTheSameLogitsOnAnyNumberOfThreads)
{
    const QString dense = QDir(test::TemporaryHome::path()).filePath("model");
    SyntheticModelSpec wide = spec(4, 64, DType::BF16, false);
    wide.hiddenSize = 256;
    wide.intermediateSize = 512;
    wide.heads = 8;
    wide.kvHeads = 4;
    wide.headDim = 32;
    tools::writeSyntheticModel(dense, wide);
    const QString experts = QDir(test::TemporaryHome::path()).filePath("moe");
    test::writeFamilyModel(experts, "moe");
    // Gemma's layers, per-layer inputs and all, run in one region each; its soft-capped head in its own.
    const QString gemma = QDir(test::TemporaryHome::path()).filePath("gemma");
    test::writeFamilyModel(gemma, "gemma4");
    // GLM's latent attention and its experts with the shared one.
    const QString latent = QDir(test::TemporaryHome::path()).filePath("glm");
    test::writeFamilyModel(latent, "glm");
    for (const QString& folder : {dense, experts, gemma, latent}) {
        SCOPED_TRACE(folder.toStdString());
        const int vocabulary = loadAt(folder, Precision::Exact)->config().vocabSize;
        const std::vector<int32_t> tokens = prompt(300, vocabulary);
        for (Precision precision : {Precision::Exact, Precision::Fast}) {
            SCOPED_TRACE(precision == Precision::Fast ? "fast" : "exact");
            const auto prefill = loadAt(folder, precision);
            KVCache prefilled = prefill->makeCache();
            std::vector<float> promptLogits(static_cast<size_t>(vocabulary));
            prefill->forward(std::span(tokens).first(tokens.size() - 4), prefilled, promptLogits);
            std::vector<std::vector<float>> expected;
            for (int threads : {1, 2, 3, 8}) {
                ThreadPool pool(threads);
                const auto model = loadAt(folder, precision, pool);
                KVCache cache = prefilled;
                std::vector<float> logits(static_cast<size_t>(vocabulary));
                for (size_t i = tokens.size() - 4; i < tokens.size(); ++i) {
                    model->forward(std::span(tokens).subspan(i, 1), cache, logits);
                    const size_t step = i - (tokens.size() - 4);
                    if (threads == 1)
                        expected.push_back(logits);
                    else
                        EXPECT_EQ(logits, expected[step]) << threads << " threads, token " << i;
                }
            }
        }
    }
}

TEST(ModelReuseTest, ACancelledPassLeavesTheCacheAsItWas)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("model");
    tools::writeSyntheticModel(folder, spec(4, 64, DType::BF16, false));
    const auto model = loadAt(folder, Precision::Exact);
    KVCache cache = model->makeCache();
    std::vector<float> logits(size_t(model->config().vocabSize)), expected(logits.size());
    const std::vector<int32_t> tokens = prompt(8, model->config().vocabSize);
    model->forward(std::span(tokens).first(4), cache, logits);
    CancelSource source;
    source.cancel();
    EXPECT_THROW(model->forward(std::span(tokens).subspan(4), cache, logits, source.token()), CancelledError);
    EXPECT_EQ(cache.length(), 4);
    model->forward(std::span(tokens).subspan(4), cache, logits);
    KVCache fresh = model->makeCache();
    model->forward(tokens, fresh, expected);
    std::vector<double> wide(expected.begin(), expected.end());
    EXPECT_LT(relativeError(logits, wide), 1e-5);
}

// A sliding layer keeps a ring of its window and one prefill step (520 rows at a window of 8),
// which moves its newest rows to its front when a step would pass its end: a prompt of 530
// moves it in its second step, a batch to 940 fits beside, and decoding to 970 moves it again.
TEST(GemmaCacheTest, LongPrefillsAndDecodingThroughTheRingGiveTheReferenceLogits)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("model");
    test::writeFamilyModel(folder, "gemma4");
    const auto model = loadAt(folder, Precision::Exact);
    const std::vector<int32_t> tokens = prompt(970, model->config().vocabSize);
    // The logits from position 529 on.
    const int first = 529;
    const Reference reference = runReference(folder, tokens, 0, false, first);
    ASSERT_EQ(reference.logits.size(), tokens.size() - first);
    KVCache cache = model->makeCache();
    std::vector<float> logits(size_t(model->config().vocabSize));
    model->forward(std::span(tokens).first(530), cache, logits);
    EXPECT_LT(relativeError(logits, reference.logits[0]), 1e-4);
    const int moved = cache.firstHeld(0);
    EXPECT_GT(moved, 0);
    model->forward(std::span(tokens).subspan(530, 410), cache, logits);
    EXPECT_LT(relativeError(logits, reference.logits[939 - first]), 1e-4);
    EXPECT_EQ(cache.firstHeld(0), moved);
    for (size_t i = 940; i < tokens.size(); ++i) {
        model->forward(std::span(tokens).subspan(i, 1), cache, logits);
        EXPECT_LT(relativeError(logits, reference.logits[i - first]), 1e-4) << "position " << i;
    }
    EXPECT_GT(cache.firstHeld(0), moved);
}

// Truncated after a prompt of 100 and 430 decoded tokens, a cache keeps what its rings or
// their copies of the prompt's end still hold exactly, else less; fed from what it kept, and
// then other tokens, it gives the logits of a cache that never held the dropped tokens, bit
// for bit.
TEST(GemmaCacheTest, TruncationInTheRingInTheCopyOrBeforeBothIsBitEqualToAFreshPass)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("model");
    test::writeFamilyModel(folder, "gemma4");
    const auto model = loadAt(folder, Precision::Fast);
    const std::vector<int32_t> tokens = prompt(530, model->config().vocabSize);
    const int promptEnd = 100, ringCut = 525;
    const std::vector<int32_t> other = {5, 17, 200, 3};
    std::vector<float> logits(size_t(model->config().vocabSize));
    // The prompt, then the other tokens one at a time; on the way, the cache as it was at the
    // ring's cut, which never held what follows.
    KVCache decoded = model->makeCache(), atRingCut = decoded;
    model->forward(std::span(tokens).first(promptEnd), decoded, logits);
    for (int i = promptEnd; i < int(tokens.size()); ++i) {
        if (i == ringCut)
            atRingCut = decoded;
        model->forward(std::span(tokens).subspan(size_t(i), 1), decoded, logits);
    }
    ASSERT_GT(decoded.firstHeld(0), promptEnd);

    struct Cut {
        const char* where;
        int length;
        int kept;
    };
    // The ring holds [448, 530); the copy [28, 100).
    const Cut cuts[] = {
        {"in the ring", ringCut, ringCut},
        {"in the copy", 95, 95},
        {"at the copy's first row", 36, 36},
        {"past the copy: its end, the rest fed again", 110, 100},
        {"before both: fed from the start", 35, 0},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.where);
        KVCache cache = decoded, fresh = cut.length == ringCut ? atRingCut : model->makeCache();
        ASSERT_EQ(cache.truncate(cut.length), cut.kept);
        EXPECT_EQ(cache.length(), cut.kept);
        if (cut.kept > 0 && cut.kept <= promptEnd) {
            model->forward(std::span(tokens).first(promptEnd), fresh, logits);
            fresh.truncate(cut.kept);
        }
        // The logits after each of the other tokens, of the truncated cache and the fresh one.
        std::vector<std::vector<float>> after[2];
        for (int which = 0; which < 2; ++which) {
            KVCache& c = which == 0 ? cache : fresh;
            if (cut.kept < cut.length)
                model->forward(std::span(tokens).subspan(size_t(cut.kept), size_t(cut.length - cut.kept)), c, logits);
            for (size_t i = 0; i < other.size(); ++i) {
                model->forward(std::span(other).subspan(i, 1), c, logits);
                after[which].push_back(logits);
            }
        }
        EXPECT_EQ(after[0], after[1]);
        EXPECT_EQ(cache.tokens(), fresh.tokens());
    }
}

TEST(ModelLoadTest, UnsupportedOrBrokenFoldersFailWithAClearError)
{
    const std::vector<BadFolder> cases = {
        {"another family", "\"model_type\": \"qwen3\"", "\"model_type\": \"deepseek_v3\"",
         "The model architecture deepseek_v3 is not supported yet", true},
        {"experts the weights lack", "\"model_type\": \"qwen3\"",
         "\"model_type\": \"qwen3_moe\", \"num_experts\": 8, \"num_experts_per_tok\": 2, \"moe_intermediate_size\": 32",
         "model.layers.0.mlp.gate.weight", false},
        {"more experts chosen than there are", "\"model_type\": \"qwen3\"",
         "\"model_type\": \"qwen3_moe\", \"num_experts\": 2, \"num_experts_per_tok\": 3, \"moe_intermediate_size\": 32",
         "invalid num_experts_per_tok", false},
        {"a module at 3 bits", "\"bits\": 4}", "\"bits\": 4, \"model.layers.0.mlp.gate\": {\"group_size\": 64, \"bits\": 3}}",
         "3-bit weights are not supported yet", true},
        {"named only by the list, and known", "\"model_type\": \"qwen3\",", "", nullptr, false},
        {"named only by the list", "\"Qwen3ForCausalLM\"],\n  \"model_type\": \"qwen3\",", "\"Phi3ForCausalLM\"],",
         "The model architecture Phi3ForCausalLM is not supported yet", true},
        {"3-bit", "\"bits\": 4}", "\"bits\": 3}", "3-bit weights are not supported yet", true},
        {"another quantisation mode", "\"bits\": 4}", "\"bits\": 4, \"mode\": \"nvfp4\"}", "nvfp4 mode", true},
        {"mxfp4 in groups of 64", "\"bits\": 4}", "\"bits\": 4, \"mode\": \"mxfp4\"}", "mxfp4 is 4 bits in groups of 32",
         false},
        {"a module declared mxfp4 over affine tensors", "\"bits\": 4}",
         "\"bits\": 4, \"model.layers.1.mlp.up_proj\": {\"group_size\": 32, \"bits\": 4, \"mode\": \"mxfp4\"}}",
         "model.layers.1.mlp.up_proj.weight is quantised as affine, but config.json declares mxfp4", false},
        {"rope scaling", "\"rope_scaling\": null", "\"rope_scaling\": {\"rope_type\": \"longrope\", \"factor\": 4}", "longrope",
         true},
        {"wrapper without vision_config", "\"model_type\": \"qwen3\"",
         "\"model_type\": \"mistral3\", \"text_config\": {\"model_type\": \"qwen3\"}", "has no vision_config", false},
        {"config disagrees with the weights", "\"hidden_size\": 64", "\"hidden_size\": 128", "model.embed_tokens.weight",
         false},
        {"missing size", "\"hidden_size\": 64,", "", "lacks hidden_size", false},
        {"not JSON", "{", "[", "not valid JSON", false},
    };
    expectLoadOutcomes(cases, [](const QString& folder) { tools::writeSyntheticModel(folder, spec(4, 64, DType::BF16, true)); });
    EXPECT_THROW(loadAt(QDir(test::TemporaryHome::path()).filePath("nothing"), Precision::Exact), RuntimeError);
}

TEST(ModelLoadTest, GemmaFoldersWithoutWhatTheirLayersNeedFailWithAClearError)
{
    const std::vector<BadFolder> cases = {
        {"no layer of the shared layers' type before them", "\"num_kv_shared_layers\": 2", "\"num_kv_shared_layers\": 5",
         "no earlier layer has its attention type", false},
        {"rotary of one layer type only", "\"sliding_attention\": {", "\"other\": {", "rope_parameters for both layer types",
         false},
        {"another activation", "\"gelu_pytorch_tanh\"", "\"relu\"", "The activation relu is not supported yet", true},
    };
    expectLoadOutcomes(cases, [](const QString& folder) { test::writeFamilyModel(folder, "gemma4"); });
}

// Sliding layers' rings count at load whatever the context; a context that the full layers'
// rows would take past the memory left fails, naming its length and both sizes.
TEST(ModelLoadTest, RingsCountAtLoadAndAContextPastTheMemoryLeftFailsNamingBothSizes)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("model");
    test::writeFamilyModel(folder, "gemma4");
    const auto model = loadAt(folder, Precision::Fast);
    // Three sliding layers with keys of their own, two bf16 heads of 16, keep 8 + 512 rows
    // and a copy of 8 + 64 each; a token adds a row to the two heads of 32 of the one full layer.
    const uint64_t rings = model->cacheBytes(0);
    EXPECT_EQ(rings, uint64_t(3 * 2 * 2 * 16 * 2 * (8 + 512 + 8 + 64)));
    EXPECT_EQ(model->cacheBytes(1) - rings, uint64_t(2 * 2 * 32 * 2));
    const uint64_t weights = model->weightBytes();
    try {
        DecoderModel::load(folder, ThreadPool::shared(), DecoderModel::kMemoryReserve + weights + rings - 1);
        ADD_FAILURE() << "loaded";
    } catch (const RuntimeError& e) {
        EXPECT_THAT(e.what(), testing::MatchesRegex(".*weights and its sliding layers' key-value rows take [0-9.]+ KiB, "
                                                    "more than the [0-9.]+ KiB .*"))
            << e.what();
    }
    const auto tight = DecoderModel::load(folder, ThreadPool::shared(),
                                          DecoderModel::kMemoryReserve + weights + model->cacheBytes(1000), Precision::Fast);
    EXPECT_NO_THROW(tight->checkContext(1000));
    try {
        tight->checkContext(1001);
        ADD_FAILURE() << "fits";
    } catch (const RuntimeError& e) {
        EXPECT_THAT(e.what(), testing::MatchesRegex("A context of 1001 tokens needs [0-9.]+ KiB of key-value cache, more "
                                                    "than the [0-9.]+ KiB .*"))
            << e.what();
    }
}

TEST(ModelLoadTest, WeightsOverTheMemoryLimitFailNamingBothSizes)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("model");
    tools::writeSyntheticModel(folder, spec(0, 64, DType::F32, false));
    // 64 KiB left beside the reserve; the dense weights take some hundreds.
    const uint64_t limit = DecoderModel::kMemoryReserve + 64 * 1024;
    try {
        DecoderModel::load(folder, ThreadPool::shared(), limit);
        ADD_FAILURE() << "loaded";
    } catch (const RuntimeError& e) {
        EXPECT_THAT(e.what(), testing::MatchesRegex(".*take [0-9]+\\.[0-9] KiB, more than the 64\\.0 KiB .*")) << e.what();
    }
    EXPECT_NO_THROW(DecoderModel::load(folder, ThreadPool::shared(), DecoderModel::kMemoryReserve + (uint64_t(1) << 30)));
}

} // namespace
} // namespace vorlex::runtime
