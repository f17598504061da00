/*
 * Turns an image into rows of embeddings for the text model with a vision transformer.
 * readConfig() checks the folder's settings, and load() uses them to fetch weights of matching
 * shapes. prepare() then resizes and normalises an image, tokens() gives its placeholder run, and
 * encode() computes one row per placeholder. encode() keeps patches in merge-block order, four
 * consecutive patches to a 2 × 2 block, and merge() relies on that order. Linear products run
 * without their biases, which are added in the loop that follows each product.
 */
#include "runtime/QwenVisionEncoder.h"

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

int visionDimension(element object, const char* key, int64_t limit, std::optional<int> fallback = std::nullopt)
{
    return JsonFile::dimension(object, key, limit, fallback, "The image encoder's configuration");
}

// Sums in double to limit rounding error, and uses the variance over n with eps inside the root,
// so a constant row yields just the bias instead of dividing by zero. n must be positive. Both
// sums are finished before out is written.
void layerNorm(const float* x, const float* weight, const float* bias, float* out, int n, float eps)
{
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < n; ++i)
        sum += x[i];
    const double mean = sum / n;
    for (int i = 0; i < n; ++i)
        squares += (x[i] - mean) * (x[i] - mean);
    const float scale = float(1.0 / std::sqrt(squares / n + eps));
    for (int i = 0; i < n; ++i)
        out[i] = float(x[i] - mean) * scale * weight[i] + bias[i];
}

// The two GELUs are not interchangeable: the blocks' MLPs use this tanh approximation, the mergers
// the exact erf form below.
float tanhGelu(float x) { return 0.5f * x * (1.0f + std::tanh(0.7978845608f * (x + 0.044715f * x * x * x))); }
float erfGelu(float x) { return 0.5f * x * (1.0f + std::erf(x * float(M_SQRT1_2))); }

// A number of preprocessor_config.json: at the top, or inside "size" under another name.
int64_t pixelLimit(element root, const char* key, const char* sizeKey, int64_t fallback)
{
    int64_t value = 0;
    // The top-level key wins, and "size" is consulted only when that key is absent or not an
    // integer. A value that was read must lie in 1 to 2^28; the fallback applies only when neither
    // place gives an integer.
    if (root[key].get_int64().get(value) == simdjson::SUCCESS || root["size"][sizeKey].get_int64().get(value) == simdjson::SUCCESS) {
        if (value <= 0 || value > (int64_t(1) << 28))
            throw RuntimeError(std::string("preprocessor_config.json has an invalid ") + key);
        return value;
    }
    return fallback;
}

// A missing or non-array key leaves out as it was, so the defaults survive; an array that is
// present must be complete and finite, and for image_std above zero.
void readChannels(element root, const char* key, std::array<double, 3>& out)
{
    simdjson::dom::array values;
    if (root[key].get_array().get(values) != simdjson::SUCCESS)
        return;
    if (values.size() != 3)
        throw RuntimeError(std::string("preprocessor_config.json's ") + key + " does not have three channels");
    size_t i = 0;
    for (element v : values) {
        double n = 0;
        if (v.get_double().get(n) != simdjson::SUCCESS || !std::isfinite(n) || (std::string_view(key) == "image_std" && n <= 0))
            throw RuntimeError(std::string("preprocessor_config.json's ") + key + " holds an invalid value");
        out[i++] = n;
    }
}

} // namespace

