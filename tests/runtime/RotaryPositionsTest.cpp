// The rotary tables of each scaling and the query scale against their closed forms in float64
// (qwen3_reference.py --rope), at positions on both sides of the trained context.
#include "runtime/RotaryPositions.h"

#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <cmath>

namespace vorlex::runtime {
namespace {

struct RotaryCase {
    const char* name;
    RotaryScaling scaling;
    double theta;
    const char* rope; // the same parameters as config.json writes them
    std::vector<int> positions;
};

// These numbers repeat the JSON of the llama3 case. The fields not set here, the attention factor
// and query scale beta among them, keep RotaryScaling's defaults.
RotaryScaling llama3()
{
    RotaryScaling s;
    s.kind = RotaryScaling::Kind::Llama3;
    s.factor = 8;
    s.lowFrequencyFactor = 1;
    s.highFrequencyFactor = 4;
    s.originalPositions = 8192;
    return s;
}

// The arguments are what the YaRN tests may vary; the window, factor and betas are fixed and must
// agree with the JSON of both YaRN cases.
RotaryScaling yarn(bool truncate, double attentionFactor, double beta)
{
    RotaryScaling s;
    s.kind = RotaryScaling::Kind::Yarn;
    s.factor = 16;
    s.originalPositions = 16384;
    s.betaFast = 32;
    s.betaSlow = 1;
    s.truncate = truncate;
    s.attentionFactor = attentionFactor;
    s.queryScaleBeta = beta;
    return s;
}

TEST(RotaryPositionsTest, TablesMatchTheClosedFormsInFloat64)
{
    // About 1.2773 for factor 16. The JSON gives no attention factor, so the script has to derive
    // the same number by itself for the tables to agree.
    const double yarnFactor = 0.1 * std::log(16.0) + 1.0;
    // The middle positions are the last one inside the trained window and the first one past it,
    // such as 8191 and 8192. The rounded YaRN case leaves "truncate" out of its JSON, so it also
    // relies on the script taking a missing value as true.
    const std::vector<RotaryCase> cases = {
        {"llama3", llama3(), 500000.0,
         R"({"rope_type": "llama3", "factor": 8, "low_freq_factor": 1, "high_freq_factor": 4,
             "original_max_position_embeddings": 8192, "rope_theta": 500000})",
         {0, 8191, 8192, 30000}},
        {"yarn, rounded", yarn(true, yarnFactor, 0.1), 1000000.0,
         R"({"rope_type": "yarn", "factor": 16, "original_max_position_embeddings": 16384, "beta_fast": 32,
             "beta_slow": 1, "rope_theta": 1000000, "llama_4_scaling_beta": 0.1})",
         {0, 16383, 16384, 100000}},
        {"yarn, not rounded", yarn(false, yarnFactor, 0.1), 1000000.0,
         R"({"rope_type": "yarn", "factor": 16, "original_max_position_embeddings": 16384, "beta_fast": 32,
             "beta_slow": 1, "rope_theta": 1000000, "truncate": false, "llama_4_scaling_beta": 0.1})",
         {0, 16383, 16384, 100000}},
    };
    constexpr int kHeadDim = 128;
    for (const RotaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RotaryPositions rotary(c.scaling, c.theta, kHeadDim);
        QStringList positions;
        for (int p : c.positions)
            positions << QString::number(p);
        // The arguments go to the interpreter without a shell, so the quotes and line breaks in
        // the JSON arrive intact. One run answers all positions of a case, in the order given.
        QProcess process;
        process.start(QStringLiteral(VORLEX_PYTHON), {QStringLiteral(VORLEX_REFERENCE_SCRIPT), QStringLiteral("--rope"),
                                                      QString::fromUtf8(c.rope), QString::number(kHeadDim),
                                                      positions.join(',')});
        // A child process, not a timer: this only bounds a hung interpreter.
        ASSERT_TRUE(process.waitForFinished(60000) && process.exitCode() == 0)
            << process.readAllStandardError().toStdString();
        // Output that is not JSON becomes an empty object here; its cosine row then has size 0,
        // and the size check below ends the test before any comparison.
        const QJsonObject expected = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        for (size_t i = 0; i < c.positions.size(); ++i) {
            SCOPED_TRACE("position " + std::to_string(c.positions[i]));
            // A head of 128 has 64 pairs, and angles() fills one cosine and one sine for each.
            std::vector<float> cosines(kHeadDim / 2), sines(kHeadDim / 2);
            rotary.angles(c.positions[i], cosines.data(), sines.data());
            const QJsonArray cos = expected["cos"].toArray()[qsizetype(i)].toArray();
            const QJsonArray sin = expected["sin"].toArray()[qsizetype(i)].toArray();
            ASSERT_EQ(cos.size(), kHeadDim / 2);
            // The largest deviation over both tables is kept, so a bad position reports one
            // failure instead of up to 128.
            double error = 0;
            for (int j = 0; j < kHeadDim / 2; ++j)
                error = std::max({error, std::fabs(cosines[size_t(j)] - cos[j].toDouble()),
                                  std::fabs(sines[size_t(j)] - sin[j].toDouble())});
            EXPECT_LT(error, 2e-6);
            // The bound is far below float precision, so a scale other than 1 has to be computed
            // in double to pass.
            EXPECT_NEAR(rotary.queryScale(c.positions[i]), expected["query_scale"].toArray()[qsizetype(i)].toDouble(), 1e-12);
        }
    }
}

