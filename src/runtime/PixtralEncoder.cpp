/*
 * Turns an RGB image into rows of text-model width, one for each 2 × 2 block of patches, and lays
 * out the token ids that stand for them. readConfig turns the folder's JSON into the Config by
 * which load sizes the weights. prepare then brings a picture to a whole number of merge blocks,
 * and both tokens and encode take that prepared picture, so the image tokens and the returned rows
 * agree in number and order. encode reads the members load filled and keeps its working arrays
 * local.
 */
#include "runtime/PixtralEncoder.h"

#include "runtime/Blas.h"
#include "runtime/ImagePixels.h"
#include "runtime/JsonFile.h"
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

int positive(element object, const char* key, int64_t limit, std::optional<int> fallback = std::nullopt)
{
    return JsonFile::dimension(object, key, limit, fallback, "The image encoder's configuration");
}

// A key that is missing or holds something other than a boolean gives the fallback, without an
// error.
bool flag(element object, const char* key, bool fallback)
{
    bool b = false;
    return object[key].get_bool().get(b) == simdjson::SUCCESS ? b : fallback;
}

// A key that is missing or no array leaves out as it was, so the Config's defaults stand. An array
// that is there must hold exactly three finite numbers; the size test comes before the loop
// because i indexes out unchecked.
void readTriple(element object, const char* key, std::array<double, 3>& out)
{
    simdjson::dom::array values;
    if (object[key].get_array().get(values) != simdjson::SUCCESS)
        return;
    if (values.size() != 3)
        throw RuntimeError(std::string("preprocessor_config.json's ") + key + " does not have three channels");
    size_t i = 0;
    for (element v : values) {
        double n = 0;
        if (v.get_double().get(n) != simdjson::SUCCESS || !std::isfinite(n))
            throw RuntimeError(std::string("preprocessor_config.json's ") + key + " holds a value that is not a number");
        out[i++] = n;
    }
}

// The scale is finished before the first write, so out may be x itself, as encode does after the
// patch convolution. eps keeps an all-zero row from dividing by zero. For x = {3, 4} the mean
// square is 12.5 and the scale about 0.283, giving {0.85, 1.13} times the weights.
void rmsNorm(const float* x, const float* weight, float* out, int n, float eps)
{
    double squares = 0.0;
    for (int i = 0; i < n; ++i)
        squares += double(x[i]) * double(x[i]);
    const float scale = float(1.0 / std::sqrt(squares / n + eps));
    for (int i = 0; i < n; ++i)
        out[i] = x[i] * scale * weight[i];
}

// The exact form by erf, for the projector; geluTanh in Multiplier.h is the approximation and
// gives slightly different values.
float gelu(float x) { return 0.5f * x * (1.0f + std::erf(x * float(M_SQRT1_2))); }

} // namespace