// Builds the configuration from config.json and, if the folder has one, preprocessor_config.json.
// Shapes and indexes are checked here because load() and encode() compute offsets from them
// without checking again.
QwenVisionEncoder::Config QwenVisionEncoder::readConfig(const QString& folder)
{
    const QDir dir(folder);
    const auto file = JsonFile::load(dir.filePath(QStringLiteral("config.json")));
    element vision;
    if (file->root()["vision_config"].get(vision) != simdjson::SUCCESS || !vision.is_object())
        throw RuntimeError("config.json has no vision_config");
    Config c;
    c.hiddenSize = visionDimension(vision, "hidden_size", 1 << 14);
    c.intermediateSize = visionDimension(vision, "intermediate_size", 1 << 16);
    c.layers = visionDimension(vision, "depth", 256);
    c.heads = visionDimension(vision, "num_heads", 256);
    c.patchSize = visionDimension(vision, "patch_size", 64, 16);
    c.temporalPatch = visionDimension(vision, "temporal_patch_size", 8, 2);
    c.mergeSize = visionDimension(vision, "spatial_merge_size", 8, 2);
    c.textHidden = visionDimension(vision, "out_hidden_size", 1 << 16);
    const int table = visionDimension(vision, "num_position_embeddings", 1 << 16, 2304);
    // Only the number of entries is stored, so the side is recovered from it: 2304 entries give 48
    // × 48. Rounding and squaring again rejects a count such as 2300.
    c.positionSide = int(std::lround(std::sqrt(double(table))));
    if (c.positionSide * c.positionSide != table)
        throw RuntimeError("The image encoder's position table is not square");
    // The block order in encode(), the groups of four in merge() and the 4 * D merger widths all
    // assume a merge size of 2.
    if (c.mergeSize != 2)
        throw UnsupportedModelError("Image patches merged other than 2 × 2 are not supported yet");
    // Rotation pairs the two halves of a head, and each half is shared equally by row and column,
    // hence the factor of four. A width of 1024 with 16 heads gives 64 per head: 32 pairs, 16 for
    // each direction.
    if (c.hiddenSize % c.heads != 0 || (c.hiddenSize / c.heads) % 4 != 0)
        throw RuntimeError("The image encoder's heads do not divide its width into rotary quarters");
    std::string_view activation = "gelu_pytorch_tanh";
    if (vision["hidden_act"].get_string().get(activation) == simdjson::SUCCESS && activation != "gelu_pytorch_tanh")
        throw UnsupportedModelError("The image encoder's activation " + std::string(activation) + " is not supported yet");
    // The list's order matters: place k selects both the merger's weights and the section of the
    // output row it fills. Without the key the list stays as it is and no such mergers are loaded.
    simdjson::dom::array deepstack;
    if (vision["deepstack_visual_indexes"].get_array().get(deepstack) == simdjson::SUCCESS) {
        for (element e : deepstack) {
            int64_t index = -1;
            if (e.get_int64().get(index) != simdjson::SUCCESS || index < 0 || index >= c.layers)
                throw RuntimeError("config.json has an invalid deepstack_visual_indexes");
            c.deepstackLayers.push_back(int(index));
        }
    }
    int64_t token = 0;
    if (file->root()["image_token_id"].get_int64().get(token) == simdjson::SUCCESS) {
        if (token < 0 || token > INT32_MAX)
            throw RuntimeError("config.json has an invalid image_token_id");
        c.imageToken = int32_t(token);
    }
    const QString preprocessor = dir.filePath(QStringLiteral("preprocessor_config.json"));
    if (QFileInfo::exists(preprocessor)) {
        const auto pre = JsonFile::load(preprocessor);
        const element root = pre->root();
        c.minPixels = pixelLimit(root, "min_pixels", "shortest_edge", c.minPixels);
        c.maxPixels = pixelLimit(root, "max_pixels", "longest_edge", c.maxPixels);
        // Compared only after both are read, since one limit may come from the file and the other
        // from the defaults.
        if (c.minPixels > c.maxPixels)
            throw RuntimeError("preprocessor_config.json allows fewer pixels at most than at least");
        readChannels(root, "image_mean", c.mean);
        readChannels(root, "image_std", c.std);
    }
    return c;
}

