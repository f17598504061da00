/*
 * Reads an image encoder's settings and weights from a model folder and turns a picture into one
 * row of text-model width per pooled block of patches. readConfig yields the Config by which load
 * checks and sizes the tensors. For each picture prepare runs first, because tokens and encode
 * both work from the prepared sides: tokens lists as many placeholder ids as encode returns rows.
 * encode keeps its working buffers local and spreads the work over the pool given to load, each
 * task writing only its own patch or block.
 */
#include "runtime/GemmaVisionEncoder.h"

#include "runtime/Blas.h"
#include "runtime/DecoderModel.h"
#include "runtime/ImagePixels.h"
#include "runtime/JsonFile.h"
#include "runtime/Kernels.h"
#include "runtime/LayerWeights.h"
#include "runtime/Multiplier.h"
#include "runtime/PatchAttention.h"
#include "runtime/RuntimeError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cmath>

namespace vorlex::runtime {
namespace {
using simdjson::dom::element;
using kernels::rmsNorm;

// One label serves all sizes read here, those of preprocessor_config.json included.
int positive(element object, const char* key, int64_t limit, std::optional<int> fallback = std::nullopt)
{
    return JsonFile::dimension(object, key, limit, fallback, "The image encoder's configuration");
}

// The image token the tokenizer names, else the config's id under key.
int32_t imageTokenOf(element top, const char* key, std::string_view name,
                     const std::function<std::optional<int32_t>(std::string_view)>& tokenToId)
{
    // The tokenizer's id wins, so the config may lack the key when the name is known.
    if (const auto id = tokenToId(name))
        return *id;
    // A missing or non-integer key fails like an id out of range. Ids run from 0 to 4194303, so
    // the cast below cannot overflow.
    int64_t id = -1;
    if (top[key].get_int64().get(id) != simdjson::SUCCESS || id < 0 || id >= (int64_t(1) << 22))
        throw RuntimeError("The tokenizer has no " + std::string(name) + " token for images");
    return int32_t(id);
}

} // namespace

GemmaVisionEncoder::Config GemmaVisionEncoder::readConfig(
    const QString& folder, const std::function<std::optional<int32_t>(std::string_view)>& tokenToId)
{
    const QDir dir(folder);
    // top, vision and text are views into this document, so file has to live until the last token
    // id is read from top.
    const auto file = JsonFile::load(dir.filePath(QStringLiteral("config.json")));
    const element top = file->root();
    element vision, text;
    if (top["vision_config"].get(vision) != simdjson::SUCCESS || !vision.is_object())
        throw RuntimeError("config.json has no vision_config");
    if (top["text_config"].get(text) != simdjson::SUCCESS || !text.is_object())
        throw RuntimeError("config.json has no text_config");
    // A missing activation counts as this one. Another name is refused because encode's layers
    // compute geluTanh and nothing else.
    std::string_view activation = "gelu_pytorch_tanh";
    if (vision["hidden_activation"].get(activation) == simdjson::SUCCESS && activation != "gelu_pytorch_tanh")
        throw UnsupportedModelError("The image encoder's activation " + std::string(activation) + " is not supported yet");

    Config c;
    c.hiddenSize = positive(vision, "hidden_size", 1 << 14);
    c.intermediateSize = positive(vision, "intermediate_size", 1 << 16);
    c.layers = positive(vision, "num_hidden_layers", 256);
    c.heads = positive(vision, "num_attention_heads", 256);
    // The fallback needs hiddenSize and heads read first: 1152 over 16 heads gives 72. An explicit
    // head_dim may make heads × headDim differ from hiddenSize.
    c.headDim = positive(vision, "head_dim", 1024, c.hiddenSize / c.heads);
    // encode pairs each query head with its own key and value head; a missing count means the same
    // number.
    if (positive(vision, "num_key_value_heads", 256, c.heads) != c.heads)
        throw UnsupportedModelError("Image encoders with grouped key-value heads are not supported yet");
    c.patchSize = positive(vision, "patch_size", 256, 16);
    c.pooling = positive(vision, "pooling_kernel_size", 16, 3);
    c.positions = positive(vision, "position_embedding_size", 1 << 16, 10240);
    c.eps = JsonFile::number(vision, "rms_norm_eps", 1e-6);
    element rope;
    // The flat rope_theta is read only when rope_parameters is missing or is not an object.
    c.ropeTheta = vision["rope_parameters"].get(rope) == simdjson::SUCCESS && rope.is_object()
                      ? JsonFile::number(rope, "rope_theta", 100.0)
                      : JsonFile::number(vision, "rope_theta", 100.0);
    bool standardize = false;
    // Anything but a literal true leaves this off, and load then asks for no std_bias or
    // std_scale.
    c.standardize = vision["standardize"].get_bool().get(standardize) == simdjson::SUCCESS && standardize;
    c.textHidden = positive(text, "hidden_size", 1 << 16);
    // An image's run is fed in one prefill step, which bounds its tokens.
    c.maxSoftTokens = positive(vision, "max_soft_tokens", DecoderModel::kPrefillStep, 280);
    // Each half of a head holds headDim / 4 pairs. 72 gives 18 pairs a half; with 70 the division
    // would give 17 and leave two values unrotated.
    if (c.headDim % 4 != 0)
        throw RuntimeError("The image encoder's heads do not divide into two halves of rotary pairs");
    // Written as a negated comparison so that NaN is refused too.
    if (!(c.ropeTheta > 0) || !(c.eps > 0))
        throw RuntimeError("The image encoder's configuration has an invalid rope_theta or rms_norm_eps");

    // This file is optional. Its token limit overrides the one above, which stands in when the key
    // is missing.
    const QString preprocessorPath = dir.filePath(QStringLiteral("preprocessor_config.json"));
    if (QFileInfo::exists(preprocessorPath)) {
        const auto preprocessor = JsonFile::load(preprocessorPath);
        const element p = preprocessor->root();
        c.maxSoftTokens = positive(p, "max_soft_tokens", DecoderModel::kPrefillStep, c.maxSoftTokens);
        // The patch projection takes 3 × patchSize² inputs, so pictures cut by another patch size
        // would not fit it.
        if (positive(p, "patch_size", 256, c.patchSize) != c.patchSize)
            throw RuntimeError("preprocessor_config.json's patch size differs from the encoder's");
    }

    c.imageToken = imageTokenOf(top, "image_token_id", "<|image|>", tokenToId);
    c.beginToken = imageTokenOf(top, "boi_token_id", "<|image>", tokenToId);
    c.endToken = imageTokenOf(top, "eoi_token_id", "<image|>", tokenToId);
    return c;
}

std::unique_ptr<GemmaVisionEncoder> GemmaVisionEncoder::load(const QString& folder, const Config& config, ThreadPool& pool)
{
    blas();
    // The constructor is private, out of make_unique's reach. Should a tensor below throw, the
    // pointer frees the half-filled encoder.
    std::unique_ptr<GemmaVisionEncoder> encoder(new GemmaVisionEncoder);
    encoder->m_config = config;
    const Config& c = encoder->m_config;
    // The encoder owns the store, and since m_weights is declared before the matrices it is
    // destroyed after them.
    encoder->m_weights = WeightStore::open(folder);
    const WeightStore& store = *encoder->m_weights;
    // The position table's name tells which of the two layouts the folder uses; an empty prefix
    // means neither.
    const std::string prefix = store.prefixOf({"model.vision_tower.", "vision_tower."}, "patch_embedder.position_embedding_table");
    if (prefix.empty())
        throw RuntimeError("The folder has no image encoder weights (vision_tower.patch_embedder.position_embedding_table)");
    // The projection lies beside the tower, not under it, and carries the leading "model." exactly
    // when the tower does.
    const std::string projection = prefix == "model.vision_tower." ? "model.embed_vision." : "embed_vision.";

    const int D = c.hiddenSize, p = c.patchSize;
    // Shapes are given as outputs, then inputs: a patch of side 16 brings 3 × 16 × 16 = 768
    // values.
    encoder->m_patchProjection = linearWeight(store, prefix + "patch_embedder.input_proj", D, 3 * p * p);
    // The first dimension holds the column table and then the row table; encode reaches the second
    // by skipping c.positions rows.
    encoder->m_positionTable = floatTensor(store, prefix + "patch_embedder.position_embedding_table", {2, c.positions, D});
    // Queries, keys and values go from D to this width, and the output matrix brings them back to
    // D so that they can be added to the state.
    const int width = c.heads * c.headDim;
    for (int i = 0; i < c.layers; ++i) {
        const std::string l = prefix + "encoder.layers." + std::to_string(i) + ".";
        Layer layer;
        layer.inputNorm = normWeight(store, l + "input_layernorm.weight", D);
        layer.postAttentionNorm = normWeight(store, l + "post_attention_layernorm.weight", D);
        layer.preFeedforwardNorm = normWeight(store, l + "pre_feedforward_layernorm.weight", D);
        layer.postFeedforwardNorm = normWeight(store, l + "post_feedforward_layernorm.weight", D);
        // One head's width, because all heads of the layer share the weight.
        layer.queryNorm = normWeight(store, l + "self_attn.q_norm.weight", c.headDim);
        layer.keyNorm = normWeight(store, l + "self_attn.k_norm.weight", c.headDim);
        layer.query = linearWeight(store, l + "self_attn.q_proj", width, D);
        layer.key = linearWeight(store, l + "self_attn.k_proj", width, D);
        layer.value = linearWeight(store, l + "self_attn.v_proj", width, D);
        layer.output = linearWeight(store, l + "self_attn.o_proj", D, width);
        layer.gate = linearWeight(store, l + "mlp.gate_proj", c.intermediateSize, D);
        layer.up = linearWeight(store, l + "mlp.up_proj", c.intermediateSize, D);
        layer.down = linearWeight(store, l + "mlp.down_proj", D, c.intermediateSize);
        encoder->m_layers.push_back(std::move(layer));
    }
    // Without the flag both vectors stay empty, so encode must test the same flag before it
    // indexes them.
    if (c.standardize) {
        encoder->m_standardBias = normWeight(store, prefix + "std_bias", D);
        encoder->m_standardScale = normWeight(store, prefix + "std_scale", D);
    }
    encoder->m_projection = linearWeight(store, projection + "embedding_projection", c.textHidden, D);
    // Each half of a head is rotated as a head of half the width.
    const int quarter = c.headDim / 4;
    // ropeTheta to the power −i / quarter, divided as doubles. With theta 100 and quarter 18, i =
    // 0 gives 1 and i = 9 gives 0.1.
    for (int i = 0; i < quarter; ++i)
        encoder->m_inverseFrequencies.push_back(float(std::pow(c.ropeTheta, -double(i) / quarter)));
    encoder->m_weightBytes = store.byteSize({prefix, projection});
    encoder->m_pool = &pool;
    return encoder;
}

// Both sides must be above zero, as their product is a divisor. With patches of 16, pooling 3 and
// 280 tokens, a picture 1000 high and 1500 wide gets the scale 0.656, hence 13 × 20 blocks and 624
// × 960 pixels.
std::pair<int, int> GemmaVisionEncoder::preparedSize(int height, int width, const Config& c)
{
    // The scale that fills maxSoftTokens pooled blocks, then each side down to whole blocks.
    const double unit = double(c.patchSize) * c.pooling;
    // At this scale the picture's area equals maxSoftTokens blocks, so rounding both sides down
    // keeps the count within the limit.
    const double scale = std::sqrt(double(c.maxSoftTokens) * unit * unit / (double(height) * double(width)));
    // The lower bound of one block keeps a thin picture from vanishing, but can push the count
    // over the limit.
    const auto side = [&](int length) {
        return int(std::max(1.0, std::floor(length * scale / unit)) * unit);
    };
    int rows = side(height) / int(unit), columns = side(width) / int(unit);
    // A very long side may still leave more blocks than allowed once the short one was raised
    // to one.
    if (rows * columns > c.maxSoftTokens) {
        // Only the longer side is cut. A picture 10 high and 10000 wide arrives as 1 × 529 blocks
        // and leaves as 1 × 280.
        if (rows >= columns)
            rows = std::max(1, c.maxSoftTokens / columns);
        else
            columns = std::max(1, c.maxSoftTokens / rows);
    }
    // Whole multiples of the unit, as encode demands.
    return {rows * int(unit), columns * int(unit)};
}

ImageTensor GemmaVisionEncoder::prepare(const ImageTensor& rgb) const
{
    // Each side is rounded down by itself, so the ratio may shift by a part of a block.
    const auto [height, width] = preparedSize(rgb.height, rgb.width, m_config);
    ImageTensor pixels = ImagePixels::resize(rgb, height, width);
    // Maps 0 to −1 and 255 to 1. It follows the resize, which thus works on the unscaled values.
    ImagePixels::normalise(pixels, 1.0 / 255.0, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5});
    return pixels;
}