// YaRN's factor on cos and sin as config.json gives it: its own, the ratio of the two
// mscales, else 0.1·ln(factor) + 1; and the theta inside "rope_parameters" wins.
TEST(RotaryPositionsTest, TheAttentionFactorAndThetaComeFromTheConfig)
{
    struct Case {
        const char* what;
        const char* extra; // members of rope_parameters besides the type, factor and window
        double attentionFactor;
        double theta;
    };
    // With factor 4, an mscale of 1 gives about 1.1386. The pair 1.2 and 0.8 gives 1.16636 /
    // 1.11090, about 1.0499, while equal mscales cancel to exactly 1, which tells that case apart
    // from the one with neither.
    const auto scale = [](double m) { return 0.1 * m * std::log(4.0) + 1.0; };
    const std::vector<Case> cases = {
        {"neither", "", scale(1.0), 5000.0},
        {"both mscales", R"(, "mscale": 1.2, "mscale_all_dim": 0.8)", scale(1.2) / scale(0.8), 5000.0},
        {"equal mscales", R"(, "mscale": 1, "mscale_all_dim": 1)", 1.0, 5000.0},
        {"its own", R"(, "attention_factor": 1.5, "rope_theta": 1e6)", 1.5, 1e6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's name is also its folder, so names must stay distinct and valid as paths.
        const QString folder = QDir(test::TemporaryHome::path()).filePath(QString::fromLatin1(c.what));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile config(folder + QStringLiteral("/config.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The extra text is spliced in after the last member of rope_parameters, which is why a
        // non-empty one starts with a comma; the closing braces end that object and the root. The
        // outer theta of 5000 stays in every case, so the last one shows the inner 1e6 taking
        // precedence.
        config.write(QByteArray(R"({"model_type": "ministral3", "vocab_size": 256, "hidden_size": 64, "intermediate_size": 128,
            "num_hidden_layers": 2, "num_attention_heads": 4, "num_key_value_heads": 2, "max_position_embeddings": 64,
            "rope_theta": 5000, "rope_parameters": {"rope_type": "yarn", "factor": 4, "original_max_position_embeddings": 16)")
                     + c.extra + "}}");
        // Closing flushes the text to disk before the config is loaded from it.
        config.close();
        const ModelConfig loaded = ModelConfig::load(folder);
        EXPECT_EQ(loaded.rotary.kind, RotaryScaling::Kind::Yarn);
        EXPECT_NEAR(loaded.rotary.attentionFactor, c.attentionFactor, 1e-12);
        EXPECT_EQ(loaded.ropeTheta, c.theta);
        EXPECT_EQ(loaded.rotary.originalPositions, 16);
    }
}

} // namespace
} // namespace vorlex::runtime

// Gemma 4's full-attention layers: of a head of 32, pairs 0–3 turn at the frequency they have
// in the whole head, and pairs 4–15 stand still.
namespace vorlex::runtime {
TEST(RotaryPositionsTest, ProportionalRotaryTurnsOnlyTheFirstFractionOfThePairs)
{
    RotaryScaling scaling;
    scaling.kind = RotaryScaling::Kind::Proportional;
    // A quarter of the 16 pairs is 4, the limit used in the loop below.
    scaling.rotatedFraction = 0.25;
    const double theta = 1e6;
    const RotaryPositions rotary(scaling, theta, 32);
    for (int position : {0, 1, 4095}) {
        float cosines[16], sines[16];
        rotary.angles(position, cosines, sines);
        for (int i = 0; i < 16; ++i) {
            // The exponent divides by the whole head of 32, not by the 8 rotated dimensions: pair
            // 1 turns by about 0.422 per position, where dividing by 8 would give 0.032. A still
            // pair has angle 0, so its cosine is 1 and its sine 0 at every position.
            const double angle = i < 4 ? position * std::pow(theta, -2.0 * i / 32.0) : 0.0;
            EXPECT_NEAR(cosines[i], std::cos(angle), 1e-6) << "position " << position << ", pair " << i;
            EXPECT_NEAR(sines[i], std::sin(angle), 1e-6) << "position " << position << ", pair " << i;
        }
    }
}
} // namespace vorlex::runtime