// Reads the tensors with shapes derived from config and throws when the prefix is not found or the
// convolution has neither known layout. The encoder stores just the address of pool, so pool must
// outlive it.
std::unique_ptr<QwenVisionEncoder> QwenVisionEncoder::load(const QString& folder, const Config& config, ThreadPool& pool)
{
    blas();
    std::unique_ptr<QwenVisionEncoder> encoder(new QwenVisionEncoder);
    encoder->m_config = config;
    const Config& c = encoder->m_config;
    encoder->m_weights = WeightStore::open(folder);
    const WeightStore& store = *encoder->m_weights;
    const std::string prefix = store.prefixOf({"model.visual.", "visual.", "vision_tower."}, "patch_embed.proj.weight");
    if (prefix.empty())
        throw RuntimeError("The folder has no image encoder weights (visual.patch_embed.proj.weight)");
    const int D = c.hiddenSize, p = c.patchSize, t = c.temporalPatch;

    // The hub's convolution is [out][channel][time][row][column], MLX's [out][time][row][column]
    // [channel]; the time axis sees the same image twice, so its kernels are summed.
    const TensorView& conv = store.require(prefix + "patch_embed.proj.weight");
    const std::vector<int64_t> hubShape{D, 3, t, p, p}, mlxShape{D, t, p, p, 3};
    const bool hub = conv.shape == hubShape;
    if (!hub && conv.shape != mlxShape)
        badShape(conv.name, "has the shape " + shapeText(conv) + ", which is no patch convolution of the encoder");
    const std::vector<float> kernel = floatTensor(store, conv.name, conv.shape);
    // Weights per output channel, 3 · p · p: 768 for a patch side of 16. The time axis is gone
    // from this count.
    const size_t per = size_t(3) * size_t(p) * size_t(p);
    encoder->m_patchConv.assign(size_t(D) * per, 0.0f);
    for (size_t o = 0; o < size_t(D); ++o)
        for (size_t ch = 0; ch < 3; ++ch)
            for (size_t time = 0; time < size_t(t); ++time)
                for (size_t y = 0; y < size_t(p); ++y)
                    for (size_t x = 0; x < size_t(p); ++x) {
                        // Both source layouts land in one target order: channel, row, column. The
                        // target index has no time term, so += adds up the kernels of all time
                        // steps, which is why the buffer starts at zero.
                        const size_t from = hub ? (((o * 3 + ch) * size_t(t) + time) * size_t(p) + y) * size_t(p) + x
                                                : (((o * size_t(t) + time) * size_t(p) + y) * size_t(p) + x) * 3 + ch;
                        encoder->m_patchConv[o * per + (ch * size_t(p) + y) * size_t(p) + x] += kernel[from];
                    }
    encoder->m_patchBias = normWeight(store, prefix + "patch_embed.proj.bias", D);
    const int side = c.positionSide;
    encoder->m_positions = floatTensor(store, prefix + "pos_embed.weight", {int64_t(side) * side, D});
    for (int i = 0; i < c.layers; ++i) {
        const std::string b = prefix + "blocks." + std::to_string(i) + ".";
        Block block;
        block.norm1 = normWeight(store, b + "norm1.weight", D);
        block.norm1Bias = normWeight(store, b + "norm1.bias", D);
        block.norm2 = normWeight(store, b + "norm2.weight", D);
        block.norm2Bias = normWeight(store, b + "norm2.bias", D);
        block.qkv = linearWeight(store, b + "attn.qkv", 3 * D, D);
        block.qkvBias = normWeight(store, b + "attn.qkv.bias", 3 * D);
        block.proj = linearWeight(store, b + "attn.proj", D, D);
        block.projBias = normWeight(store, b + "attn.proj.bias", D);
        block.fc1 = linearWeight(store, b + "mlp.linear_fc1", c.intermediateSize, D);
        block.fc1Bias = normWeight(store, b + "mlp.linear_fc1.bias", c.intermediateSize);
        block.fc2 = linearWeight(store, b + "mlp.linear_fc2", D, c.intermediateSize);
        block.fc2Bias = normWeight(store, b + "mlp.linear_fc2.bias", D);
        encoder->m_blocks.push_back(std::move(block));
    }
    // normWidth must agree with the normFirst flag later given to merge(): D when patches are
    // normed singly, 4 * D when a joined group is.
    const auto merger = [&](const std::string& m, int normWidth) {
        Merger out;
        out.norm = normWeight(store, m + "norm.weight", normWidth);
        out.normBias = normWeight(store, m + "norm.bias", normWidth);
        out.fc1 = linearWeight(store, m + "linear_fc1", 4 * D, 4 * D);
        out.fc1Bias = normWeight(store, m + "linear_fc1.bias", 4 * D);
        out.fc2 = linearWeight(store, m + "linear_fc2", c.textHidden, 4 * D);
        out.fc2Bias = normWeight(store, m + "linear_fc2.bias", c.textHidden);
        return out;
    };
    encoder->m_merger = merger(prefix + "merger.", D);
    // The tensors are numbered by place in the list, not by block: for layers 5, 11 and 17 the
    // names end in 0, 1 and 2.
    for (size_t k = 0; k < c.deepstackLayers.size(); ++k)
        encoder->m_deepstack.push_back(merger(prefix + "deepstack_merger_list." + std::to_string(k) + ".", 4 * D));
    encoder->m_weightBytes = store.byteSize({prefix});
    encoder->m_pool = &pool;
    return encoder;
}

