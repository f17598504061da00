// Each kernel against a plain double-precision reference that reads the raw storage itself.
#include "runtime/Kernels.h"
#include "runtime/RowLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace vorlex::runtime {
namespace {

struct Case {
    int bits;       // 0: dense
    DType type;     // dense element type, or the scales' type: U8 for MXFP4
    int groupSize;
    int cols;
};

std::string caseName(const testing::TestParamInfo<Case>& info)
{
    const Case& c = info.param;
    if (c.type == DType::U8)
        return "mxfp4_c" + std::to_string(c.cols);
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
        if (c.type == DType::U8) {
            mxfp4(rows, c.cols, random);
            return;
        }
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

    // Random codes, and exponents from 2^-7 to 2^8.
    void mxfp4(int rows, int cols, std::mt19937& random)
    {
        w.mode = WeightMatrix::Mode::Mxfp4;
        data.resize(size_t(rows) * size_t(cols) / 2);
        for (auto& byte : data)
            byte = static_cast<unsigned char>(random());
        scales.resize(size_t(rows) * size_t(cols / 32));
        for (auto& exponent : scales)
            exponent = static_cast<unsigned char>(120 + random() % 16);
        w.data = data.data();
        w.scales = scales.data();
        for (size_t i = 0; i < reference.size(); ++i) {
            const unsigned code = (data[i / 2] >> (i % 2 * 4)) & 0xf;
            reference[i] = e2m1(code) * std::ldexp(1.0, scales[i / 32] - 127);
        }
    }

    // E2M1 by its definition: sign, two exponent bits, one mantissa bit, exponent bias 1.
    static double e2m1(unsigned code)
    {
        const unsigned exponent = (code >> 1) & 3, mantissa = code & 1;
        const double magnitude = exponent == 0 ? 0.5 * mantissa : std::ldexp(1.0 + 0.5 * mantissa, int(exponent) - 1);
        return code & 8 ? -magnitude : magnitude;
    }
};

class KernelsTest : public testing::TestWithParam<Case> {};

TEST_P(KernelsTest, MatvecMatchesReference)
{
    const Case c = GetParam();
    // From row 3: an odd count, so that kernels taking rows in pairs end on one alone.
    const int rows = 38;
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
            // MXFP4's powers of two leave only the sums' rounding.
            EXPECT_LE(std::fabs(y[size_t(r)] - exact), (c.type == DType::U8 ? 1e-6 : 1e-4) * magnitude) << "row " << r;
        }
    }
}

// x as the fast path takes it, rounded by the rule itself: per group, scale = the largest
// |x| / 32767 in float, n = x / scale in float rounded to nearest even, within ±32767.
struct RoundedX {
    std::vector<double> values;
    std::vector<int> n;
};

RoundedX roundedByTheRule(const std::vector<float>& x, int groupSize)
{
    RoundedX r;
    for (size_t first = 0; first < x.size(); first += size_t(groupSize)) {
        float top = 0.0f;
        for (size_t c = first; c < first + size_t(groupSize); ++c)
            top = std::max(top, std::fabs(x[c]));
        const float scale = top / 32767.0f;
        for (size_t c = first; c < first + size_t(groupSize); ++c) {
            const int n = scale > 0.0f ? int(std::clamp(std::nearbyint(x[c] / scale), -32767.0f, 32767.0f)) : 0;
            r.n.push_back(n);
            r.values.push_back(double(scale) * n);
        }
    }
    return r;
}

using Kernel = void (*)(const WeightMatrix&, const kernels::VectorOperand&, float*, int, int);

std::vector<std::pair<const char*, Kernel>> matvecKernels()
{
    std::vector<std::pair<const char*, Kernel>> paths = {{"scalar", kernels::matvecScalar}};
    if (kernels::cpuHasAvx2())
        paths.emplace_back("avx2", kernels::matvecAvx2);
    if (kernels::cpuHasAvx512())
        paths.emplace_back("avx512", kernels::matvecAvx512);
    if (kernels::cpuHasAvx512Vnni())
        paths.emplace_back("vnni", kernels::matvecVnni);
    return paths;
}

