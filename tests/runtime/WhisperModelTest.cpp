/*
 * Runs WhisperModel from folder to logits on a small synthetic checkpoint and compares it with
 * NaiveWhisper, a double-precision forward pass that reads the same weights file. The model
 * decodes token by token through a cache while the reference takes the whole token list at once,
 * so agreement also shows that the cache carries the right history. The second test spoils the
 * folder or one entry of its config and expects a RuntimeError that names the cause.
 */
#include "runtime/RuntimeError.h"
#include "runtime/SafeTensors.h"
#include "runtime/ThreadPool.h"
#include "runtime/whisper/LogMel.h"
#include "runtime/whisper/WhisperModel.h"
#include "support/TestEnvironment.h"
#include "synthetic-model/SyntheticWhisper.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace vorlex;
using namespace vorlex::runtime;
using tools::TinyWhisperTokens;

namespace {

using Matrix = std::vector<double>; // row-major

// The tiny checkpoint's forward pass in double precision, in plain loops over the tensors as
// the file holds them.
class NaiveWhisper {
public:
    // The sizes come from the spec and the numbers from the file, so the folder must have been
    // written with this same spec.
    explicit NaiveWhisper(const QString& folder, const tools::SyntheticWhisperSpec& spec)
        : m_file(SafeTensorsFile::open(QDir(folder).filePath(QStringLiteral("model.safetensors")))), m_spec(spec)
    {
    }

    // The mel comes in bins by frames and is turned to frames by bins, the order conv reads and
    // the one in which a row is a time step.
    Matrix encode(const std::vector<float>& mel) const
    {
        const int bins = m_spec.melBins, frames = LogMel::kFrames, d = m_spec.width;
        Matrix input(size_t(frames) * bins);
        for (int b = 0; b < bins; ++b)
            for (int t = 0; t < frames; ++t)
                input[size_t(t * bins + b)] = mel[size_t(b * frames + t)];
        Matrix x = gelu(conv(input, frames, bins, "model.encoder.conv1", 1));
        // The stride of 2 halves the number of frames, and the positions are added afterwards, one
        // row per remaining frame.
        x = gelu(conv(x, frames, d, "model.encoder.conv2", 2));
        const Matrix positions = tensor("model.encoder.embed_positions.weight");
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += positions[i];
        for (int l = 0; l < m_spec.encoderLayers; ++l) {
            const std::string p = "model.encoder.layers." + std::to_string(l) + ".";
            // The norm comes before the attention and the result is added to the x that was not
            // normed. The same h gives queries, keys and values.
            const Matrix h = norm(x, p + "self_attn_layer_norm");
            add(x, attention(h, h, p + "self_attn", false));
            add(x, mlp(norm(x, p + "final_layer_norm"), p));
        }
        return norm(x, "model.encoder.layer_norm");
    }

    // The logits after every token, each position seeing only those before it.
    Matrix decode(const std::vector<int32_t>& tokens, const Matrix& encoded) const
    {
        // Starts at position 0 with the full list on every call, so nothing is carried from one
        // call to the next.
        const int d = m_spec.width;
        const Matrix embedding = tensor("model.decoder.embed_tokens.weight");
        const Matrix positions = tensor("model.decoder.embed_positions.weight");
        Matrix x(tokens.size() * size_t(d));
        for (size_t t = 0; t < tokens.size(); ++t)
            for (int i = 0; i < d; ++i)
                x[t * size_t(d) + size_t(i)] = embedding[size_t(tokens[t]) * size_t(d) + size_t(i)] + positions[t * size_t(d) + size_t(i)];
        for (int l = 0; l < m_spec.decoderLayers; ++l) {
            const std::string p = "model.decoder.layers." + std::to_string(l) + ".";
            // Three additions to x in fixed order: attention over earlier tokens, attention over
            // the encoder's states, then the MLP. Each norm reads x with the previous addition
            // already in it.
            const Matrix h = norm(x, p + "self_attn_layer_norm");
            add(x, attention(h, h, p + "self_attn", true));
            add(x, attention(norm(x, p + "encoder_attn_layer_norm"), encoded, p + "encoder_attn", false));
            add(x, mlp(norm(x, p + "final_layer_norm"), p));
        }
        // The token embedding doubles as the output projection, without a bias: a logit is the dot
        // product of the state with that token's embedding.
        return linear(norm(x, "model.decoder.layer_norm"), embedding, nullptr, TinyWhisperTokens::size);
    }

private:
    // Reads the tensor anew on each call and widens its elements by their stored type, so the same
    // loops serve F32 and F16 files. A missing name throws instead of leaving a null view to be
    // read.
    Matrix tensor(const std::string& name) const
    {
        const TensorView* t = m_file->find(name);
        if (!t)
            throw std::runtime_error("no tensor " + name);
        Matrix values(size_t(t->elementCount()));
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = loadFloat(t->data, i, t->type);
        return values;
    }