// Rounds each side to a multiple of patchSize × mergeSize, then rescales if the area misses the
// limits. With a factor of 32, 1000 × 700 becomes 992 × 704. Both sides must be positive, as the
// enlarging branch divides by their product.
std::pair<int, int> QwenVisionEncoder::preparedSize(int height, int width, const Config& c)
{
    const double factor = c.patchSize * c.mergeSize;
    const double h = height, w = width;
    double rows = std::max(factor, std::nearbyint(h / factor) * factor);
    double columns = std::max(factor, std::nearbyint(w / factor) * factor);
    if (rows * columns > double(c.maxPixels)) {
        // Scales from the original sides, not the rounded ones, and rounds down to stay under the
        // limit. For a limit of 1,000,000, 2000 × 1500 gives beta 1.732 and 1152 × 864, or 995,328
        // pixels. The max() keeps a very thin image from getting a side of zero.
        const double beta = std::sqrt(h * w / double(c.maxPixels));
        rows = std::max(factor, std::floor(h / beta / factor) * factor);
        columns = std::max(factor, std::floor(w / beta / factor) * factor);
    } else if (rows * columns < double(c.minPixels)) {
        // Rounds up so that the area reaches the minimum. For a minimum of 65,536, 100 × 50 gives
        // beta 3.62 and 384 × 192, or 73,728 pixels.
        const double beta = std::sqrt(double(c.minPixels) / (h * w));
        rows = std::ceil(h * beta / factor) * factor;
        columns = std::ceil(w * beta / factor) * factor;
    }
    return {int(rows), int(columns)};
}

// The sides become whole multiples of the merged patch, which encode() requires.
ImageTensor QwenVisionEncoder::prepare(const ImageTensor& rgb) const
{
    const auto [height, width] = preparedSize(rgb.height, rgb.width, m_config);
    ImageTensor pixels = ImagePixels::resize(rgb, height, width);
    ImagePixels::normalise(pixels, m_config.rescale, m_config.mean, m_config.std);
    return pixels;
}

// The grid counts merged patches, not patches: 992 × 704 with a unit of 32 gives 31 × 22. A value
// is always returned, so tokens() can dereference it unchecked.
std::optional<std::pair<int, int>> QwenVisionEncoder::tokenGrid(const ImageTensor& image) const
{
    const int unit = m_config.patchSize * m_config.mergeSize;
    return std::pair(image.height / unit, image.width / unit);
}

// The count equals the number of rows encode() returns, 682 for a 31 × 22 grid, so placeholders
// and embeddings pair up one to one.
std::vector<int32_t> QwenVisionEncoder::tokens(const ImageTensor& image) const
{
    const auto [rows, columns] = *tokenGrid(image);
    return std::vector<int32_t>(size_t(rows) * size_t(columns), m_config.imageToken);
}

// Stretches the square table over the patch grid by bilinear interpolation. The result is in plain
// row-major order, so encode() has to look entries up by row and column.
std::vector<float> QwenVisionEncoder::interpolatePositions(const std::vector<float>& table, int side, int width, int rows,
                                                           int columns)
{
    std::vector<float> out(size_t(rows) * size_t(columns) * size_t(width));
    // Maps the first and last patch exactly onto the table's edges: with side 48 and 5 patches,
    // patch 1 lies at 47 / 4 = 11.75. A single patch takes position 0, which avoids dividing by
    // zero.
    const auto at = [&](int count, int i) { return count == 1 ? 0.0 : double(i) * (side - 1) / (count - 1); };
    for (int r = 0; r < rows; ++r) {
        const double y = at(rows, r);
        // At the far edge y0 is already side - 1; the clamp keeps y1 inside the table, and fy is 0
        // there, so the repeated cell adds nothing.
        const int y0 = int(std::floor(y)), y1 = std::min(side - 1, y0 + 1);
        const double fy = y - y0;
        for (int c = 0; c < columns; ++c) {
            const double x = at(columns, c);
            const int x0 = int(std::floor(x)), x1 = std::min(side - 1, x0 + 1);
            const double fx = x - x0;
            // The weights add up to 1. For fy = 0.75 and fx = 0.5 they are 0.125, 0.125, 0.375 and
            // 0.375, in the order of cells below.
            const double weights[4] = {(1 - fy) * (1 - fx), (1 - fy) * fx, fy * (1 - fx), fy * fx};
            const int cells[4] = {y0 * side + x0, y0 * side + x1, y1 * side + x0, y1 * side + x1};
            float* o = out.data() + (size_t(r) * size_t(columns) + size_t(c)) * size_t(width);
            for (int j = 0; j < width; ++j) {
                double v = 0;
                for (int k = 0; k < 4; ++k)
                    v += weights[k] * table[size_t(cells[k]) * size_t(width) + size_t(j)];
                o[j] = float(v);
            }
        }
    }
    return out;
}

