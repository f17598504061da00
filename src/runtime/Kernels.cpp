/*
 * Holds the scalar kernels, the preparation of vectors for them, and the dispatch to the widest
 * kernel the CPU runs. A vector is prepared once per matrix shape, then matvec is called on ranges
 * of rows with it; the ranges write separate parts of y, so they can be shared out among threads.
 * The CPU flags, set at start-up, steer both the preparation and the dispatch, so that the two
 * agree on the form of the operand.
 */
#include "runtime/Kernels.h"

#include "runtime/FastExp.h"

#include <cpuid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vorlex::runtime::kernels {
namespace {
// memcpy reads the word whatever the alignment of packed.
uint32_t word(const void* packed, size_t index)
{
    uint32_t w;
    std::memcpy(&w, static_cast<const unsigned char*>(packed) + index * 4, 4);
    return w;
}

const bool g_avx2 = cpuHasAvx2();
const bool g_avx512 = cpuHasAvx512();
const bool g_vnni = cpuHasAvx512Vnni();
} // namespace

bool cpuHasAvx2()
{
    // The flags above call this during static initialisation, when the data that
    // __builtin_cpu_supports reads may not be set up yet.
    __builtin_cpu_init();
    // Clang does not know "f16c" as a feature name, so that bit comes from cpuid itself.
    unsigned eax, ebx, ecx, edx;
    const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C);
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && f16c;
}

bool cpuHasAvx512()
{
    // Each test includes the one before it, so VNNI implies AVX-512 and that implies AVX2; the
    // dispatchers rely on this.
    return cpuHasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
           && __builtin_cpu_supports("avx512vl");
}

bool cpuHasAvx512Vnni() { return cpuHasAvx512() && __builtin_cpu_supports("avx512vnni"); }

namespace {
// The scale of the group of x starting at first: its largest |x| / 32767.
float shortScale(const WeightMatrix& w, const float* x, int first)
{
    // A group whose largest magnitude is 2 gets the scale 2 / 32767, so 2 becomes 32767 and 0.5
    // becomes 8192. A group of zeros gets 0, which shortOf answers with 0 instead of dividing by
    // it.
    float top = 0.0f;
    for (int c = first; c < first + w.groupSize; ++c)
        top = std::max(top, std::fabs(x[c]));
    return top / kShortLimit;
}

float shortOf(float x, float scale)
{
    // A subnormal scale is coarse enough for x / scale to pass the limit.
    return scale > 0.0f ? std::clamp(std::nearbyint(x / scale), -kShortLimit, kShortLimit) : 0.0f;
}

// x's integers for the AVX2 kernel; the sums are those of the rounded floats.
void prepareShorts(const WeightMatrix& w, const float* x, VectorOperand& v)
{
    v.shorts.resize(size_t(w.cols));
    v.shortScales.resize(size_t(w.groups()));
    for (int g = 0; g < w.groups(); ++g) {
        const int first = g * w.groupSize;
        const float scale = shortScale(w, x, first);
        v.shortScales[size_t(g)] = scale;
        for (int c = first; c < first + w.groupSize; ++c) {
            // For 4 bits, the even columns of each run of 32 go to its first half and the odd ones
            // to its second: column 35 lands at 32 + 1 + 16 = 49. This must stay the order
            // nibbleOrder has in prepareVector.
            const int at = w.bits == 4 ? c / 32 * 32 + c % 32 / 2 + c % 2 * 16 : c;
            v.shorts[size_t(at)] = int16_t(shortOf(x[c], scale));
        }
    }
}
} // namespace

void roundToShorts(const WeightMatrix& w, const float* x, float* out)
{
    for (int first = 0; first < w.cols; first += w.groupSize) {
        // The scale is read from the whole group before any of it is written, so out may be x.
        const float scale = shortScale(w, x, first);
        for (int c = first; c < first + w.groupSize; ++c)
            out[c] = scale * shortOf(x[c], scale);
    }
}

bool startVector(const WeightMatrix& w, const float* x, VectorOperand& v, Precision precision)
{
    // 8-bit weights on the fast path round the whole of x first.
    if (!w.isQuantized() || !g_vnni || w.groups() > kMaxVnniGroups || (precision == Precision::Fast && w.bits != 4))
        return false;
    // Drops whatever an earlier use left in v. From here on only sizes are set; the integers,
    // scales and sums are filled in group by group. v keeps the pointer to x, so x must stay in
    // place until then.
    v = {};
    v.x = x;
    v.integerBytes = precision == Precision::Fast ? 2 : 3;
    v.integer.resize(size_t(w.cols) * size_t(v.integerBytes));
    v.integerScales.resize(size_t(w.groups()));
    v.sums.resize(size_t(w.groups()));
    return true;
}