    // x [rows][cols] · wᵀ + b, w [outs][cols].
    static Matrix linear(const Matrix& x, const Matrix& w, const Matrix* b, int outs)
    {
        // The width follows from the sizes: a weight of 64 * 64 elements with 64 outputs means 64
        // columns, and x is then split into rows of 64.
        const size_t cols = w.size() / size_t(outs), rows = x.size() / cols;
        Matrix y(rows * size_t(outs));
        for (size_t r = 0; r < rows; ++r)
            for (size_t o = 0; o < size_t(outs); ++o) {
                double sum = b ? (*b)[o] : 0.0;
                for (size_t c = 0; c < cols; ++c)
                    sum += x[r * cols + c] * w[o * cols + c];
                y[r * size_t(outs) + o] = sum;
            }
        return y;
    }

    // Looks the bias up only where the layer is said to have one. The pointer handed on refers to
    // the local b, which lives until the product is done.
    Matrix linear(const Matrix& x, const std::string& prefix, int outs, bool bias) const
    {
        const Matrix b = bias ? tensor(prefix + ".bias") : Matrix();
        return linear(x, tensor(prefix + ".weight"), bias ? &b : nullptr, outs);
    }

    Matrix conv(const Matrix& input, int length, int channels, const std::string& prefix, int stride) const
    {
        // With taps at -1, 0 and +1 around t * stride, 41 frames give 41 outputs at stride 1 and
        // 40 / 2 + 1 = 21 at stride 2.
        const int d = m_spec.width, outLength = (length - 1) / stride + 1;
        const Matrix w = tensor(prefix + ".weight"), b = tensor(prefix + ".bias");
        Matrix y(size_t(outLength) * size_t(d));
        for (int t = 0; t < outLength; ++t)
            for (int o = 0; o < d; ++o) {
                double sum = b[size_t(o)];
                for (int k = 0; k < 3; ++k) {
                    // Taps that fall before the first or after the last frame add nothing, which
                    // amounts to zero padding.
                    const int at = t * stride + k - 1;
                    if (at < 0 || at >= length)
                        continue;
                    for (int c = 0; c < channels; ++c)
                        sum += w[size_t((o * channels + c) * 3 + k)] * input[size_t(at * channels + c)];
                }
                y[size_t(t * d + o)] = sum;
            }
        return y;
    }

    // Takes its argument by value, so the caller's matrix stays as it was.
    static Matrix gelu(Matrix x)
    {
        for (double& v : x)
            v = 0.5 * v * (1 + std::erf(v / std::sqrt(2.0)));
        return x;
    }

    static void add(Matrix& x, const Matrix& y)
    {
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += y[i];
    }

    // Each row of model width is normalised by itself, with the variance over d and the 1e-5 under
    // the root.
    Matrix norm(const Matrix& x, const std::string& prefix) const
    {
        const size_t d = size_t(m_spec.width);
        const Matrix w = tensor(prefix + ".weight"), b = tensor(prefix + ".bias");
        Matrix y(x.size());
        for (size_t r = 0; r < x.size() / d; ++r) {
            double mean = 0, variance = 0;
            for (size_t i = 0; i < d; ++i)
                mean += x[r * d + i] / double(d);
            for (size_t i = 0; i < d; ++i)
                variance += (x[r * d + i] - mean) * (x[r * d + i] - mean) / double(d);
            for (size_t i = 0; i < d; ++i)
                y[r * d + i] = (x[r * d + i] - mean) / std::sqrt(variance + 1e-5) * w[i] + b[i];
        }
        return y;
    }

