/*
 * Runs a Whisper checkpoint on a thread pool. Weights are read once by load and then only read by
 * the other methods. encode turns one window's spectrogram into encoder states, startDecoding
 * turns those into a cache of cross-attention keys and values, and decode is then called once per
 * token with that cache, writing logits over the vocabulary. The encoder's working buffers belong
 * to the model and are held under a lock for a whole window, while the decoder's state from token
 * to token lives in the caller's cache. The last two methods estimate the cost of a token and of a
 * window.
 */
#include "runtime/whisper/WhisperModel.h"

#include "runtime/Blas.h"
#include "runtime/Kernels.h"
#include "runtime/LayerWeights.h"
#include "runtime/Multiplier.h"
#include "runtime/RuntimeError.h"
#include "runtime/whisper/LogMel.h"
#include "runtime/whisper/WhisperKernels.h"

#include <algorithm>

namespace vorlex::runtime {
namespace {

// A convolution's weight [out][in][3] as the matrix [out][in·3] that its unfolded input meets.
WeightMatrix convolutionWeight(const WeightStore& store, const std::string& name, int out, int in)
{
    // Element (o, c, k) lies at o·(in·3) + c·3 + k in both shapes, so relabelling the tensor is
    // enough and nothing is reordered. With 80 input channels a row has 240 columns.
    const TensorView& t = store.require(name);
    if (!isFloatType(t.type) || t.shape != std::vector<int64_t>{out, in, 3})
        badShape(name, "has the shape " + shapeText(t) + ", expected [" + std::to_string(out) + ", "
                           + std::to_string(in) + ", 3]");
    WeightMatrix w;
    w.rows = out;
    w.cols = in * 3;
    w.type = t.type;
    w.data = t.data;
    return w;
}

} // namespace

// The model keeps a pointer to the pool, which must therefore outlive it. Shapes come from the
// folder's configuration, and tensors are requested with the sizes it implies.
std::unique_ptr<WhisperModel> WhisperModel::load(const QString& folder, ThreadPool& pool)
{
    blas();
    std::unique_ptr<WhisperModel> model(new WhisperModel);
    model->m_pool = &pool;
    model->m_config = WhisperConfig::load(folder);
    const WhisperConfig& c = model->m_config;
    model->m_weights = WeightStore::open(folder);
    const WeightStore& store = *model->m_weights;
    const int d = c.width;

    const auto norm = [&](const std::string& prefix) {
        return Norm{normWeight(store, prefix + ".weight", d), normWeight(store, prefix + ".bias", d)};
    };
    // rows is the output width, so the bias has one value per row. Without a bias the vector stays
    // empty, and code that runs the layer must not index it.
    const auto linear = [&](const std::string& prefix, int rows, int cols, bool bias) {
        Linear l{linearWeight(store, prefix, rows, cols), {}};
        if (bias)
            l.bias = normWeight(store, prefix + ".bias", rows);
        return l;
    };
    // Keys have no bias in Whisper: a constant added to every key shifts every score of a
    // query alike, which the softmax takes out.
    const auto attention = [&](const std::string& prefix) {
        return Attention{linear(prefix + ".q_proj", d, d, true), linear(prefix + ".k_proj", d, d, false),
                         linear(prefix + ".v_proj", d, d, true), linear(prefix + ".out_proj", d, d, true)};
    };

    model->m_conv1 = {convolutionWeight(store, "model.encoder.conv1.weight", d, c.melBins),
                      normWeight(store, "model.encoder.conv1.bias", d)};
    model->m_conv2 = {convolutionWeight(store, "model.encoder.conv2.weight", d, d),
                      normWeight(store, "model.encoder.conv2.bias", d)};
    model->m_encoderPositions = floatTensor(store, "model.encoder.embed_positions.weight", {c.sourcePositions, d});
    for (int i = 0; i < c.encoderLayers; ++i) {
        const std::string p = "model.encoder.layers." + std::to_string(i) + ".";
        // The braces fill the layer by position, and the norms share one type, as do the linear
        // layers: swapping two of them would still compile and give wrong activations.
        model->m_encoderLayers.push_back({norm(p + "self_attn_layer_norm"), norm(p + "final_layer_norm"),
                                          attention(p + "self_attn"), linear(p + "fc1", c.encoderFfn, d, true),
                                          linear(p + "fc2", d, c.encoderFfn, true)});
    }
    // Softmax weights sum to one, so a value bias passes through attention unchanged: folded
    // into the output's bias here, it costs no pass over a window's values.
    for (EncoderLayer& layer : model->m_encoderLayers) {
        // Output is W·(attended + b) + c, which equals W·attended + (W·b + c), so c becomes W·b +
        // c. For a row of W {2, -1}, b = {0.5, 3} and c = 1, the new bias is 1 + 1 - 3 = -1. This
        // holds head by head, since each head's scores sum to one on their own.
        Attention& a = layer.attention;
        std::vector<float> row = std::vector<float>(size_t(d));
        for (int r = 0; r < d; ++r) {
            // One row at a time is expanded to floats, so the fold works on whatever type the
            // weight is stored in and needs only d floats of room.
            kernels::dequantizeRows(a.output.weight, r, r + 1, row.data());
            // Summed in double, so that rounding over d terms doesn't build up in a bias that is
            // added to every row.
            double sum = a.output.bias[size_t(r)];
            for (int i = 0; i < d; ++i)
                sum += double(row[size_t(i)]) * a.value.bias[size_t(i)];
            a.output.bias[size_t(r)] = float(sum);
        }
        // Emptied because its effect is now in the output bias; adding it in encode as well would
        // count it twice. The decoder's layers are not folded and keep theirs.
        a.value.bias.clear();
    }
    model->m_encoderNorm = norm("model.encoder.layer_norm");
    // One matrix serves both ends of the decoder: decode reads a row of it as the token's input
    // and multiplies by all of it for the logits.
    model->m_embedding = linearWeight(store, "model.decoder.embed_tokens", c.vocabSize, d);
    model->m_decoderPositions = floatTensor(store, "model.decoder.embed_positions.weight", {c.targetPositions, d});
    for (int i = 0; i < c.decoderLayers; ++i) {
        const std::string p = "model.decoder.layers." + std::to_string(i) + ".";
        model->m_decoderLayers.push_back({norm(p + "self_attn_layer_norm"), norm(p + "encoder_attn_layer_norm"),
                                          norm(p + "final_layer_norm"), attention(p + "self_attn"),
                                          attention(p + "encoder_attn"), linear(p + "fc1", c.decoderFfn, d, true),
                                          linear(p + "fc2", d, c.decoderFfn, true)});
    }
    model->m_decoderNorm = norm("model.decoder.layer_norm");
    store.prefetch();
    return model;
}

// mel is [melBins][frames], row-major. x carries the residual sum through the layers and normed
// its normalised copy, which is what each block reads; the result is normed after the last layer,
// one row of width floats per encoder position.
std::vector<float> WhisperModel::encode(std::span<const float> mel) const
{
    const WhisperConfig& c = m_config;
    const int d = c.width;
    const int frames = LogMel::kFrames;
    if (mel.size() != size_t(c.melBins) * size_t(frames))
        throw RuntimeError("A window's spectrogram has " + std::to_string(mel.size()) + " values, expected "
                           + std::to_string(size_t(c.melBins) * size_t(frames)));
    ThreadPool& pool = *m_pool;
    Multiplier multiply(pool);
    // The second convolution has stride 2, so 3000 frames would give 2999 / 2 + 1 = 1500 rows.
    const int n = whisper::convolutionLength(frames, 2);
    const size_t rows = size_t(n) * size_t(d);
    // One window at a time, in the activations the model keeps from window to window.
    const std::lock_guard encoding(m_activations->lock);
    // The buffers are shared by all calls on this model, so these pointers may be used only while
    // the lock is held. Nothing in them carries over: each buffer is written before it is read.
    EncoderActivations& kept = *m_activations;
    float* input = kept.input.reserve(size_t(frames) * size_t(c.melBins));
    float* first = kept.first.reserve(size_t(frames) * size_t(d));
    float* x = kept.x.reserve(rows);
    float* normed = kept.normed.reserve(rows);
    float* q = kept.q.reserve(rows);
    float* k = kept.k.reserve(rows);
    float* v = kept.v.reserve(rows);
    float* attended = kept.attended.reserve(rows);
    float* out = kept.out.reserve(rows);
    float* hidden = kept.hidden.reserve(size_t(n) * size_t(c.encoderFfn));

    // The convolutions read time-major rows.
    for (int b = 0; b < c.melBins; ++b)
        for (int t = 0; t < frames; ++t)
            input[size_t(t) * size_t(c.melBins) + size_t(b)] = mel[size_t(b) * size_t(frames) + size_t(t)];
    // Stride 1 keeps the length, so first has one row per frame; the second convolution brings
    // that down to the n rows of x.
    whisper::convolution(multiply, pool, m_conv1.weight, m_conv1.bias.data(), input, frames, c.melBins, 1, first,
                         kept.scratch);
    whisper::convolution(multiply, pool, m_conv2.weight, m_conv2.bias.data(), first, frames, d, 2, x, kept.scratch);
    for (size_t i = 0; i < rows; ++i)
        x[i] += m_encoderPositions[i];

    // Each block leaves normed ready for the next, so only the first needs its norm taken here.
    // Without layers this is already the final norm, and the loop below is skipped.
    const Norm& firstNorm = m_encoderLayers.empty() ? m_encoderNorm : m_encoderLayers.front().attentionNorm;
    whisper::layerNormRows(pool, x, firstNorm.weight.data(), firstNorm.bias.data(), normed, n, d);
    for (size_t l = 0; l < m_encoderLayers.size(); ++l) {
        const EncoderLayer& layer = m_encoderLayers[l];
        const Attention& a = layer.attention;
        // Keys have no bias and the values' was folded away in load, so only the queries' is left,
        // which attention adds in place in q.
        whisper::encoderProducts(multiply, pool, {{&a.query.weight, q}, {&a.key.weight, k}, {&a.value.weight, v}},
                                 normed, n);
        whisper::attention(pool, q, a.query.bias.data(), n, k, v, n, c.encoderHeads, d / c.encoderHeads, d, attended);
        whisper::encoderProducts(multiply, pool, {{&a.output.weight, out}}, attended, n);
        whisper::residualNormRows(pool, x, out, a.output.bias.data(), layer.mlpNorm.weight.data(),
                                  layer.mlpNorm.bias.data(), normed, n, d);

        whisper::encoderProductGelu(multiply, pool, {&layer.fc1.weight, hidden}, layer.fc1.bias.data(), normed, n);
        whisper::encoderProducts(multiply, pool, {{&layer.fc2.weight, out}}, hidden, n);
        // The last layer has no successor, so its output goes through the encoder's final norm
        // instead: with 4 layers, l = 3 takes that branch.
        const Norm& next = l + 1 < m_encoderLayers.size() ? m_encoderLayers[l + 1].attentionNorm : m_encoderNorm;
        whisper::residualNormRows(pool, x, out, layer.fc2.bias.data(), next.weight.data(), next.bias.data(), normed, n,
                                  d);
    }
    // Copied out while the lock is still held, since the next window overwrites normed.
    return std::vector<float>(normed, normed + rows);
}

// Cross-attention's keys and values depend on the encoder states alone, so they are computed once
// per window and reused by each token. The states must cover exactly sourcePositions rows.
WhisperModel::Cache WhisperModel::startDecoding(std::span<const float> encoded) const
{
    const WhisperConfig& c = m_config;
    const int n = c.sourcePositions;
    const int d = c.width;
    if (encoded.size() != size_t(n) * size_t(d))
        throw RuntimeError("The encoder states have " + std::to_string(encoded.size()) + " values, expected "
                           + std::to_string(size_t(n) * size_t(d)));
    Multiplier multiply(*m_pool);
    Cache cache;
    cache.m_layers.resize(m_decoderLayers.size());
    for (size_t i = 0; i < m_decoderLayers.size(); ++i) {
        const Attention& cross = m_decoderLayers[i].cross;
        Cache::Layer& layer = cache.m_layers[i];
        layer.crossKeys.resize(size_t(n) * size_t(d));
        layer.crossValues.resize(size_t(n) * size_t(d));
        whisper::encoderProducts(
            multiply, *m_pool,
            {{&cross.key.weight, layer.crossKeys.data()}, {&cross.value.weight, layer.crossValues.data()}},
            encoded.data(), n);
        // The decoder's value bias was not folded into the output's, so it is added here, and
        // before the rearrangement, while rows are still whole.
        whisper::addBias(*m_pool, layer.crossValues.data(), cross.value.bias.data(), n, d);
        // Every decoded token reads them all: head by head, each head's rows are one stream.
        layer.crossKeys = whisper::headMajor(layer.crossKeys.data(), n, c.decoderHeads, d / c.decoderHeads);
        layer.crossValues = whisper::headMajor(layer.crossValues.data(), n, c.decoderHeads, d / c.decoderHeads);
        // Room for every position, as address space that stays untouched until used.
        layer.keys.reserve(size_t(c.targetPositions) * size_t(d));
        // decode grows both vectors by one row per token and refuses positions past
        // targetPositions, so within this capacity its resize never moves the rows already stored.
        layer.values.reserve(size_t(c.targetPositions) * size_t(d));
    }
    return cache;
}

// Runs one token at position m_length and leaves the scores for the one that follows. The
// arguments are checked before the cache is touched, and tokens must come in order, as each
// attends to the keys and values of those before it.
void WhisperModel::decode(int32_t token, Cache& cache, std::span<float> logits) const
{
    const WhisperConfig& c = m_config;
    const int d = c.width;
    const int position = cache.m_length;
    if (position >= c.targetPositions)
        throw RuntimeError("The decoder has no position beyond " + std::to_string(c.targetPositions));
    if (token < 0 || token >= c.vocabSize)
        throw RuntimeError("The token " + std::to_string(token) + " is outside the vocabulary");
    if (logits.size() != size_t(c.vocabSize) || cache.m_layers.size() != m_decoderLayers.size())
        throw RuntimeError("The decoder was given buffers of the wrong size");
    ThreadPool& pool = *m_pool;
    Multiplier multiply(pool);

    const size_t width = size_t(d);
    const int heads = c.decoderHeads;
    const int headDim = d / heads;
    std::vector<float> x(width);
    kernels::dequantizeRows(m_embedding, token, token + 1, x.data());
    for (int i = 0; i < d; ++i)
        x[size_t(i)] += m_decoderPositions[size_t(position) * size_t(d) + size_t(i)];
    std::vector<float> normed(width), q(width), attended(width);
    std::vector<float> hidden(size_t(c.decoderFfn));
    // The token attends to itself too: at position 4 there are 5 keys.
    const int keyLength = position + 1;
    // Self-attention and cross-attention share each worker's scratch, so it must fit the longer of
    // the two.
    const size_t scoreCount = size_t(std::max(keyLength, c.sourcePositions));
    std::vector<std::vector<float>> scores(size_t(pool.size()), std::vector<float>(scoreCount));
    // A token is a chain of small products, and a hand-off between threads costs about as much
    // as one of them; so each block (self-attention, cross-attention, MLP) is one run. A task
    // makes its own slice of the block's input (a head's attention, a run of hidden units) and
    // adds that slice's share of the block's last product into its thread's own sum.
    std::vector<float> partial(size_t(pool.size()) * width);
    // Called after a run has finished: adds the workers' shares to the residual, then the bias
    // once, and zeroes the shares, as the next block adds to them. Which worker took which slice
    // doesn't matter beyond rounding in the last bits.
    const auto addPartials = [&](const std::vector<float>& bias) {
        for (int w = 0; w < pool.size(); ++w) {
            const float* p = partial.data() + size_t(w) * width;
            for (size_t i = 0; i < width; ++i)
                x[i] += p[i];
        }
        for (size_t i = 0; i < width; ++i)
            x[i] += bias[i];
        std::fill(partial.begin(), partial.end(), 0.0f);
    };
    for (size_t l = 0; l < m_decoderLayers.size(); ++l) {
        const DecoderLayer& layer = m_decoderLayers[l];
        Cache::Layer& stored = cache.m_layers[l];
        // Earlier rows are kept and one is appended for this token. The pointers below are taken
        // after the resize, since growing a vector may move its storage.
        stored.keys.resize(size_t(keyLength) * size_t(d));
        stored.values.resize(size_t(keyLength) * size_t(d));
        float* key = stored.keys.data() + size_t(position) * size_t(d);
        float* value = stored.values.data() + size_t(position) * size_t(d);

        whisper::layerNorm(x.data(), layer.attentionNorm.weight.data(), layer.attentionNorm.bias.data(), normed.data(), d);
        const Attention& a = layer.attention;
        const auto self = multiply.prepare({&a.query.weight, &a.key.weight, &a.value.weight}, normed.data());
        // Head h reads and writes only columns [begin, end) of q, keys and values, so no task
        // waits for another's. With width 384 and 6 heads, head 2 covers columns 128 to 191. Its
        // key and value for this token must be written before attendHead, whose keyLength includes
        // them.
        pool.run(heads, [&](int h, int worker) {
            const int begin = h * headDim;
            const int end = begin + headDim;
            kernels::matvec(a.query.weight, *self[0], q.data(), begin, end);
            kernels::matvec(a.key.weight, *self[1], key, begin, end);
            kernels::matvec(a.value.weight, *self[2], value, begin, end);
            for (int i = begin; i < end; ++i) {
                q[size_t(i)] += a.query.bias[size_t(i)];
                value[i] += a.value.bias[size_t(i)];
            }
            whisper::attendHead(q.data() + begin, stored.keys.data() + begin, stored.values.data() + begin, keyLength,
                                headDim, d, scores[size_t(worker)].data(), attended.data() + begin);
            whisper::addColumnProduct(a.output.weight, begin, end, attended.data() + begin,
                                      partial.data() + size_t(worker) * width);
        });
        addPartials(a.output.bias);

        whisper::layerNorm(x.data(), layer.crossNorm.weight.data(), layer.crossNorm.bias.data(), normed.data(), d);
        const Attention& cross = layer.cross;
        const auto crossQuery = multiply.prepare({&cross.query.weight}, normed.data());
        // The keys and values are ready in the cache, so only the query is made here. They are
        // stored head by head, hence the offset and a row stride of headDim rather than d: with
        // 1500 positions and headDim 64, head 2 starts at 192000.
        pool.run(heads, [&](int h, int worker) {
            const int begin = h * headDim;
            const int end = begin + headDim;
            kernels::matvec(cross.query.weight, *crossQuery[0], q.data(), begin, end);
            for (int i = begin; i < end; ++i)
                q[size_t(i)] += cross.query.bias[size_t(i)];
            const size_t block = size_t(h) * size_t(c.sourcePositions) * size_t(headDim);
            whisper::attendHead(q.data() + begin, stored.crossKeys.data() + block, stored.crossValues.data() + block,
                                c.sourcePositions, headDim, headDim, scores[size_t(worker)].data(),
                                attended.data() + begin);
            whisper::addColumnProduct(cross.output.weight, begin, end, attended.data() + begin,
                                      partial.data() + size_t(worker) * width);
        });
        addPartials(cross.output.bias);

        whisper::layerNorm(x.data(), layer.mlpNorm.weight.data(), layer.mlpNorm.bias.data(), normed.data(), d);
        const auto mlp = multiply.prepare({&layer.fc1.weight}, normed.data());
        // Runs of hidden units whose columns of the second weight are some cache lines a row.
        constexpr int kUnits = 128;
        // Rounded up so that a remainder gets its own task: 1500 units make 12 tasks, the last
        // covering 1408 to 1499.
        pool.run((c.decoderFfn + kUnits - 1) / kUnits, [&](int task, int worker) {
            const int begin = task * kUnits;
            const int end = std::min(c.decoderFfn, begin + kUnits);
            kernels::matvec(layer.fc1.weight, *mlp[0], hidden.data(), begin, end);
            for (int i = begin; i < end; ++i)
                hidden[size_t(i)] += layer.fc1.bias[size_t(i)];
            // The bias and GELU must come before the column product, which takes finished
            // activations; GELU works on each value alone, so a slice needs nothing from the
            // others.
            whisper::gelu(hidden.data() + begin, size_t(end - begin));
            whisper::addColumnProduct(layer.fc2.weight, begin, end, hidden.data() + begin,
                                      partial.data() + size_t(worker) * width);
        });
        addPartials(layer.fc2.bias);
    }
    // Advanced only once all layers have stored their row. If a layer throws, the length is
    // unchanged and the same position can be run again, overwriting its rows.
    cache.m_length = keyLength;
    whisper::layerNorm(x.data(), m_decoderNorm.weight.data(), m_decoderNorm.bias.data(), normed.data(), d);
    multiply.run({{&m_embedding, logits.data()}}, normed.data(), 1);
}

// Estimates the bytes of weights and cached states one token reads. It grows with position only
// through the self-attention keys and values.
size_t WhisperModel::bytesPerDecodedToken(int position) const
{
    // The logits read the whole embedding, the input one row of it and of the positions.
    const size_t row = size_t(m_config.width) * sizeof(float);
    size_t bytes = m_embedding.byteSize() + m_embedding.byteSize() / size_t(m_embedding.rows) + row;
    const auto floats = [](const std::vector<float>& v) { return v.size() * sizeof(float); };
    bytes += floats(m_decoderNorm.weight) + floats(m_decoderNorm.bias);
    for (const DecoderLayer& layer : m_decoderLayers) {
        // The cross-attention's key and value weights are left out because startDecoding has
        // already applied them; what a token reads is their result, counted below.
        for (const Linear* l : {&layer.attention.query, &layer.attention.key, &layer.attention.value,
                                &layer.attention.output, &layer.cross.query, &layer.cross.output, &layer.fc1,
                                &layer.fc2})
            bytes += l->weight.byteSize() + floats(l->bias);
        for (const Norm* n : {&layer.attentionNorm, &layer.crossNorm, &layer.mlpNorm})
            bytes += floats(n->weight) + floats(n->bias);
        bytes += 2 * size_t(m_config.sourcePositions) * row;
        // The keys and values of this token and those before it.
        bytes += 2 * size_t(position + 1) * row;
    }
    return bytes;
}

// Counts one window's matrix work, without norms, softmax or GELU. Doubles are used because the
// products outgrow a 32-bit int.
double WhisperModel::encoderMultiplyAdds() const
{
    const WhisperConfig& c = m_config;
    const double n = c.sourcePositions;
    const double d = c.width;
    const double convolutions = double(LogMel::kFrames) * d * c.melBins * 3 + n * d * d * 3;
    // The terms are the four d×d products, the scores and weighted sums over n×n pairs, and the
    // two MLP products. For n = 1500, d = 384 and 1536 hidden units they come to about 0.88, 1.73
    // and 1.77 billion.
    const double layer = 4 * n * d * d + 2 * n * n * d + 2 * n * d * c.encoderFfn;
    return convolutions + c.encoderLayers * layer;
}

} // namespace vorlex::runtime
