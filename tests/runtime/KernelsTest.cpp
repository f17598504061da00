// Each kernel against a plain double-precision reference that reads the raw storage itself.
#include "runtime/Kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace vorlex::runtime {
namespace {

struct Case {
    int bits;       // 0: dense
    DType type;     // dense element type, or the scales' type
    int groupSize;
    int cols;
};

std::string caseName(const testing::TestParamInfo<Case>& info)
{
    const Case& c = info.param;
    return (c.bits ? "q" + std::to_string(c.bits) + "_g" + std::to_string(c.groupSize) : std::string("dense")) + "_"
           + std::string(dtypeName(c.type)) + "_c" + std::to_string(c.cols);
}

void store(std::vector<unsigned char>& bytes, size_t index, float value, DType type)
{
    if (type == DType::F32) {
        std::memcpy(bytes.data() + index * 4, &value, 4);
    } else {
        const uint16_t h = type == DType::BF16 ? floatToBf16(value) : floatToF16(value);
        std::memcpy(bytes.data() + index * 2, &h, 2);
    }
}

double stored(const std::vector<unsigned char>& bytes, size_t index, DType type)
{
    if (type == DType::F32) {
        float f;
        std::memcpy(&f, bytes.data() + index * 4, 4);
        return f;
    }
    uint16_t h;
    std::memcpy(&h, bytes.data() + index * 2, 2);
    if (type == DType::BF16) {
        const uint32_t wide = uint32_t(h) << 16;
        float f;
        std::memcpy(&f, &wide, 4);
        return f;
    }
    // Half precision by its definition: sign, 5-bit exponent, 10-bit mantissa.
    const int exponent = (h >> 10) & 0x1f;
    const double mantissa = h & 0x3ff;
    const double magnitude = exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(1024.0 + mantissa, exponent - 25);
    return (h & 0x8000) ? -magnitude : magnitude;
}

// A random matrix in one storage form, and its weights in double by the format's definition.
struct Fixture {
    WeightMatrix w;
    std::vector<unsigned char> data, scales, biases;
    std::vector<double> reference; // rows × cols