    // Queries come from x, keys and values from source: the same matrix in self-attention, the
    // encoder's states in cross-attention. The key projection is read without a bias, the other
    // three with one.
    Matrix attention(const Matrix& x, const Matrix& source, const std::string& prefix, bool causal) const
    {
        const int d = m_spec.width, heads = m_spec.heads, hd = d / heads;
        const Matrix q = linear(x, prefix + ".q_proj", d, true), k = linear(source, prefix + ".k_proj", d, false),
                     v = linear(source, prefix + ".v_proj", d, true);
        const size_t queries = x.size() / size_t(d), keys = source.size() / size_t(d);
        Matrix out(queries * size_t(d), 0.0);
        for (size_t i = 0; i < queries; ++i)
            for (int h = 0; h < heads; ++h) {
                // A causal query sees itself and those before it, so token 0 attends to one key
                // and token 3 to four. This bound takes the place of a mask.
                const size_t visible = causal ? i + 1 : keys;
                std::vector<double> s(visible);
                // The highest score is subtracted before the exponential, which cannot overflow
                // then and gives the same softmax.
                double top = -1e300, sum = 0;
                for (size_t j = 0; j < visible; ++j) {
                    double dot = 0;
                    for (int c = 0; c < hd; ++c)
                        dot += q[i * size_t(d) + size_t(h * hd + c)] * k[j * size_t(d) + size_t(h * hd + c)];
                    s[j] = dot / std::sqrt(double(hd));
                    top = std::max(top, s[j]);
                }
                for (double& e : s)
                    sum += (e = std::exp(e - top));
                for (size_t j = 0; j < visible; ++j)
                    for (int c = 0; c < hd; ++c)
                        out[i * size_t(d) + size_t(h * hd + c)] += s[j] / sum * v[j * size_t(d) + size_t(h * hd + c)];
            }
        // The heads' results lie side by side in a row of width d until this projection mixes
        // them.
        return linear(out, prefix + ".out_proj", d, true);
    }

    // The prefix p already ends in a dot, so "fc1" completes the tensor's name.
    Matrix mlp(const Matrix& x, const std::string& p) const
    {
        return linear(gelu(linear(x, p + "fc1", m_spec.ffn, true)), p + "fc2", m_spec.width, true);
    }

    std::unique_ptr<SafeTensorsFile> m_file;
    tools::SyntheticWhisperSpec m_spec;
};

// The fixed seed gives both checkpoints the same input. The values lie in the order encode
// expects, bins by frames.
std::vector<float> randomMel(int bins)
{
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.5f);
    std::vector<float> mel(size_t(bins) * LogMel::kFrames);
    for (float& v : mel)
        v = uniform(generator);
    return mel;
}

} // namespace

TEST(WhisperModel, MatchesANaiveForwardPassTokenByToken)
{
    // Float weights, and half-precision ones as the hub's checkpoints hold them.
    for (DType dtype : {DType::F32, DType::F16}) {
        SCOPED_TRACE(std::string(dtypeName(dtype)));
        // A folder for each type, so the second checkpoint does not overwrite the first.
        const QString folder = test::TemporaryHome::path() + QStringLiteral("/tiny-") + QString::number(int(dtype));
        tools::SyntheticWhisperSpec spec;
        spec.dtype = dtype;
        tools::writeSyntheticWhisper(folder, spec);
        ThreadPool pool(3);
        const auto model = WhisperModel::load(folder, pool);
        // Compares what load read from the config with the numbers the synthetic model is known to
        // have, before any arithmetic depends on them.
        EXPECT_EQ(model->config().width, 64);
        EXPECT_EQ(model->config().melBins, 80);
        EXPECT_EQ(model->config().beginSuppressTokens, (std::vector<int32_t>{32, TinyWhisperTokens::endOfText}));

        const std::vector<float> mel = randomMel(spec.melBins);
        const NaiveWhisper naive(folder, spec);
        const Matrix expectedStates = naive.encode(mel);
        const std::vector<float> states = model->encode(mel);
        ASSERT_EQ(states.size(), expectedStates.size());
        // The tolerance is absolute and wide enough for float sums over several layers set against
        // double ones.
        for (size_t i = 0; i < states.size(); ++i)
            ASSERT_NEAR(states[i], expectedStates[i], 1e-3) << "encoder state " << i;

        using T = TinyWhisperTokens;
        // The first three tokens are the prompt. 'H' and 'i' stand for themselves, as character
        // codes serve as token ids here.
        const std::vector<int32_t> tokens = {T::startOfTranscript, T::firstLanguage, T::transcribe, T::firstTimestamp,
                                             'H', 'i', T::firstTimestamp + 40, T::endOfText};
        // One row of logits per token, so step s begins at s * T::size. The reference decodes from
        // its own encoder states and the model from its own, so encoder rounding counts in the
        // comparison too.
        const Matrix expected = naive.decode(tokens, expectedStates);
        WhisperModel::Cache cache = model->startDecoding(states);
        std::vector<float> logits = std::vector<float>(size_t(T::size));
        // The assertion leaves the lambda only: a failing step reports its first bad logit and the
        // later steps still run.
        const auto expectStep = [&](size_t step) {
            for (size_t v = 0; v < logits.size(); ++v)
                ASSERT_NEAR(logits[v], expected[step * logits.size() + v], 1e-3) << "token " << step << ", logit " << v;
        };
        // Each token goes in once and in order; the model knows the earlier ones through the cache
        // alone.
        for (size_t step = 0; step < tokens.size(); ++step) {
            model->decode(tokens[step], cache, logits);
            expectStep(step);
        }
        // A retry from the prompt: the cache forgets the tokens after it and recomputes them.
        cache.truncate(3);
        // Starts at 3 to match the truncation: positions 0 to 2 stay cached, and the repeated
        // steps must give the same logits as before. Entries left over from the first run would
        // spoil them.
        for (size_t step = 3; step < tokens.size(); ++step) {
            model->decode(tokens[step], cache, logits);
            expectStep(step);
        }
    }
}