// The tower's sizes come from vision_config, the merge and projector settings from the top level,
// the text width and the projector's epsilon from text_config. Settings this encoder does not
// implement throw UnsupportedModelError; missing or contradictory ones throw RuntimeError.
PixtralEncoder::Config PixtralEncoder::readConfig(const QString& folder,
                                                  const std::function<std::optional<int32_t>(std::string_view)>& tokenToId)
{
    const QDir dir(folder);
    // simdjson elements are views into the parsed document, so file has to outlive top, vision and
    // text.
    const auto file = JsonFile::load(dir.filePath(QStringLiteral("config.json")));
    const element top = file->root();
    element vision, text;
    if (top["vision_config"].get(vision) != simdjson::SUCCESS || !vision.is_object())
        throw RuntimeError("config.json has no vision_config");
    if (top["text_config"].get(text) != simdjson::SUCCESS || !text.is_object())
        throw RuntimeError("config.json has no text_config");
    // The default stands when the key is missing, so a configuration without model_type passes as
    // pixtral; the activation below is treated the same way.
    std::string_view type = "pixtral";
    if (vision["model_type"].get(type) == simdjson::SUCCESS && type != "pixtral")
        throw UnsupportedModelError("The image encoder " + std::string(type) + " is not supported yet");
    std::string_view activation = "gelu";
    if (top["projector_hidden_act"].get(activation) == simdjson::SUCCESS && activation != "gelu")
        throw UnsupportedModelError("The image projector's activation " + std::string(activation)
                                    + " is not supported yet");
    if (positive(vision, "num_channels", 16, 3) != 3)
        throw UnsupportedModelError("Image encoders of other than three channels are not supported");

    Config c;
    c.hiddenSize = positive(vision, "hidden_size", 1 << 14);
    c.intermediateSize = positive(vision, "intermediate_size", 1 << 16);
    c.layers = positive(vision, "num_hidden_layers", 256);
    c.heads = positive(vision, "num_attention_heads", 256);
    // heads has to be read before this line, as the fallback divides by it: a width of 1024 with
    // 16 heads gives 64.
    c.headDim = positive(vision, "head_dim", 1024, c.hiddenSize / c.heads);
    c.patchSize = positive(vision, "patch_size", 256);
    c.imageSize = positive(vision, "image_size", 1 << 14);
    c.ropeTheta = JsonFile::number(vision, "rope_theta", 10000.0);
    c.visionEps = 1e-5;
    c.mergeSize = positive(top, "spatial_merge_size", 8, 2);
    c.projectorBias = flag(top, "multimodal_projector_bias", false);
    c.textHidden = positive(text, "hidden_size", 1 << 16);
    c.projectorEps = JsonFile::number(text, "rms_norm_eps", 1e-5);
    // encode turns a head's elements in pairs, half of the pairs by the patch's row and half by
    // its column, which needs a multiple of 4: 64 gives 16 pairs for each. The heads must also
    // fill the width exactly, because q, k and v are D × D products cut into heads at multiples of
    // headDim.
    if (c.headDim % 4 != 0 || c.heads * c.headDim != c.hiddenSize)
        throw RuntimeError("The image encoder's heads do not divide its width into rotary pairs");
    // The factor 2 is built into load (4 · D inputs of the merging layer), flops and encode's
    // grouping, so another size takes changes in all three.
    if (c.mergeSize != 2)
        throw UnsupportedModelError("Image patch merges other than 2 × 2 are not supported yet");
    // Written as a negation so that NaN is refused too.
    if (!(c.ropeTheta > 0))
        throw RuntimeError("The image encoder's configuration has an invalid rope_theta");

    // The file is optional. Without it the image size from vision_config and the Config's own
    // rescale, mean and std stay in force.
    const QString preprocessorPath = dir.filePath(QStringLiteral("preprocessor_config.json"));
    if (QFileInfo::exists(preprocessorPath)) {
        const auto preprocessor = JsonFile::load(preprocessorPath);
        const element p = preprocessor->root();
        element size;
        if (p["size"].get(size) == simdjson::SUCCESS && size.is_object())
            c.imageSize = positive(size, "longest_edge", 1 << 14, c.imageSize);
        element patch;
        // The kernels have the encoder's patch size, so a different one here cannot be honoured. A
        // missing height or width falls back to the encoder's value and passes.
        if (p["patch_size"].get(patch) == simdjson::SUCCESS && patch.is_object()) {
            if (positive(patch, "height", 256, c.patchSize) != c.patchSize || positive(patch, "width", 256, c.patchSize) != c.patchSize)
                throw RuntimeError("preprocessor_config.json's patch size differs from the encoder's");
        }
        // Steps that are switched off become neutral values, a factor of 1, a mean of 0 and a
        // deviation of 1, so prepare can call normalise without asking which steps apply.
        if (flag(p, "do_rescale", true))
            c.rescale = JsonFile::number(p, "rescale_factor", c.rescale);
        else
            c.rescale = 1.0;
        if (flag(p, "do_normalize", true)) {
            readTriple(p, "image_mean", c.mean);
            readTriple(p, "image_std", c.std);
        } else {
            c.mean = {0.0, 0.0, 0.0};
            c.std = {1.0, 1.0, 1.0};
        }
        for (double s : c.std) {
            if (!(s > 0))
                throw RuntimeError("preprocessor_config.json's image_std holds a value that is not positive");
        }
    }

    // The tokenizer's [IMG] id wins over image_token_index, and 10 is used when neither is there.
    // The break and end tokens have no such fallback, as tokenLayout closes each row with one of
    // them.
    c.imageToken = int32_t(positive(top, "image_token_index", 1 << 22, 10));
    if (const auto id = tokenToId("[IMG]"))
        c.imageToken = *id;
    const auto imageBreak = tokenToId("[IMG_BREAK]");
    const auto imageEnd = tokenToId("[IMG_END]");
    if (!imageBreak || !imageEnd)
        throw RuntimeError("The tokenizer has no [IMG_BREAK] or [IMG_END] token for images");
    c.breakToken = *imageBreak;
    c.endToken = *imageEnd;
    return c;
}