// Counts multiply-add pairs and doubles them at the end. Norms, biases, activations and rotations
// are left out.
double QwenVisionEncoder::flops(int patchRows, int patchColumns) const
{
    const Config& c = m_config;
    const double n = double(patchRows) * patchColumns, d = c.hiddenSize, merged = n / 4.0;
    // The terms are the query, key, value and output projections (3 + 1 times n · d²), the MLP's
    // two layers, and attention's scores and weighted sums, which grow with n².
    const double perBlock = n * d * d * 4 + n * d * c.intermediateSize * 2 + 2 * n * n * d;
    const double mergers = double(1 + c.deepstackLayers.size()) * merged * (16 * d * d + 4 * d * c.textHidden);
    return 2.0 * (n * 3.0 * c.patchSize * c.patchSize * d + c.layers * perBlock + mergers);
}

// Projects each group of four patches to one row of textHidden values. x must be in merge-block
// order and n a multiple of four. Consecutive rows of out begin stride floats apart, so several
// mergers can fill different sections of the same rows.
void QwenVisionEncoder::merge(const Merger& merger, bool normFirst, const std::vector<float>& x, int n, float* out,
                              size_t stride) const
{
    ThreadPool& pool = *m_pool;
    const int D = m_config.hiddenSize, merged = n / 4, wide = 4 * D;
    const float eps = float(m_config.eps);
    // Groups of four consecutive patches, normed per patch before or per group after.
    std::vector<float> grouped(x.size());
    pool.run(merged, [&](int m, int) {
        float* g = grouped.data() + size_t(m) * size_t(wide);
        const float* in = x.data() + size_t(m) * size_t(wide);
        // The two kinds differ in what shares a mean and variance: each patch by itself here, or
        // the whole group of 4 * D values in the other branch.
        if (normFirst) {
            for (int k = 0; k < 4; ++k)
                layerNorm(in + size_t(k) * size_t(D), merger.norm.data(), merger.normBias.data(), g + size_t(k) * size_t(D), D, eps);
        } else {
            layerNorm(in, merger.norm.data(), merger.normBias.data(), g, wide, eps);
        }
    });
    std::vector<float> hidden(grouped.size()), result(size_t(merged) * size_t(m_config.textHidden));
    Multiplier multiply(pool);
    multiply.run({{&merger.fc1, hidden.data()}}, grouped.data(), merged);
    pool.run(merged, [&](int m, int) {
        float* row = hidden.data() + size_t(m) * size_t(wide);
        for (int j = 0; j < wide; ++j)
            row[j] = erfGelu(row[j] + merger.fc1Bias[size_t(j)]);
    });
    multiply.run({{&merger.fc2, result.data()}}, hidden.data(), merged);
    // result is densely packed while out is strided, so the rows are copied one by one, with the
    // last bias added on the way.
    for (int m = 0; m < merged; ++m)
        for (int j = 0; j < m_config.textHidden; ++j)
            out[size_t(m) * stride + size_t(j)] = result[size_t(m) * size_t(m_config.textHidden) + size_t(j)] + merger.fc2Bias[size_t(j)];
}