TEST(WhisperModel, RefusesFoldersWithoutSafetensorsOrWithWrongShapes)
{
    const QString folder = test::TemporaryHome::path() + QStringLiteral("/refused");
    tools::SyntheticWhisperSpec spec;
    spec.tokenizer = false;
    tools::writeSyntheticWhisper(folder, spec);
    ThreadPool pool(1);
    const QDir dir(folder);

    // Pickled weights run code as they load: beside a config they are never read.
    QFile::rename(dir.filePath(QStringLiteral("model.safetensors")), dir.filePath(QStringLiteral("pytorch_model.bin")));
    EXPECT_THROW(WhisperModel::load(folder, pool), RuntimeError);

    // The weights get their name back, so the cases below fail on the config and not on a missing
    // file.
    QFile::rename(dir.filePath(QStringLiteral("pytorch_model.bin")), dir.filePath(QStringLiteral("model.safetensors")));
    QFile config(dir.filePath(QStringLiteral("config.json")));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    // Kept in memory as the starting point of every case, so one case's change does not carry into
    // the next.
    const QByteArray text = config.readAll();
    config.close();
    // replace changes its object in place, hence the copy of text. The file closes as the lambda
    // ends, so load finds the new content on disk. If from did not occur in the text, the config
    // would stay valid, load would succeed and the case would be reported as failed.
    const auto withConfig = [&](const QByteArray& from, const QByteArray& to) {
        QFile file(dir.filePath(QStringLiteral("config.json")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(text).replace(from, to));
    };
    struct Case {
        QByteArray from, to;
        const char* message;
    };
    // Each change contradicts the weights or the supported range: a width of 32 against tensors
    // written for 64, a number of mel bins that is refused, a third layer whose tensors, index 2,
    // are not in the file, and another model type.
    for (const Case& c : {Case{"\"d_model\": 64", "\"d_model\": 32", "expected [32"},
                          Case{"\"num_mel_bins\": 80", "\"num_mel_bins\": 100", "not 80 or 128"},
                          Case{"\"encoder_layers\": 2", "\"encoder_layers\": 3", "model.encoder.layers.2"},
                          Case{"\"model_type\": \"whisper\"", "\"model_type\": \"qwen3\"", "not describe a Whisper"}}) {
        withConfig(c.from, c.to);
        // Reaching the line after load means nothing was thrown, which counts as a failure. Only
        // RuntimeError is caught, so an exception of another type fails the test as well.
        try {
            WhisperModel::load(folder, pool);
            ADD_FAILURE() << c.message;
        } catch (const RuntimeError& e) {
            // Looks for a fragment, so the rest of the message may be reworded without breaking
            // the test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}