// The pool is borrowed, not owned: the encoder keeps its address, so it has to outlive the
// encoder. The configuration is copied first, since the sizes asked of the weights below are read
// from that copy.
std::unique_ptr<PixtralEncoder> PixtralEncoder::load(const QString& folder, const Config& config, ThreadPool& pool)
{
    blas();
    std::unique_ptr<PixtralEncoder> encoder(new PixtralEncoder);
    encoder->m_config = config;
    const Config& c = encoder->m_config;
    encoder->m_weights = WeightStore::open(folder);
    const WeightStore& store = *encoder->m_weights;
    const std::string prefix = store.prefixOf({"vision_tower.", "model.vision_tower."}, "patch_conv.weight");
    if (prefix.empty())
        throw RuntimeError("The folder has no image encoder weights (vision_tower.patch_conv.weight)");
    // The projector is looked for at the same level as the tower: a tower found under "model." has
    // its projector under "model." too.
    const std::string projector = prefix == "model.vision_tower." ? "model.multi_modal_projector." : "multi_modal_projector.";

    // The hub stores the convolution as [out][channel][row][column], MLX conversions as
    // [out][row][column][channel]; it is kept channels outermost.
    const int p = c.patchSize;
    const TensorView& conv = store.require(prefix + "patch_conv.weight");
    const std::vector<int64_t> hubShape{c.hiddenSize, 3, p, p}, mlxShape{c.hiddenSize, p, p, 3};
    if (conv.shape == hubShape) {
        encoder->m_patchConv = floatTensor(store, conv.name, hubShape);
    } else if (conv.shape == mlxShape) {
        const std::vector<float> channelsLast = floatTensor(store, conv.name, mlxShape);
        encoder->m_patchConv.resize(channelsLast.size());
        // per is the floats of one kernel. With p = 16 it is 768, and channel 1 of row 1, column 2
        // moves from (1 · 16 + 2) · 3 + 1 = 55 to (1 · 16 + 1) · 16 + 2 = 274. encode lays out a
        // patch's pixels in this same order, and its plain dot product is right only while the two
        // agree.
        const size_t per = size_t(3) * size_t(p) * size_t(p);
        for (size_t o = 0; o < size_t(c.hiddenSize); ++o)
            for (size_t y = 0; y < size_t(p); ++y)
                for (size_t x = 0; x < size_t(p); ++x)
                    for (size_t ch = 0; ch < 3; ++ch)
                        encoder->m_patchConv[o * per + (ch * size_t(p) + y) * size_t(p) + x]
                            = channelsLast[o * per + (y * size_t(p) + x) * 3 + ch];
    } else {
        badShape(conv.name, "has the shape " + shapeText(conv) + ", which is no patch convolution of the encoder");
    }
    encoder->m_preNorm = normWeight(store, prefix + "ln_pre.weight", c.hiddenSize);
    const int D = c.hiddenSize;
    for (int i = 0; i < c.layers; ++i) {
        const std::string l = prefix + "transformer.layers." + std::to_string(i) + ".";
        Layer layer;
        layer.attentionNorm = normWeight(store, l + "attention_norm.weight", D);
        layer.ffnNorm = normWeight(store, l + "ffn_norm.weight", D);
        layer.query = linearWeight(store, l + "attention.q_proj", D, D);
        layer.key = linearWeight(store, l + "attention.k_proj", D, D);
        layer.value = linearWeight(store, l + "attention.v_proj", D, D);
        layer.output = linearWeight(store, l + "attention.o_proj", D, D);
        // The sizes are outputs, then inputs: gate and up widen D to intermediateSize, and down
        // brings it back.
        layer.gate = linearWeight(store, l + "feed_forward.gate_proj", c.intermediateSize, D);
        layer.up = linearWeight(store, l + "feed_forward.up_proj", c.intermediateSize, D);
        layer.down = linearWeight(store, l + "feed_forward.down_proj", D, c.intermediateSize);
        encoder->m_layers.push_back(std::move(layer));
    }
    encoder->m_projectorNorm = normWeight(store, projector + "norm.weight", D);
    // Four patches of D channels each go in and one row of D comes out.
    encoder->m_merge = linearWeight(store, projector + "patch_merger.merging_layer", D, 4 * D);
    encoder->m_linear1 = linearWeight(store, projector + "linear_1", c.textHidden, D);
    encoder->m_linear2 = linearWeight(store, projector + "linear_2", c.textHidden, c.textHidden);
    // Without biases both vectors stay empty, which is what encode tests before adding them.
    if (c.projectorBias) {
        encoder->m_bias1 = normWeight(store, projector + "linear_1.bias", c.textHidden);
        encoder->m_bias2 = normWeight(store, projector + "linear_2.bias", c.textHidden);
    }
    // One frequency for each rotated pair of a head. With headDim 64 and a theta of 10000 there
    // are 32, from 1 at i = 0 through 0.01 at i = 16.
    for (int i = 0; i < c.headDim / 2; ++i)
        encoder->m_inverseFrequencies.push_back(float(std::pow(c.ropeTheta, -2.0 * i / c.headDim)));
    encoder->m_weightBytes = store.byteSize({prefix, projector});
    encoder->m_pool = &pool;
    return encoder;
}