// Rows of 192 columns go four at a time: a row's product is the same bit for bit whichever
// range it falls in and wherever in its four it lies, so that decoding gives the same
// logits on any number of threads.
TEST(KernelsShortRowsTest, ARowGivesTheSameProductInAnyRange)
{
    if (!kernels::cpuHasAvx512Vnni())
        GTEST_SKIP() << "the four-row kernel is the integer one";
    const int rows = 13;
    const Fixture f(Case{4, DType::BF16, 64, 192}, rows, 5);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(192);
    for (float& v : x)
        v = uniform(random);
    for (const Precision precision : {Precision::Exact, Precision::Fast}) {
        SCOPED_TRACE(precision == Precision::Fast ? "fast" : "exact");
        const kernels::VectorOperand operand = kernels::prepareVector(f.w, x.data(), kernels::Forms::ForThisCpu, precision);
        std::vector<float> whole(static_cast<size_t>(rows));
        kernels::matvecVnni(f.w, operand, whole.data(), 0, rows);
        for (int split = 1; split < rows; ++split) {
            std::vector<float> parts(static_cast<size_t>(rows), -1.0f);
            kernels::matvecVnni(f.w, operand, parts.data(), 0, split);
            kernels::matvecVnni(f.w, operand, parts.data(), split, rows);
            EXPECT_EQ(parts, whole) << "split at row " << split;
            std::vector<float> alone(static_cast<size_t>(rows), -1.0f);
            kernels::matvecVnni(f.w, operand, alone.data(), split, split + 1);
            EXPECT_EQ(alone[size_t(split)], whole[size_t(split)]) << "row " << split << " alone";
            EXPECT_EQ(alone[size_t(split) + 1 < alone.size() ? size_t(split) + 1 : 0], -1.0f) << "past the range";
        }
    }
}

// Rows copied beside their scales, and gate and up rows in turn, give every kernel's products
// and the dequantised rows bit for bit, on both paths.
TEST_P(KernelsTest, RowsLaidOutBesideTheirScalesGiveTheSameResults)
{
    const Case c = GetParam();
    if (c.bits == 0 || c.type == DType::U8)
        GTEST_SKIP() << "only affine quantised rows are laid out again";
    // More rows than one block of the load's copy, which several threads share.
    const int rows = 550;
    const Fixture alone(c, rows, 7), gate(c, rows, 8), up(c, rows, 9);
    WeightMatrix laidAlone = alone.w, laidGate = gate.w, laidUp = up.w;
    const auto layout = RowLayout::arrange({}, {{{&laidAlone}}, {{&laidGate, &laidUp}, true}});
    ASSERT_TRUE(layout);
    ASSERT_TRUE(RowLayout::interleaved(laidGate, laidUp));
    EXPECT_FALSE(RowLayout::interleaved(laidAlone, laidAlone));
    EXPECT_FALSE(RowLayout::interleaved(gate.w, up.w));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(laidGate.data) % 32, 0u);
    const WeightMatrix both = RowLayout::bothOf(laidGate);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(size_t(c.cols));
    for (float& v : x)
        v = uniform(random);
    const auto products = [&](Kernel kernel, const WeightMatrix& w, const kernels::VectorOperand& operand, int from) {
        std::vector<float> y(size_t(w.rows));
        kernel(w, operand, y.data(), from, w.rows);
        return std::vector<float>(y.begin() + from, y.end());
    };
    for (const Precision precision : {Precision::Exact, Precision::Fast}) {
        const kernels::VectorOperand operand = kernels::prepareVector(alone.w, x.data(), kernels::Forms::All, precision);
        for (const auto& [name, kernel] : matvecKernels()) {
            SCOPED_TRACE(std::string(name) + (precision == Precision::Fast ? ", fast" : ", exact"));
            EXPECT_EQ(products(kernel, laidAlone, operand, 3), products(kernel, alone.w, operand, 3));
            EXPECT_EQ(products(kernel, laidGate, operand, 3), products(kernel, gate.w, operand, 3));
            EXPECT_EQ(products(kernel, laidUp, operand, 3), products(kernel, up.w, operand, 3));
            // From an even row, as the gated product's ranges start.
            const std::vector<float> pairs = products(kernel, both, operand, 4);
            const std::vector<float> gates = products(kernel, gate.w, operand, 2), ups = products(kernel, up.w, operand, 2);
            for (size_t r = 0; r < gates.size(); ++r) {
                EXPECT_EQ(pairs[2 * r], gates[r]) << "row " << r + 2;
                EXPECT_EQ(pairs[2 * r + 1], ups[r]) << "row " << r + 2;
            }
        }
    }
    std::vector<float> before(size_t(rows - 3) * size_t(c.cols)), after(before.size());
    kernels::dequantizeRowsScalar(up.w, 3, rows, before.data());
    kernels::dequantizeRowsScalar(laidUp, 3, rows, after.data());
    EXPECT_EQ(before, after);
    if (kernels::cpuHasAvx2()) {
        kernels::dequantizeRowsAvx2(up.w, 3, rows, before.data());
        kernels::dequantizeRowsAvx2(laidUp, 3, rows, after.data());
        EXPECT_EQ(before, after);
    }
}

