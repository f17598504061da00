#include "runtime/LayerWeights.h"

#include "runtime/RuntimeError.h"

namespace vorlex::runtime {

[[noreturn]] void badShape(const std::string& name, const std::string& what)
{
    throw RuntimeError("The tensor " + name + " " + what);
}

std::string shapeText(const TensorView& t)
{
    std::string text = "[";
    for (size_t i = 0; i < t.shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(t.shape[i]);
    return text + "]";
}

namespace {

// U8 scales and no biases: MXFP4, 4 bits in groups of 32.
WeightMatrix mxfp4Weight(const std::string& prefix, const TensorView& weight, const TensorView& scales,
                         const TensorView* biases, int rows, int cols)
{
    if (biases)
        badShape(prefix + ".biases", "stands beside U8 scales, which MXFP4 weights have without biases");
    if (cols % 32 != 0 || weight.type != DType::U32 || weight.shape != std::vector<int64_t>{rows, cols / 8})
        badShape(prefix + ".weight", "has the shape " + shapeText(weight) + ", which is no MXFP4 weight of "
                                         + std::to_string(rows) + " × " + std::to_string(cols));
    if (scales.shape != std::vector<int64_t>{rows, cols / 32})
        badShape(prefix + ".scales", "has the shape " + shapeText(scales) + ", which is not one exponent per 32 values");
    WeightMatrix w;
    w.rows = rows;
    w.cols = cols;
    w.data = weight.data;
    w.type = DType::U32;
    w.bits = 4;
    w.groupSize = 32;
    w.scaleType = DType::U8;
    w.scales = scales.data;
    w.mode = WeightMatrix::Mode::Mxfp4;
    return w;
}

// Beside U8 scales the biases may be missing.
const TensorView* biasesBeside(const WeightStore& store, const std::string& prefix, const TensorView* scales)
{
    if (!scales)
        return nullptr;
    return scales->type == DType::U8 ? store.find(prefix + ".biases") : &store.require(prefix + ".biases");
}

// The weight of one linear layer from its tensors (scales null when dense), which are 2-D
// or, inside a stacked tensor, one expert's slice of it.
WeightMatrix weightOf(const std::string& prefix, const TensorView& weight, const TensorView* scales,
                      const TensorView* biases, int rows, int cols)
{
    const std::string name = prefix + ".weight";
    WeightMatrix w;
    w.rows = rows;
    w.cols = cols;
    w.data = weight.data;
    if (!scales) {
        if (!isFloatType(weight.type))
            badShape(name, "has the type " + std::string(dtypeName(weight.type)) + " but no quantisation scales");
        if (weight.shape != std::vector<int64_t>{rows, cols})
            badShape(name, "has the shape " + shapeText(weight) + ", expected [" + std::to_string(rows) + ", "
                               + std::to_string(cols) + "]");
        w.type = weight.type;
        return w;
    }
    if (scales->type == DType::U8)
        return mxfp4Weight(prefix, weight, *scales, biases, rows, cols);
    if (!biases)
        badShape(prefix + ".biases", "is missing beside its scales");
    if (weight.type != DType::U32 || weight.shape.size() != 2 || weight.shape[0] != rows || weight.shape[1] <= 0)
        badShape(name, "is not a quantised weight of " + std::to_string(rows) + " rows");
    // The configuration already turned away bit widths other than 4 and 8.
    const int64_t packed = weight.shape[1];
    const int64_t bits = packed * 32 / cols;
    if ((packed * 32) % cols != 0 || (bits != 4 && bits != 8))
        badShape(name, "packs " + std::to_string(packed) + " words per row, which fits " + std::to_string(cols)
                           + " columns at neither 4 nor 8 bits");
    if (!isFloatType(scales->type) || scales->shape.size() != 2 || scales->shape[0] != rows || scales->shape[1] <= 0
        || cols % scales->shape[1] != 0)
        badShape(prefix + ".scales", "has the shape " + shapeText(*scales) + ", which fits no group size");
    if (biases->type != scales->type || biases->shape != scales->shape)
        badShape(prefix + ".biases", "does not match its scales");
    const int64_t groupSize = cols / scales->shape[1];
    if (groupSize != 32 && groupSize != 64 && groupSize != 128)
        throw UnsupportedModelError("Quantisation groups of " + std::to_string(groupSize) + " are not supported");
    w.type = DType::U32;
    w.bits = int(bits);
    w.groupSize = int(groupSize);
    w.scaleType = scales->type;
    w.scales = scales->data;
    w.biases = biases->data;
    return w;
}

// Slice index of a tensor with a leading axis of count, as a tensor of its own (no copy).
TensorView slice(const TensorView& t, int index, int count)
{
    if (t.shape.size() != 3 || t.shape[0] != count)
        badShape(t.name, "has the shape " + shapeText(t) + ", expected " + std::to_string(count) + " stacked matrices");
    TensorView s;
    s.name = t.name;
    s.type = t.type;
    s.shape = {t.shape[1], t.shape[2]};
    s.byteSize = t.byteSize / size_t(count);
    s.data = t.data + size_t(index) * s.byteSize;
    return s;
}

void checkMode(const ModelConfig& config, const std::string& prefix, const WeightMatrix& w)
{
    if (!w.isQuantized() || config.declaresMxfp4(prefix) == w.isMxfp4())
        return;
    const char* found = w.isMxfp4() ? "MXFP4" : "affine";
    const char* declared = w.isMxfp4() ? "affine" : "mxfp4";
    badShape(prefix + ".weight", std::string("is quantised as ") + found + ", but config.json declares " + declared);
}

} // namespace

WeightMatrix linearWeight(const WeightStore& store, const std::string& prefix, int rows, int cols)
{
    const TensorView& weight = store.require(prefix + ".weight");
    const TensorView* scales = store.find(prefix + ".scales");
    return weightOf(prefix, weight, scales, biasesBeside(store, prefix, scales), rows, cols);
}

std::vector<WeightMatrix> stackedWeights(const WeightStore& store, const std::string& prefix, int count, int rows, int cols)
{
    const TensorView& weight = store.require(prefix + ".weight");
    const TensorView* scales = store.find(prefix + ".scales");
    const TensorView* biases = biasesBeside(store, prefix, scales);
    std::vector<WeightMatrix> matrices;
    for (int i = 0; i < count; ++i) {
        const TensorView w = slice(weight, i, count);
        if (!scales) {
            matrices.push_back(weightOf(prefix, w, nullptr, nullptr, rows, cols));
            continue;
        }
        const TensorView s = slice(*scales, i, count);
        if (!biases) {
            matrices.push_back(weightOf(prefix, w, &s, nullptr, rows, cols));
            continue;
        }
        const TensorView b = slice(*biases, i, count);
        matrices.push_back(weightOf(prefix, w, &s, &b, rows, cols));
    }
    return matrices;
}

WeightMatrix linearWeight(const WeightStore& store, const ModelConfig& config, const std::string& prefix, int rows, int cols)
{
    WeightMatrix w = linearWeight(store, prefix, rows, cols);
    checkMode(config, prefix, w);
    return w;
}

std::vector<WeightMatrix> stackedWeights(const WeightStore& store, const ModelConfig& config, int count,
                                         const std::string& prefix, int rows, int cols)
{
    std::vector<WeightMatrix> matrices = stackedWeights(store, prefix, count, rows, cols);
    checkMode(config, prefix, matrices.front());
    return matrices;
}

WeightMatrix weightRows(const WeightMatrix& w, int first, int count)
{
    WeightMatrix rows = w;
    rows.rows = count;
    const auto* data = static_cast<const unsigned char*>(w.data);
    if (!w.isQuantized()) {
        rows.data = data + size_t(first) * size_t(w.cols) * dtypeSize(w.type);
        return rows;
    }
    rows.data = w.rowData(size_t(first));
    rows.scales = w.rowScales(size_t(first));
    // MXFP4 weights have no biases.
    if (w.biases)
        rows.biases = w.rowBiases(size_t(first));
    return rows;
}

std::vector<float> normWeight(const WeightStore& store, const std::string& name, int size)
{
    return floatTensor(store, name, {size});
}

std::vector<float> floatTensor(const WeightStore& store, const std::string& name, const std::vector<int64_t>& shape)
{
    const TensorView& t = store.require(name);
    if (!isFloatType(t.type) || t.shape != shape) {
        std::string expected = "[";
        for (size_t i = 0; i < shape.size(); ++i)
            expected += (i ? ", " : "") + std::to_string(shape[i]);
        badShape(name, "has the shape " + shapeText(t) + ", expected " + expected + "]");
    }
    std::vector<float> values(size_t(t.elementCount()));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = loadFloat(t.data, i, t.type);
    return values;
}

} // namespace vorlex::runtime