// Shrinks a picture whose longer side exceeds imageSize, keeping its proportions, but does not
// enlarge a small one; then rounds each side up to whole merge blocks. With imageSize 1024 and a
// unit of 32, 1000 × 2048 has the ratio 2, becomes 500 × 1024 and ends as 512 × 1024. The rounding
// can pass imageSize where that is no multiple of the unit: 1000 becomes 1024. A side that would
// shrink to nothing is held at 1 and so ends as one unit.
std::pair<int, int> PixtralEncoder::preparedSize(int height, int width, const Config& c)
{
    const double ratio = std::max(double(height) / c.imageSize, double(width) / c.imageSize);
    if (ratio > 1.0) {
        height = std::max(1, int(std::floor(height / ratio)));
        width = std::max(1, int(std::floor(width / ratio)));
    }
    const int unit = c.patchSize * c.mergeSize;
    return {((height - 1) / unit + 1) * unit, ((width - 1) / unit + 1) * unit};
}

// The result, not the picture it came from, is what tokens and encode take: its sides are
// multiples of the unit both divide by.
ImageTensor PixtralEncoder::prepare(const ImageTensor& rgb) const
{
    const auto [height, width] = preparedSize(rgb.height, rgb.width, m_config);
    ImageTensor pixels = ImagePixels::resize(rgb, height, width);
    ImagePixels::normalise(pixels, m_config.rescale, m_config.mean, m_config.std);
    return pixels;
}

// rows and columns count merged blocks, not patches. Two rows of three give three image tokens, a
// break, three image tokens and the end: 2 · (3 + 1) = 8 tokens. The last row takes the end token
// in place of a break.
std::vector<int32_t> PixtralEncoder::tokenLayout(int rows, int columns, const Config& c)
{
    std::vector<int32_t> tokens;
    tokens.reserve(size_t(rows) * size_t(columns + 1));
    for (int r = 0; r < rows; ++r) {
        tokens.insert(tokens.end(), size_t(columns), c.imageToken);
        tokens.push_back(r + 1 == rows ? c.endToken : c.breakToken);
    }
    return tokens;
}

