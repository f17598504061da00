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

WeightMatrix linearWeight(const WeightStore& store, const std::string& prefix, int rows, int cols)
{
    const std::string name = prefix + ".weight";
    const TensorView& weight = store.require(name);
    WeightMatrix w;
    w.rows = rows;
    w.cols = cols;
    w.data = weight.data;
    const TensorView* scales = store.find(prefix + ".scales");
    if (!scales) {
        if (!isFloatType(weight.type))
            badShape(name, "has the type " + std::string(dtypeName(weight.type)) + " but no quantisation scales");
        if (weight.shape != std::vector<int64_t>{rows, cols})
            badShape(name, "has the shape " + shapeText(weight) + ", expected [" + std::to_string(rows) + ", "
                               + std::to_string(cols) + "]");
        w.type = weight.type;
        return w;
    }
    const TensorView& biases = store.require(prefix + ".biases");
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
    if (biases.type != scales->type || biases.shape != scales->shape)
        badShape(prefix + ".biases", "does not match its scales");
    const int64_t groupSize = cols / scales->shape[1];
    if (groupSize != 32 && groupSize != 64 && groupSize != 128)
        throw UnsupportedModelError("Quantisation groups of " + std::to_string(groupSize) + " are not supported");
    w.type = DType::U32;
    w.bits = int(bits);
    w.groupSize = int(groupSize);
    w.scaleType = scales->type;
    w.scales = scales->data;
    w.biases = biases.data;
    return w;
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