VectorOperand prepareVector(const WeightMatrix& w, const float* x, Forms forms, Precision precision)
{
    VectorOperand v;
    v.x = x;
    if (!w.isQuantized())
        return v;
    const bool integer = g_vnni && w.groups() <= kMaxVnniGroups;
    if (integer)
        prepareIntegerOperand(w, x, v, precision);
    // The integer form replaces all the others on this path; with Forms::All the float forms are
    // made as well.
    if (integer && forms == Forms::ForThisCpu)
        return v;
    // The AVX2 kernel multiplies x's integers where it runs; the AVX-512 one its floats.
    if (precision == Precision::Fast && w.groups() <= kMaxVnniGroups && (forms == Forms::All || (g_avx2 && !g_avx512)))
        prepareShorts(w, x, v);
    if (precision == Precision::Fast) {
        v.rounded.resize(size_t(w.cols));
        roundToShorts(w, x, v.rounded.data());
        // From here x is the rounded vector, so the sums and the nibble order match what the float
        // kernels multiply. v.x now points into v's own storage: moving v keeps it valid, but a
        // copy would still point into the original.
        x = v.x = v.rounded.data();
    }
    v.sums.resize(size_t(w.groups()));
    for (int g = 0; g < w.groups(); ++g) {
        float s = 0.0f;
        for (int j = 0; j < w.groupSize; ++j)
            s += x[g * w.groupSize + j];
        v.sums[size_t(g)] = s;
    }
    if (w.bits == 4) {
        v.nibbleOrder.resize(size_t(w.cols));
        // Each step reads and writes 32 values, so cols must be a multiple of 32 for 4-bit
        // weights.
        for (int block = 0; block < w.cols; block += 32) {
            for (int k = 0; k < 16; ++k) {
                v.nibbleOrder[size_t(block + k)] = x[block + 2 * k];
                v.nibbleOrder[size_t(block + 16 + k)] = x[block + 2 * k + 1];
            }
        }
    }
    return v;
}

void matvecScalar(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    const float* x = v.x;
    const size_t cols = size_t(w.cols);
    if (!w.isQuantized()) {
        for (int r = rowBegin; r < rowEnd; ++r) {
            // The product is taken in size_t, as rows times columns can pass the range of int.
            const size_t base = size_t(r) * cols;
            float acc = 0.0f;
            for (size_t c = 0; c < cols; ++c)
                acc += loadFloat(w.data, base + c, w.type) * x[c];
            y[r] = acc;
        }
        return;
    }
    const int bits = w.bits;
    // For 4 bits the mask is 15 and a word holds 8 codes, lowest bits first: column 13 is in word
    // 1, shifted down by 20.
    const uint32_t mask = (1u << bits) - 1;
    const size_t perWord = size_t(32 / bits);
    const int groups = w.groups();
    if (w.isMxfp4()) {
        for (int r = rowBegin; r < rowEnd; ++r) {
            float acc = 0.0f;
            for (int g = 0; g < groups; ++g) {
                float dot = 0.0f;
                for (int j = 0; j < w.groupSize; ++j) {
                    const size_t c = size_t(g) * size_t(w.groupSize) + size_t(j);
                    const uint32_t q = (word(w.rowData(size_t(r)), c / perWord) >> ((c % perWord) * 4)) & mask;
                    dot += float(kMxfp4Doubled[q]) * x[c];
                }
                // The table holds doubled values and the scale is halved to match: code 5 gives 6,
                // and with exponent 127 the factor is 0.5, so the weight is 3. These codes carry
                // their own sign, so there is no bias term.
                acc += mxfp4HalfScale(w.rowScales(size_t(r))[g]) * dot;
            }
            y[r] = acc;
        }
        return;
    }
    for (int r = rowBegin; r < rowEnd; ++r) {
        float acc = 0.0f;
        for (int g = 0; g < groups; ++g) {
            const size_t group = size_t(g);
            float dot = 0.0f;
            for (int j = 0; j < w.groupSize; ++j) {
                const size_t c = size_t(g) * size_t(w.groupSize) + size_t(j);
                const uint32_t q = (word(w.rowData(size_t(r)), c / perWord) >> ((c % perWord) * size_t(bits))) & mask;
                dot += float(q) * x[c];
            }
            // A weight is scale · q + bias, so the bias can be taken out of the loop and
            // multiplied by the group's sum of x. With scale 0.5, bias −1, codes 2 and 4 and x of
            // 3 and 1, this is 0.5 · 10 − 4 = 1, the same as weights 0 and 1 give directly.
            acc += loadFloat(w.rowScales(size_t(r)), group, w.scaleType) * dot
                   + loadFloat(w.rowBiases(size_t(r)), group, w.scaleType) * v.sums[size_t(g)];
        }
        y[r] = acc;
    }
}