// The divisions are exact for a prepared image. With a unit of 32, 512 × 1024 is 16 × 32 blocks:
// 528 tokens, of which 512 are image tokens, one for each row encode returns.
std::vector<int32_t> PixtralEncoder::tokens(const ImageTensor& image) const
{
    const int unit = m_config.patchSize * m_config.mergeSize;
    return tokenLayout(image.height / unit, image.width / unit, m_config);
}

// Counts the multiply-adds of the matrix products and doubles them; norms, rotations, activations
// and biases are left out. In perLayer the 4 stands for query, key, value and output, the 3 for
// gate, up and down, and 2 · n² · d for the scores and the weighing of the values. Here d is the
// full width, which covers all heads at once. Working in double keeps n² from overflowing an int.
double PixtralEncoder::flops(int patchRows, int patchColumns) const
{
    const Config& c = m_config;
    const double n = double(patchRows) * patchColumns, d = c.hiddenSize, merged = n / 4.0;
    const double perLayer = n * d * d * 4 + n * d * c.intermediateSize * 3 + 2 * n * n * d;
    return 2.0 * (n * 3.0 * c.patchSize * c.patchSize * d + c.layers * perLayer + merged * 4 * d * d
                  + merged * d * c.textHidden + merged * double(c.textHidden) * c.textHidden);
}