std::vector<int32_t> GemmaVisionEncoder::tokens(const ImageTensor& image) const
{
    // The picture must be prepared already, since the divisions would silently drop a remainder.
    // 624 × 960 gives 260 placeholders and 262 ids in all; the begin and end tokens have no row in
    // encode's result.
    const int unit = m_config.patchSize * m_config.pooling;
    std::vector<int32_t> run;
    run.push_back(m_config.beginToken);
    run.insert(run.end(), size_t(image.height / unit) * size_t(image.width / unit), m_config.imageToken);
    run.push_back(m_config.endToken);
    return run;
}

double GemmaVisionEncoder::flops(int patchRows, int patchColumns) const
{
    const Config& c = m_config;
    // Multiply-adds are counted here and doubled in the result. Norms, rotations and activations
    // are left out.
    const double n = double(patchRows) * patchColumns, d = c.hiddenSize, w = double(c.heads) * c.headDim;
    const double pooled = n / (double(c.pooling) * c.pooling);
    // Four matrices of d × w for attention, three for the MLP, and n² × w twice, for the scores
    // and for mixing the values. That last term grows with the square of the patch count.
    const double perLayer = n * d * w * 4 + n * d * c.intermediateSize * 3 + 2 * n * n * w;
    return 2.0 * (n * 3.0 * c.patchSize * c.patchSize * d + c.layers * perLayer + pooled * d * c.textHidden);
}