void dequantizeRowsScalar(const WeightMatrix& w, int rowBegin, int rowEnd, float* out)
{
    const size_t cols = size_t(w.cols);
    if (!w.isQuantized()) {
        for (int r = rowBegin; r < rowEnd; ++r) {
            for (size_t c = 0; c < cols; ++c)
                out[size_t(r - rowBegin) * cols + c] = loadFloat(w.data, size_t(r) * cols + c, w.type);
        }
        return;
    }
    const int bits = w.bits;
    const uint32_t mask = (1u << bits) - 1;
    const size_t perWord = size_t(32 / bits);
    for (int r = rowBegin; r < rowEnd; ++r) {
        // out starts with rowBegin's row, unlike y in matvec, which is indexed by the absolute
        // row: for rows 10 and 11 this fills the first two rows of out.
        float* row = out + size_t(r - rowBegin) * cols;
        for (size_t c = 0; c < cols; ++c) {
            const size_t group = c / size_t(w.groupSize);
            const uint32_t q = (word(w.rowData(size_t(r)), c / perWord) >> ((c % perWord) * size_t(bits))) & mask;
            if (w.isMxfp4()) {
                row[c] = float(kMxfp4Doubled[q]) * mxfp4HalfScale(w.rowScales(size_t(r))[group]);
                continue;
            }
            row[c] = loadFloat(w.rowScales(size_t(r)), group, w.scaleType) * float(q)
                     + loadFloat(w.rowBiases(size_t(r)), group, w.scaleType);
        }
    }
}

void matvec(const WeightMatrix& w, const VectorOperand& x, float* y, int rowBegin, int rowEnd)
{
    // Widest first: a CPU with VNNI passes the other tests too, so another order would never reach
    // its kernel.
    if (g_vnni)
        matvecVnni(w, x, y, rowBegin, rowEnd);
    else if (g_avx512)
        matvecAvx512(w, x, y, rowBegin, rowEnd);
    else if (g_avx2)
        matvecAvx2(w, x, y, rowBegin, rowEnd);
    else
        matvecScalar(w, x, y, rowBegin, rowEnd);
}

void dequantizeRows(const WeightMatrix& w, int rowBegin, int rowEnd, float* out)
{
    if (g_avx2)
        dequantizeRowsAvx2(w, rowBegin, rowEnd, out);
    else
        dequantizeRowsScalar(w, rowBegin, rowEnd, out);
}

// Taking top off first keeps the exponents at or below 0 for a positive scale, so no result
// exceeds 1 and none overflows.
double exponentiate(const float* x, size_t n, float top, float scale, float* out)
{
    if (g_avx512)
        return exponentiateAvx512(x, n, top, scale, out);
    if (g_avx2)
        return exponentiateAvx2(x, n, top, scale, out);
    return exponentiateBlocks(x, n, top, scale, out);
}

void rmsNorm(const float* x, const float* weight, float* out, int n, float eps)
{
    // Sixteen running sums, which the compiler keeps in vector registers: summed in one
    // chain, a decoded token's norms of its state took microseconds each, on one thread
    // while the others waited for the product that reads them.
    float sums[16] = {};
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        for (int k = 0; k < 16; ++k)
            sums[k] += x[i + k] * x[i + k];
    }
    float squares = 0.0f;
    for (float s : sums)
        squares += s;
    // Goes on where the blocks stopped: for n = 40 they cover 32 values and this adds the last 8.
    for (; i < n; ++i)
        squares += x[i] * x[i];
    // All of x has been read by now, which is what allows out to be x. A positive eps keeps a zero
    // vector from dividing by zero. With a negligible eps, x of 3 and 4 has a mean square of 12.5
    // and becomes about 0.85 and 1.13.
    const float scale = 1.0f / std::sqrt(squares / float(n) + eps);
    for (i = 0; i < n; ++i)
        out[i] = weight ? x[i] * scale * weight[i] : x[i] * scale;
}

} // namespace vorlex::runtime::kernels