// Every kernel on the fast path against the float64 product of the same rounded x.
void expectFastProducts(const Fixture& f, const std::vector<float>& x)
{
    const RoundedX rounded = roundedByTheRule(x, f.w.groupSize);
    const kernels::VectorOperand operand = kernels::prepareVector(f.w, x.data(), kernels::Forms::All, Precision::Fast);
    for (const auto& [name, kernel] : matvecKernels()) {
        SCOPED_TRACE(name);
        std::vector<float> y(size_t(f.w.rows));
        kernel(f.w, operand, y.data(), 0, f.w.rows);
        for (int r = 0; r < f.w.rows; ++r) {
            double exact = 0, magnitude = 0;
            for (int col = 0; col < f.w.cols; ++col) {
                const double p = f.reference[size_t(r) * size_t(f.w.cols) + size_t(col)] * rounded.values[size_t(col)];
                exact += p;
                magnitude += std::fabs(p);
            }
            EXPECT_LE(std::fabs(y[size_t(r)] - exact), 1e-6 * magnitude) << "row " << r;
        }
    }
}

TEST_P(KernelsTest, OnTheFastPathEveryKernelMultipliesTheRoundedX)
{
    const Case c = GetParam();
    if (c.bits == 0)
        GTEST_SKIP() << "dense products take x as it is";
    Fixture f(c, 37, 7);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(size_t(c.cols));
    for (float& v : x)
        v = uniform(random);
    expectFastProducts(f, x);
}