std::vector<float> GemmaVisionEncoder::encode(const ImageTensor& image, const CancelToken& cancel) const
{
    const Config& c = m_config;
    const int p = c.patchSize;
    const int unit = p * c.pooling;
    // The loops below index without bounds checks, so sides must divide into whole blocks and the
    // pixels must fill exactly three planes.
    if (image.height <= 0 || image.width <= 0 || image.height % unit != 0 || image.width % unit != 0
        || image.pixels.size() != 3 * size_t(image.height) * size_t(image.width))
        throw RuntimeError("The image is not prepared for this encoder");
    const int rows = image.height / p, columns = image.width / p;
    // A column past the limit would read into the row table, and a row past it would run off the
    // end.
    if (rows > c.positions || columns > c.positions)
        throw RuntimeError("The image has more patches a side than the encoder has positions");
    ThreadPool& pool = *m_pool;
    const int n = rows * columns;
    const int D = c.hiddenSize, d = c.headDim, heads = c.heads, width = heads * d, quarter = d / 4;
    const int patchWidth = 3 * p * p;
    const float eps = float(c.eps);
    // The tasks hold references to locals and each step reads what the last one wrote, so the pool
    // must finish all of them before run returns.
    auto eachToken = [&](int count, auto&& fn) { pool.run(count, [&](int i, int) { fn(i); }); };
    Multiplier multiply(pool);

    // Each patch's pixels row by row, each pixel's three channels together.
    std::vector<float> patches(size_t(n) * size_t(patchWidth));
    // The input stores one full plane per channel, while a patch wants its channels interleaved.
    const size_t plane = size_t(image.height) * size_t(image.width);
    eachToken(n, [&](int i) {
        // With 60 patches a row, patch 61 is row 1, column 1. For p = 16 its pixel y = 0, x = 1 in
        // channel 1 goes to out[4], read from row 16, column 17 of the second plane.
        const int r = i / columns, col = i % columns;
        float* out = patches.data() + size_t(i) * size_t(patchWidth);
        for (int y = 0; y < p; ++y)
            for (int x = 0; x < p; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    out[(size_t(y) * size_t(p) + size_t(x)) * 3 + size_t(ch)]
                        = image.pixels[size_t(ch) * plane + size_t(r * p + y) * size_t(image.width) + size_t(col * p + x)];
    });
    // x is the running state, normed a block's input and residual its output. They are separate
    // because x must survive each block to be added to.
    std::vector<float> x(size_t(n) * size_t(D)), normed(x.size()), residual(x.size());
    multiply.run({{&m_patchProjection, x.data()}}, patches.data(), n);
    patches = {};
    eachToken(n, [&](int i) {
        float* xi = x.data() + size_t(i) * size_t(D);
        const float* byColumn = m_positionTable.data() + size_t(i % columns) * size_t(D);
        // The row table starts after the c.positions rows of the column table.
        const float* byRow = m_positionTable.data() + (size_t(c.positions) + size_t(i / columns)) * size_t(D);
        for (int j = 0; j < D; ++j)
            xi[j] += byColumn[j] + byRow[j];
    });

    // Angles of each patch: its column for the first half of a head, its row for the second.
    std::vector<float> cosines(size_t(n) * 2 * size_t(quarter)), sines(cosines.size());
    // Laid out as patch, half, pair, and computed once because all layers and heads share the
    // angles. Column 20 at frequency 0.1 turns by 2 radians.
    for (int i = 0; i < n; ++i) {
        for (int half = 0; half < 2; ++half) {
            const int at = half == 0 ? i % columns : i / columns;
            for (int j = 0; j < quarter; ++j) {
                const double angle = double(at) * m_inverseFrequencies[size_t(j)];
                cosines[(size_t(i) * 2 + size_t(half)) * size_t(quarter) + size_t(j)] = float(std::cos(angle));
                sines[(size_t(i) * 2 + size_t(half)) * size_t(quarter) + size_t(j)] = float(std::sin(angle));
            }
        }
    }
    // Norm and rotation of one head of patch i: each half's pairs (j, j + d/4).
    const auto normAndRotate = [&](float* head, const std::vector<float>& weight, int i) {
        // The norm's weight differs by element, so it has to act before the rotation mixes the
        // pairs; the rotation then keeps each pair's length.
        rmsNorm(head, weight.data(), head, d, eps);
        for (int half = 0; half < 2; ++half) {
            // For d = 72 the halves start at 0 and 36, and j pairs with j + 18.
            float* part = head + half * 2 * quarter;
            const float* cs = cosines.data() + (size_t(i) * 2 + size_t(half)) * size_t(quarter);
            const float* sn = sines.data() + (size_t(i) * 2 + size_t(half)) * size_t(quarter);
            for (int j = 0; j < quarter; ++j) {
                // Both old values are copied first, since the second line still needs the a that
                // the first overwrites.
                const float a = part[j], b = part[j + quarter];
                part[j] = a * cs[j] - b * sn[j];
                part[j + quarter] = b * cs[j] + a * sn[j];
            }
        }
    };

    // Allocated once and overwritten by each layer.
    std::vector<float> q(size_t(n) * size_t(width)), k(q.size()), v(q.size()), attention(q.size());
    std::vector<float> gate(size_t(n) * size_t(c.intermediateSize)), up(gate.size());
    std::vector<Buffer> scores(size_t(pool.size()));
    // A block's output normed, then added to the state.
    const auto addNormed = [&](int i, const std::vector<float>& weight) {
        // The norm touches only the block's output, in place; the state itself is never normed,
        // just added to.
        float* ri = residual.data() + size_t(i) * size_t(D);
        rmsNorm(ri, weight.data(), ri, D, eps);
        float* xi = x.data() + size_t(i) * size_t(D);
        for (int j = 0; j < D; ++j)
            xi[j] += ri[j];
    };
    for (const Layer& layer : m_layers) {
        // Checked once a layer, so a cancel waits for the layer under way and then leaves by
        // exception without a partial result.
        cancel.throwIfCancelled();
        // Written to normed, as x is still needed unchanged for the addition after attention.
        eachToken(n, [&](int i) {
            rmsNorm(x.data() + size_t(i) * size_t(D), layer.inputNorm.data(), normed.data() + size_t(i) * size_t(D), D, eps);
        });
        multiply.run({{&layer.query, q.data()}, {&layer.key, k.data()}, {&layer.value, v.data()}}, normed.data(), n);
        eachToken(n, [&](int i) {
            for (int h = 0; h < heads; ++h) {
                // Heads lie side by side within a patch's row: with 16 heads of 72, head 3 of
                // patch 2 starts at 2 × 1152 + 216 = 2520.
                const size_t at = size_t(i) * size_t(width) + size_t(h) * size_t(d);
                normAndRotate(q.data() + at, layer.queryNorm, i);
                normAndRotate(k.data() + at, layer.keyNorm, i);
                // Values are not rotated; position enters only through the match of queries with
                // keys.
                rmsNorm(v.data() + at, nullptr, v.data() + at, d, eps);
            }
        });
        // Every patch sees every patch of its image.
        attendAllPatches(pool, scores, q.data(), k.data(), v.data(), width, attention.data(), n, heads, d, 1.0f);
        multiply.run({{&layer.output, residual.data()}}, attention.data(), n);
        eachToken(n, [&](int i) {
            // The addition must come first, because the norm for the MLP reads the updated state.
            addNormed(i, layer.postAttentionNorm);
            rmsNorm(x.data() + size_t(i) * size_t(D), layer.preFeedforwardNorm.data(), normed.data() + size_t(i) * size_t(D),
                    D, eps);
        });
        multiply.run({{&layer.gate, gate.data()}, {&layer.up, up.data()}}, normed.data(), n);
        eachToken(n, [&](int i) {
            // The gated product overwrites gate, which then serves as the input of the down
            // matrix.
            float* g = gate.data() + size_t(i) * size_t(c.intermediateSize);
            const float* u = up.data() + size_t(i) * size_t(c.intermediateSize);
            for (int j = 0; j < c.intermediateSize; ++j)
                g[j] = geluTanh(g[j]) * u[j];
        });
        multiply.run({{&layer.down, residual.data()}}, gate.data(), n);
        eachToken(n, [&](int i) { addNormed(i, layer.postFeedforwardNorm); });
    }
    // Catches a cancel that came during the last layer, before pooling and projection start.
    cancel.throwIfCancelled();

    // Each pooling × pooling block of patches averaged, times √width, standardised, then
    // normed without a weight for the projection.
    const int pooledColumns = columns / c.pooling, pooled = (rows / c.pooling) * pooledColumns;
    // Joins the average and the scaling in one factor: for D = 1024 and pooling 3 it is 32 / 9,
    // about 3.56.
    const float factor = std::sqrt(float(D)) / float(c.pooling * c.pooling);
    std::vector<float> blocks(size_t(pooled) * size_t(D), 0.0f);
    eachToken(pooled, [&](int m) {
        float* out = blocks.data() + size_t(m) * size_t(D);
        // The block's top left patch: with 20 pooled columns and pooling 3, block 21 starts at
        // patch row 3, column 3.
        const int r = (m / pooledColumns) * c.pooling, col = (m % pooledColumns) * c.pooling;
        for (int y = 0; y < c.pooling; ++y)
            for (int xo = 0; xo < c.pooling; ++xo) {
                const float* in = x.data() + (size_t(r + y) * size_t(columns) + size_t(col + xo)) * size_t(D);
                for (int j = 0; j < D; ++j)
                    out[j] += in[j];
            }
        // The shift applies to the scaled average; in the other order the bias would be scaled as
        // well.
        for (int j = 0; j < D; ++j) {
            out[j] *= factor;
            if (c.standardize)
                out[j] = (out[j] - m_standardBias[size_t(j)]) * m_standardScale[size_t(j)];
        }
        rmsNorm(out, nullptr, out, D, eps);
    });
    // Rows run left to right, then top to bottom, one for each placeholder that tokens lists.
    std::vector<float> out(size_t(pooled) * size_t(c.textHidden));
    multiply.run({{&m_projection, out.data()}}, blocks.data(), pooled);
    return out;
}

} // namespace vorlex::runtime