std::vector<float> PixtralEncoder::encode(const ImageTensor& image, const CancelToken& cancel) const
{
    const Config& c = m_config;
    const int p = c.patchSize;
    const int unit = p * c.mergeSize;
    // The pointer arithmetic below relies on these checks: three full planes of pixels, and sides
    // that divide evenly into patches and into 2 × 2 blocks. Rows and columns are therefore at
    // least 2.
    if (image.height <= 0 || image.width <= 0 || image.height % unit != 0 || image.width % unit != 0
        || image.pixels.size() != 3 * size_t(image.height) * size_t(image.width))
        throw RuntimeError("The image is not prepared for this encoder");
    ThreadPool& pool = *m_pool;
    const int rows = image.height / p, columns = image.width / p;
    const int n = rows * columns;
    const int D = c.hiddenSize, d = c.headDim, half = d / 2, quarter = d / 4;
    const int patchWidth = 3 * p * p;
    const float eps = float(c.visionEps);
    // The calls of fn may run at the same time, so each must write only the rows of its own i.
    auto eachToken = [&](int count, auto&& fn) { pool.run(count, [&](int i, int) { fn(i); }); };
    // Work on many rows at once goes to the pool in blocks of rows.
    constexpr int kBlock = 64;
    const int blocks = (n + kBlock - 1) / kBlock;

    // The convolution as a product of the patches' pixels with the kernels.
    std::vector<float> patches(size_t(n) * size_t(patchWidth));
    const size_t plane = size_t(image.height) * size_t(image.width);
    eachToken(n, [&](int i) {
        const int r = i / columns, col = i % columns;
        float* out = patches.data() + size_t(i) * size_t(patchWidth);
        for (int ch = 0; ch < 3; ++ch)
            for (int y = 0; y < p; ++y) {
                // Pixels lie in planes, one a channel. With p = 16, a width of 64 and i = 5, the
                // patch is row 1, column 1, and its first pixel in channel 0 is 16 · 64 + 16 =
                // 1040.
                const float* in = image.pixels.data() + size_t(ch) * plane + size_t(r * p + y) * size_t(image.width) + size_t(col * p);
                std::copy(in, in + p, out + (size_t(ch) * size_t(p) + size_t(y)) * size_t(p));
            }
    });
    std::vector<float> x(size_t(n) * size_t(D)), normed(x.size()), residual(x.size());
    // Patches do not overlap, so each output channel is one dot product of a patch with a kernel.
    // A block multiplies count × patchWidth by the transposed D × patchWidth kernels and writes
    // its own count rows of x.
    pool.run(blocks, [&](int b, int) {
        const int first = b * kBlock, count = std::min(n, first + kBlock) - first;
        blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, count, D, patchWidth, 1.0f,
                     patches.data() + size_t(first) * size_t(patchWidth), patchWidth, m_patchConv.data(), patchWidth, 0.0f,
                     x.data() + size_t(first) * size_t(D), D);
    });
    patches = {};
    eachToken(n, [&](int i) { rmsNorm(x.data() + size_t(i) * size_t(D), m_preNorm.data(), x.data() + size_t(i) * size_t(D), D, eps); });

    // Angles of each patch: its row for the even frequencies, its column for the odd ones.
    std::vector<float> cosines(size_t(n) * size_t(half)), sines(cosines.size());
    for (int i = 0; i < n; ++i) {
        const int r = i / columns, col = i % columns;
        for (int j = 0; j < half; ++j) {
            // With d = 64, half is 32 and quarter 16: j = 3 takes the row with frequency 6, j = 19
            // the column with frequency 7.
            const double angle = j < quarter ? double(r) * m_inverseFrequencies[size_t(2 * j)]
                                             : double(col) * m_inverseFrequencies[size_t(2 * (j - quarter) + 1)];
            cosines[size_t(i) * size_t(half) + size_t(j)] = float(std::cos(angle));
            sines[size_t(i) * size_t(half) + size_t(j)] = float(std::sin(angle));
        }
    }
    // Pairs element j with j + half, not with its neighbour, and reads both before writing either.
    // The angles depend on the patch alone, so all heads share them; the patch at row 0, column 0
    // has angle 0 and stays as it is.
    const auto rotate = [&](float* head, int i) {
        const float* cs = cosines.data() + size_t(i) * size_t(half);
        const float* sn = sines.data() + size_t(i) * size_t(half);
        for (int j = 0; j < half; ++j) {
            const float a = head[j], b = head[j + half];
            head[j] = a * cs[j] - b * sn[j];
            head[j + half] = b * cs[j] + a * sn[j];
        }
    };

    std::vector<float> q(x.size()), k(x.size()), v(x.size()), attention(x.size());
    std::vector<float> gate(size_t(n) * size_t(c.intermediateSize)), up(gate.size());
    // One buffer for each worker of the same pool, as attendAllPatches picks its buffer by the
    // worker's index. They are kept across layers, so they grow once and are used again.
    std::vector<Buffer> scores(size_t(pool.size()));
    Multiplier multiply(pool);
    const float scale = 1.0f / std::sqrt(float(d));
    const auto addResidual = [&](int i) {
        float* xi = x.data() + size_t(i) * size_t(D);
        const float* ri = residual.data() + size_t(i) * size_t(D);
        for (int j = 0; j < D; ++j)
            xi[j] += ri[j];
    };
    for (const Layer& layer : m_layers) {
        // Cancellation is seen between layers and once more before the projector; a layer that has
        // begun runs to its end.
        cancel.throwIfCancelled();
        eachToken(n, [&](int i) {
            rmsNorm(x.data() + size_t(i) * size_t(D), layer.attentionNorm.data(), normed.data() + size_t(i) * size_t(D), D, eps);
        });
        multiply.run({{&layer.query, q.data()}, {&layer.key, k.data()}, {&layer.value, v.data()}}, normed.data(), n);
        // Queries and keys are turned, values are not: position enters through the scores, where
        // the dot product of two turned vectors depends on the difference of their angles.
        eachToken(n, [&](int i) {
            for (int h = 0; h < c.heads; ++h) {
                rotate(q.data() + size_t(i) * size_t(D) + size_t(h) * size_t(d), i);
                rotate(k.data() + size_t(i) * size_t(D) + size_t(h) * size_t(d), i);
            }
        });
        // Every patch sees every patch of its image.
        attendAllPatches(pool, scores, q.data(), k.data(), v.data(), D, attention.data(), n, c.heads, d, scale);
        multiply.run({{&layer.output, residual.data()}}, attention.data(), n);
        // The attention's output has to be in x before the second norm reads it. Both steps touch
        // row i alone, so one task can do them in turn.
        eachToken(n, [&](int i) {
            addResidual(i);
            rmsNorm(x.data() + size_t(i) * size_t(D), layer.ffnNorm.data(), normed.data() + size_t(i) * size_t(D), D, eps);
        });
        multiply.run({{&layer.gate, gate.data()}, {&layer.up, up.data()}}, normed.data(), n);
        // The gated product replaces gate in place and is the input of down. down then overwrites
        // residual, which by now has been added to x.
        eachToken(n, [&](int i) {
            float* g = gate.data() + size_t(i) * size_t(c.intermediateSize);
            const float* u = up.data() + size_t(i) * size_t(c.intermediateSize);
            for (int j = 0; j < c.intermediateSize; ++j)
                g[j] = silu(g[j]) * u[j];
        });
        multiply.run({{&layer.down, residual.data()}}, gate.data(), n);
        eachToken(n, addResidual);
    }
    cancel.throwIfCancelled();

    // The projector. Each 2 × 2 block of patches becomes one row: channel by channel, the
    // block's four patches row by row.
    const float projectorEps = float(c.projectorEps);
    // Reads the encoder's final x with the epsilon from text_config, not the one used in the
    // layers; normed is free to be overwritten here.
    eachToken(n, [&](int i) {
        rmsNorm(x.data() + size_t(i) * size_t(D), m_projectorNorm.data(), normed.data() + size_t(i) * size_t(D), D, projectorEps);
    });
    const int mergedRows = rows / 2, mergedColumns = columns / 2, merged = mergedRows * mergedColumns;
    std::vector<float> blocksOfFour(size_t(merged) * 4 * size_t(D));
    eachToken(merged, [&](int m) {
        const int r = m / mergedColumns, col = m % mergedColumns;
        float* out = blocksOfFour.data() + size_t(m) * 4 * size_t(D);
        for (int kh = 0; kh < 2; ++kh)
            for (int kw = 0; kw < 2; ++kw) {
                // With 6 columns of patches, m = 4 is block row 1, column 1 and takes patches 14,
                // 15, 20 and 21. Channel ch of these four lands in out[4 · ch] to out[4 · ch + 3],
                // the input order merging_layer is applied to.
                const float* in = normed.data() + size_t((2 * r + kh) * columns + 2 * col + kw) * size_t(D);
                for (int ch = 0; ch < D; ++ch)
                    out[size_t(ch) * 4 + size_t(kh * 2 + kw)] = in[ch];
            }
    });
    std::vector<float> mergedOut(size_t(merged) * size_t(D)), hidden(size_t(merged) * size_t(c.textHidden)),
        out(hidden.size());
    // An image of a single block gives merged = 1, for which run takes its one-vector path; the
    // output has the same layout either way.
    multiply.run({{&m_merge, mergedOut.data()}}, blocksOfFour.data(), merged);
    multiply.run({{&m_linear1, hidden.data()}}, mergedOut.data(), merged);
    // The bias belongs to the first linear layer, so it is added before the activation; an empty
    // one counts as zero.
    eachToken(merged, [&](int m) {
        float* row = hidden.data() + size_t(m) * size_t(c.textHidden);
        for (int j = 0; j < c.textHidden; ++j)
            row[j] = gelu(row[j] + (m_bias1.empty() ? 0.0f : m_bias1[size_t(j)]));
    });
    multiply.run({{&m_linear2, out.data()}}, hidden.data(), merged);
    if (!m_bias2.empty()) {
        for (int m = 0; m < merged; ++m)
            for (int j = 0; j < c.textHidden; ++j)
                out[size_t(m) * size_t(c.textHidden) + size_t(j)] += m_bias2[size_t(j)];
    }
    // Row m belongs to the m-th image token of tokenLayout, left to right and top to bottom; break
    // and end tokens have no row here.
    return out;
}

} // namespace vorlex::runtime