// Groups at the edges of the rounding, each filling every group of x: the rounded floats
// and the integer kernels' 16-bit integers (VNNI's n = 256·upper + lower, AVX2's shorts, in
// the layouts of VectorOperand) are those of the rule, and the products hold where float keeps
// them: ±3.4e38 overflows, and the integer kernel's product of x's scale and the weights'
// is below the subnormal range for a subnormal group (which adds less than 1e-38 to a row).
TEST(KernelsFastPathTest, EdgeGroupsRoundByTheRule)
{
    struct Group {
        const char* what;
        std::vector<float> values; // repeated over the group
        bool finiteProducts;
    };
    const std::vector<Group> groups = {
        {"all zeros", {0.0f}, true},
        {"subnormal maximum", {1e-39f, -3e-40f, 7e-41f, 0.0f}, false},
        {"one nonzero value", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, true},
        {"±3.4e38", {3.4e38f, -3.4e38f, 1.0f, -1e30f}, false},
    };
    for (const Case& c : {Case{4, DType::BF16, 32, 160}, Case{8, DType::F16, 32, 96}}) {
        Fixture f(c, 5, 3);
        for (const Group& g : groups) {
            SCOPED_TRACE(std::string(g.what) + ", " + std::to_string(c.bits) + " bits");
            std::vector<float> x(size_t(c.cols));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = g.values[i % g.values.size()];
            // One value differs per group, so that no two groups are alike.
            if (g.values.size() > 1)
                for (size_t first = 0; first < x.size(); first += size_t(c.groupSize))
                    x[first + first / size_t(c.groupSize) % size_t(c.groupSize)] *= 0.5f;
            const RoundedX rounded = roundedByTheRule(x, c.groupSize);
            std::vector<float> out(x.size());
            kernels::roundToShorts(f.w, x.data(), out.data());
            for (size_t i = 0; i < x.size(); ++i) {
                ASSERT_TRUE(std::isfinite(out[i])) << "column " << i;
                ASSERT_EQ(double(out[i]), double(float(rounded.values[i]))) << "column " << i;
            }
            const kernels::VectorOperand operand = kernels::prepareVector(f.w, x.data(), kernels::Forms::All, Precision::Fast);
            if (operand.integerBytes == 2) {
                // Pieces of 128 columns, 32 at a row's end; per run of 32 columns the even
                // ones, then the odd ones; the upper bytes' block, then the lower bytes'.
                for (int col = 0; col < c.cols; ++col) {
                    const int start = col / 128 * 128 + 128 <= c.cols ? col / 128 * 128 : col / 32 * 32;
                    const int width = start % 128 == 0 && start + 128 <= c.cols ? 128 : 32;
                    const int run = (col - start) / 32 * 32, within = (col - start) % 32;
                    const size_t at = size_t(start) * 2 + size_t(run / 2) + size_t(within % 2) * size_t(width / 2)
                                      + size_t(within / 2);
                    const int n = 256 * operand.integer[at] + int(uint8_t(operand.integer[at + size_t(width)]));
                    ASSERT_EQ(n, rounded.n[size_t(col)]) << "column " << col;
                }
            }
            // The AVX2 kernel's integers, for 4 bits per run of 32 columns the even ones first.
            if (kernels::cpuHasAvx2()) {
                ASSERT_EQ(operand.shorts.size(), x.size());
                for (int col = 0; col < c.cols; ++col) {
                    const int at = c.bits == 4 ? col / 32 * 32 + col % 32 / 2 + col % 2 * 16 : col;
                    ASSERT_EQ(operand.shorts[size_t(at)], rounded.n[size_t(col)]) << "column " << col;
                }
            }
            if (g.finiteProducts)
                expectFastProducts(f, x);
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
                                         Case{8, DType::F16, 32, 96}, Case{4, DType::U8, 32, 32},
                                         Case{4, DType::U8, 32, 96}, Case{4, DType::U8, 32, 2880},
                                         Case{4, DType::U8, 32, 2048},
                                         // x larger than half of L1: rows four at a time, the
                                         // second with a row's end of 32 columns.
                                         Case{4, DType::BF16, 64, 9728}, Case{4, DType::F16, 32, 8224},
                                         // Rows of 192 columns, four at a time.
                                         Case{4, DType::BF16, 64, 192}, Case{4, DType::F32, 32, 192}),
                         caseName);

// Every code at exponents 2^-3, 2^0, 2^4 and the smallest, 2^-127: column 2k is byte k's low
// nibble, and a one-hot x picks each column out of every kernel's product.
TEST(Mxfp4Test, EveryCodeAtEveryScaleHasItsKnownValue)
{
    const double values[16] = {0, 0.5, 1, 1.5, 2, 3, 4, 6, -0.0, -0.5, -1, -1.5, -2, -3, -4, -6};
    const uint8_t exponents[4] = {124, 127, 131, 0};
    // Column 2k holds code k, column 2k + 1 code 15 − k: both nibbles see every code.
    std::vector<uint8_t> packed(4 * 16);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 16; ++k)
            packed[size_t(r * 16 + k)] = uint8_t(k | (15 - k) << 4);
    WeightMatrix w;
    w.rows = 4;
    w.cols = 32;
    w.type = DType::U32;
    w.bits = 4;
    w.groupSize = 32;
    w.scaleType = DType::U8;
    w.mode = WeightMatrix::Mode::Mxfp4;
    w.data = packed.data();
    w.scales = exponents;
    const auto expected = [&](int r, int col) {
        const int code = col % 2 == 0 ? col / 2 : 15 - col / 2;
        return values[code] * std::ldexp(1.0, exponents[r] - 127);
    };
    std::vector<std::pair<const char*, void (*)(const WeightMatrix&, int, int, float*)>> dequantizers = {
        {"scalar", kernels::dequantizeRowsScalar}};
    if (kernels::cpuHasAvx2())
        dequantizers.emplace_back("avx2", kernels::dequantizeRowsAvx2);
    for (const auto& [name, dequantize] : dequantizers) {
        SCOPED_TRACE(name);
        std::vector<float> out(4 * 32);
        dequantize(w, 0, 4, out.data());
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 32; ++col)
                ASSERT_EQ(double(out[size_t(r * 32 + col)]), expected(r, col)) << "row " << r << ", column " << col;
    }
    for (int col = 0; col < 32; ++col) {
        std::vector<float> x(32, 0.0f);
        x[size_t(col)] = 1.0f;
        const kernels::VectorOperand operand = kernels::prepareVector(w, x.data(), kernels::Forms::All);
        for (const auto& [name, kernel] : matvecKernels()) {
            SCOPED_TRACE(name);
            std::vector<float> y(4);
            kernel(w, operand, y.data(), 0, 4);
            for (int r = 0; r < 4; ++r) {
                // The integer kernel's scale of x times 2^-128 falls among the subnormals.
                const double tolerance = r == 3 ? 1e-37 : 1e-6 * std::fabs(expected(r, col));
                EXPECT_NEAR(y[size_t(r)], expected(r, col), tolerance) << "row " << r << ", column " << col;
            }
        }
    }
}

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