    Fixture(const Case& c, int rows, uint32_t seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        w.rows = rows;
        w.cols = c.cols;
        reference.resize(size_t(rows) * size_t(c.cols));
        if (c.bits == 0) {
            w.type = c.type;
            data.resize(reference.size() * dtypeSize(c.type));
            for (size_t i = 0; i < reference.size(); ++i) {
                store(data, i, uniform(random), c.type);
                reference[i] = stored(data, i, c.type);
            }
            w.data = data.data();
            return;
        }
        w.type = DType::U32;
        w.bits = c.bits;
        w.groupSize = c.groupSize;
        w.scaleType = c.type;
        const size_t groups = size_t(rows) * size_t(c.cols / c.groupSize);
        data.resize(size_t(rows) * size_t(c.cols) * size_t(c.bits) / 8);
        for (auto& byte : data)
            byte = static_cast<unsigned char>(random());
        scales.resize(groups * dtypeSize(c.type));
        biases.resize(scales.size());
        for (size_t g = 0; g < groups; ++g) {
            store(scales, g, 0.01f + 0.05f * std::fabs(uniform(random)), c.type);
            store(biases, g, uniform(random), c.type);
        }
        w.data = data.data();
        w.scales = scales.data();
        w.biases = biases.data();
        for (int r = 0; r < rows; ++r) {
            for (int col = 0; col < c.cols; ++col) {
                // Little-endian words, lowest bits first: value i of a row sits at bit i·bits.
                const size_t bit = (size_t(r) * size_t(c.cols) + size_t(col)) * size_t(c.bits);
                const unsigned q = (data[bit / 8] >> (bit % 8)) & ((1u << c.bits) - 1);
                const size_t g = size_t(r) * size_t(c.cols / c.groupSize) + size_t(col / c.groupSize);
                reference[size_t(r) * size_t(c.cols) + size_t(col)] = stored(scales, g, c.type) * q + stored(biases, g, c.type);
            }
        }
    }
};

class KernelsTest : public testing::TestWithParam<Case> {};

TEST_P(KernelsTest, MatvecMatchesReference)
{
    const Case c = GetParam();
    const int rows = 37;
    Fixture f(c, rows, 7);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(size_t(c.cols));
    for (float& v : x)
        v = uniform(random);
    const kernels::VectorOperand operand = kernels::prepareVector(f.w, x.data(), kernels::Forms::All);
    // The integer kernel loads x's bytes a cache line at a time; storage off a line boundary
    // halves its speed without changing a result.
    if (!operand.integer.empty())
        EXPECT_EQ(reinterpret_cast<uintptr_t>(operand.integer.data()) % 64, 0u);

    using Kernel = void (*)(const WeightMatrix&, const kernels::VectorOperand&, float*, int, int);
    std::vector<std::pair<const char*, Kernel>> paths = {{"scalar", kernels::matvecScalar}};
    if (kernels::cpuHasAvx2())
        paths.emplace_back("avx2", kernels::matvecAvx2);
    if (kernels::cpuHasAvx512())
        paths.emplace_back("avx512", kernels::matvecAvx512);
    if (kernels::cpuHasAvx512Vnni())
        paths.emplace_back("vnni", kernels::matvecVnni);
    for (const auto& [name, kernel] : paths) {
        SCOPED_TRACE(name);
        // A range that starts past row 0: outputs are indexed by absolute row.
        std::vector<float> y(size_t(rows), -12345.0f);
        kernel(f.w, operand, y.data(), 3, rows);
        EXPECT_EQ(y[2], -12345.0f);
        for (int r = 3; r < rows; ++r) {
            double exact = 0, magnitude = 0;
            for (int col = 0; col < c.cols; ++col) {
                exact += f.reference[size_t(r) * size_t(c.cols) + size_t(col)] * x[size_t(col)];
                magnitude += std::fabs(f.reference[size_t(r) * size_t(c.cols) + size_t(col)] * x[size_t(col)]);
            }
            EXPECT_LE(std::fabs(y[size_t(r)] - exact), 1e-4 * magnitude) << "row " << r;
        }
    }
}

TEST_P(KernelsTest, DequantizedRowsMatchReference)
{
    const Case c = GetParam();
    const int rows = 9;
    Fixture f(c, rows, 5);
    using Kernel = void (*)(const WeightMatrix&, int, int, float*);
    std::vector<std::pair<const char*, Kernel>> paths = {{"scalar", kernels::dequantizeRowsScalar}};
    if (kernels::cpuHasAvx2())
        paths.emplace_back("avx2", kernels::dequantizeRowsAvx2);
    for (const auto& [name, kernel] : paths) {
        SCOPED_TRACE(name);
        std::vector<float> out(size_t(rows - 2) * size_t(c.cols));
        kernel(f.w, 2, rows, out.data());
        for (size_t i = 0; i < out.size(); ++i) {
            const double exact = f.reference[2 * size_t(c.cols) + i];
            ASSERT_LE(std::fabs(out[i] - exact), 1e-6 * std::max(1.0, std::fabs(exact))) << "element " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, KernelsTest,
                         testing::Values(Case{0, DType::F32, 0, 72}, Case{0, DType::F16, 0, 40},
                                         Case{0, DType::BF16, 0, 256}, Case{4, DType::BF16, 64, 256},
                                         Case{4, DType::F16, 32, 96}, Case{4, DType::F32, 128, 256},
                                         Case{8, DType::BF16, 64, 192}, Case{8, DType::F16, 128, 128},
                                         Case{8, DType::F32, 32, 64}, Case{4, DType::BF16, 32, 160},
                                         Case{8, DType::F16, 32, 96}),
                         caseName);

TEST(DTypeTest, HalfAndBrainFloatConversionsRoundTrip)
{
    for (float v : {0.0f, -0.0f, 1.0f, -2.5f, 65504.0f, 6.1035156e-05f, 5.9604645e-08f, 3.0517578e-05f}) {
        EXPECT_EQ(f16ToFloat(floatToF16(v)), v) << v;
    }
    EXPECT_TRUE(std::isinf(f16ToFloat(floatToF16(1e6f))));
    EXPECT_TRUE(std::isnan(f16ToFloat(floatToF16(std::nanf("")))));
    EXPECT_EQ(bf16ToFloat(floatToBf16(1.0f + 1.0f / 256)), 1.0f); // ties to even
    EXPECT_EQ(bf16ToFloat(floatToBf16(-3.0f)), -3.0f);
}

} // namespace
} // namespace vorlex::runtime