// Runs patch embedding, positions, the transformer blocks and the mergers. The returned rows are
// outputWidth() wide and follow the merged grid row by row, one for each token of tokens().
std::vector<float> QwenVisionEncoder::encode(const ImageTensor& image, const CancelToken& cancel) const
{
    const Config& c = m_config;
    const int p = c.patchSize;
    const int unit = p * c.mergeSize;
    // The patch copies below index the pixels without bounds checks, so the sides must be whole
    // merged patches and the buffer must hold exactly three planes.
    if (image.height <= 0 || image.width <= 0 || image.height % unit != 0 || image.width % unit != 0
        || image.pixels.size() != 3 * size_t(image.height) * size_t(image.width))
        throw RuntimeError("The image is not prepared for this encoder");
    ThreadPool& pool = *m_pool;
    const int rows = image.height / p, columns = image.width / p, n = rows * columns;
    const int D = c.hiddenSize, d = D / c.heads, half = d / 2, quarter = d / 4, patchWidth = 3 * p * p;
    const float eps = float(c.eps);
    auto eachToken = [&](int count, auto&& fn) { pool.run(count, [&](int i, int) { fn(i); }); };
    constexpr int kBlock = 64;
    // Rounds up so a partial block is covered: 100 patches make 2 blocks, the second with 36.
    const int blocks = (n + kBlock - 1) / kBlock;

    // Patch i in merge-block order: block i / 4 of the merged grid, then its 2 × 2 row by row.
    std::vector<int> patchRow(static_cast<size_t>(n)), patchColumn(static_cast<size_t>(n));
    // With 6 columns, patch 7 has m = 1 and k = 3, hence row 1 and column 3. The order keeps the
    // four patches of a merged token adjacent in memory, so merge() needs no gathering step.
    for (int i = 0; i < n; ++i) {
        const int m = i / 4, k = i % 4;
        patchRow[size_t(i)] = 2 * (m / (columns / 2)) + k / 2;
        patchColumn[size_t(i)] = 2 * (m % (columns / 2)) + k % 2;
    }
    std::vector<float> patches(size_t(n) * size_t(patchWidth));
    const size_t plane = size_t(image.height) * size_t(image.width);
    eachToken(n, [&](int i) {
        float* out = patches.data() + size_t(i) * size_t(patchWidth);
        for (int ch = 0; ch < 3; ++ch)
            for (int y = 0; y < p; ++y) {
                // Each patch is laid out channel, row, column, exactly as m_patchConv is, which
                // turns the convolution into a plain matrix product.
                const float* in = image.pixels.data() + size_t(ch) * plane
                                  + size_t(patchRow[size_t(i)] * p + y) * size_t(image.width) + size_t(patchColumn[size_t(i)] * p);
                std::copy(in, in + p, out + (size_t(ch) * size_t(p) + size_t(y)) * size_t(p));
            }
    });
    std::vector<float> x(size_t(n) * size_t(D)), normed(x.size()), residual(x.size());
    pool.run(blocks, [&](int b, int) {
        const int first = b * kBlock, count = std::min(n, first + kBlock) - first;
        blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, count, D, patchWidth, 1.0f,
                     patches.data() + size_t(first) * size_t(patchWidth), patchWidth, m_patchConv.data(), patchWidth, 0.0f,
                     x.data() + size_t(first) * size_t(D), D);
    });
    // Frees the pixel copies before the larger buffers of the blocks are allocated.
    patches = {};
    const std::vector<float> table = interpolatePositions(m_positions, c.positionSide, D, rows, columns);
    eachToken(n, [&](int i) {
        float* xi = x.data() + size_t(i) * size_t(D);
        // x is in merge-block order but table is row-major, so using i directly would give most
        // patches another patch's position.
        const float* pos = table.data() + (size_t(patchRow[size_t(i)]) * size_t(columns) + size_t(patchColumn[size_t(i)])) * size_t(D);
        for (int j = 0; j < D; ++j)
            xi[j] += m_patchBias[size_t(j)] + pos[j];
    });

    // The first quarter of the frequencies turn with the row, the second with the column.
    std::vector<float> cosines(size_t(n) * size_t(half)), sines(cosines.size());
    // Angles depend only on the patch, so they are computed once and reused by all blocks and
    // heads. For half = 32, j = 17 belongs to the column with f = 1; a ropeTheta of 10000 then
    // gives the factor 10000^(-2/32), about 0.562.
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < half; ++j) {
            const int f = j % quarter;
            const double inverse = std::pow(c.ropeTheta, -2.0 * f / half);
            const double angle = (j < quarter ? patchRow[size_t(i)] : patchColumn[size_t(i)]) * inverse;
            cosines[size_t(i) * size_t(half) + size_t(j)] = float(std::cos(angle));
            sines[size_t(i) * size_t(half) + size_t(j)] = float(std::sin(angle));
        }
    }
    // Rotates value j together with value j + half, not with its neighbour. Both are read before
    // either is written, as the rotation is done in place.
    const auto rotate = [&](float* head, int i) {
        const float* cs = cosines.data() + size_t(i) * size_t(half);
        const float* sn = sines.data() + size_t(i) * size_t(half);
        for (int j = 0; j < half; ++j) {
            const float a = head[j], b = head[j + half];
            head[j] = a * cs[j] - b * sn[j];
            head[j + half] = b * cs[j] + a * sn[j];
        }
    };

    const int merged = n / 4, rowWidth = outputWidth();
    // A row must have room for the final merger's textHidden values followed by as many again for
    // each deepstack layer.
    std::vector<float> out(size_t(merged) * size_t(rowWidth));
    std::vector<float> qkv(size_t(n) * 3 * size_t(D)), attention(x.size());
    std::vector<float> hidden(size_t(n) * size_t(c.intermediateSize));
    std::vector<Buffer> scores(size_t(pool.size()));
    Multiplier multiply(pool);
    const float scale = 1.0f / std::sqrt(float(d));
    const int stride = 3 * D;
    // Adds a block's output to x along with the bias the product left out. Both the attention and
    // the MLP go through residual, so it must be added before the next product overwrites it.
    const auto addResidual = [&](int i, const std::vector<float>& bias) {
        float* xi = x.data() + size_t(i) * size_t(D);
        const float* ri = residual.data() + size_t(i) * size_t(D);
        for (int j = 0; j < D; ++j)
            xi[j] += ri[j] + bias[size_t(j)];
    };
    for (size_t index = 0; index < m_blocks.size(); ++index) {
        const Block& block = m_blocks[index];
        // Cancelling takes effect between blocks; a block that has begun runs to its end.
        cancel.throwIfCancelled();
        eachToken(n, [&](int i) {
            layerNorm(x.data() + size_t(i) * size_t(D), block.norm1.data(), block.norm1Bias.data(),
                      normed.data() + size_t(i) * size_t(D), D, eps);
        });
        // One product yields all three projections: a row holds D query values, D key values and D
        // value values, hence the stride of 3 * D.
        multiply.run({{&block.qkv, qkv.data()}}, normed.data(), n);
        eachToken(n, [&](int i) {
            float* row = qkv.data() + size_t(i) * size_t(stride);
            for (int j = 0; j < stride; ++j)
                row[j] += block.qkvBias[size_t(j)];
            // Only queries and keys are rotated, so position affects how strongly patches attend
            // to each other but not the content that is passed on.
            for (int h = 0; h < c.heads; ++h) {
                rotate(row + size_t(h) * size_t(d), i);
                rotate(row + size_t(D) + size_t(h) * size_t(d), i);
            }
        });
        attendAllPatches(pool, scores, qkv.data(), qkv.data() + D, qkv.data() + 2 * size_t(D), stride, attention.data(), n,
                         c.heads, d, scale);
        multiply.run({{&block.proj, residual.data()}}, attention.data(), n);
        // The order within the loop matters: the second norm must see x with the attention output
        // already added. Rows do not depend on each other, so both steps share one pass.
        eachToken(n, [&](int i) {
            addResidual(i, block.projBias);
            layerNorm(x.data() + size_t(i) * size_t(D), block.norm2.data(), block.norm2Bias.data(),
                      normed.data() + size_t(i) * size_t(D), D, eps);
        });
        multiply.run({{&block.fc1, hidden.data()}}, normed.data(), n);
        eachToken(n, [&](int i) {
            float* row = hidden.data() + size_t(i) * size_t(c.intermediateSize);
            for (int j = 0; j < c.intermediateSize; ++j)
                row[j] = tanhGelu(row[j] + block.fc1Bias[size_t(j)]);
        });
        multiply.run({{&block.fc2, residual.data()}}, hidden.data(), n);
        eachToken(n, [&](int i) { addResidual(i, block.fc2Bias); });
        // Taps x after the whole block, MLP included, without changing it. Section 0 of a row is
        // left for the final merger: with textHidden 2048, k = 1 writes from offset 4096.
        for (size_t k = 0; k < c.deepstackLayers.size(); ++k) {
            if (c.deepstackLayers[k] == int(index))
                merge(m_deepstack[k], false, x, n, out.data() + (1 + k) * size_t(c.textHidden), size_t(rowWidth));
        }
    }
    cancel.throwIfCancelled();
    // Fills the first textHidden values of each row from the last block's output, norming patches
    // singly as this merger's norm weights are D wide.
    merge(m_merger, true, x, n, out.data(), size_t(rowWidth));
    return out;
}

} // namespace vorlex::runtime
