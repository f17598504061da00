#pragma once

#include "runtime/Precision.h"
#include "runtime/WeightMatrix.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace vorlex::runtime::kernels {

// The compute kernels of the runtime over one weight matrix: plain scalar code that runs
// anywhere, AVX2 with FMA and F16C, and for the quantised products also AVX-512 and AVX-512
// VNNI, each taken when the CPU has it. Rows are absolute: y and out are indexed from
// rowBegin of the matrix, not from 0.

// Twice the value of each MXFP4 code, an integer, so products with codes can run in
// integers; the code's sign bit is its top bit.
constexpr int8_t kMxfp4Doubled[16] = {0, 1, 2, 3, 4, 6, 8, 12, 0, -1, -2, -3, -4, -6, -8, -12};
// Half the scale 2^(e−127) of an MXFP4 group, the factor on a sum of doubled codes:
// 2^(e−128), a normal float from e = 2 on and subnormal below.
inline float mxfp4HalfScale(uint8_t exponent)
{
    const uint32_t bits = exponent >= 2 ? uint32_t(exponent - 1) << 23 : 0x00200000u << exponent;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// True when this CPU runs the AVX2 kernels.
bool cpuHasAvx2();
// True when it also runs the AVX-512 ones.
bool cpuHasAvx512();
// True when it also has the integer dot products of AVX-512 VNNI.
bool cpuHasAvx512Vnni();

// The integer kernels keep one scale per group of a row on their stack; wider rows take the
// float kernels.
constexpr int kMaxVnniGroups = 2048;

// Storage that starts on a cache line. The integer kernel reads x in whole 64-byte loads;
// from malloc's 16-byte alignment every one of them would straddle two lines and cost two.
template <class T>
struct CacheLineAllocator {
    using value_type = T;
    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(64)); }
    bool operator==(const CacheLineAllocator&) const = default;
};

// A vector made ready once for products with every row of one weight matrix: x itself, its
// sums over each quantisation group (the bias terms) and, for 4-bit weights, x reordered to
// the order in which the AVX2 kernel unpacks nibbles (in each run of 32 values the even
// ones, then the odd ones).
//
// On a CPU with VNNI, x for the integer kernel in place of the reordered floats: per group,
// x ≈ integerScales[g]·n with n an integer of integerBytes signed bytes (three: |n| ≤
// 127·65793). Pieces of a row (4 bits: 128 columns, 8 bits: 64, and 32 at a row's end) hold
// the bytes of their columns in integerBytes blocks of piece width, most significant byte
// first; within a block, for 4 bits the bytes of the even columns and then those of the odd
// ones.
//
// Precision::Fast rounds x of quantised products first to 16-bit integers per group
// (roundToShorts), and every kernel takes that x: the float ones as the floats, x pointing at
// rounded; the integer one for 4-bit weights as two bytes, the upper one signed and the
// lower one unsigned (n = 256·upper + lower), for 8-bit weights in the three-byte form; the
// AVX2 kernel as the integers themselves (shorts, x ≈ shortScales[g]·n), for 4-bit weights
// in nibble order.
//
// MXFP4 weights take x in the same forms: the integer kernel turns their codes into
// u = 2·value + 12 (0…24, so either operand of the integer products) and takes the 12 back
// out through x's sums, as the affine bias terms are.
struct VectorOperand {
    const float* x = nullptr;
    std::vector<float> sums;
    std::vector<float> nibbleOrder;
    std::vector<int8_t, CacheLineAllocator<int8_t>> integer;
    std::vector<float> integerScales;
    int integerBytes = 3;
    std::vector<float> rounded;
    std::vector<int16_t, CacheLineAllocator<int16_t>> shorts;
    std::vector<float> shortScales;
};
// Whether x prepared for a serves products with b too.
inline bool sharesOperand(const WeightMatrix& a, const WeightMatrix& b)
{
    return a.cols == b.cols && a.bits == b.bits && a.groupSize == b.groupSize && a.mode == b.mode;
}
// ForThisCpu prepares what matvec takes on this CPU; All also what every other kernel takes.
enum class Forms { ForThisCpu, All };
VectorOperand prepareVector(const WeightMatrix& w, const float* x, Forms forms = Forms::ForThisCpu,
                            Precision precision = Precision::Exact);
// The integer form of x and its sums for the VNNI kernel, into v; prepareVector calls it on
// such CPUs. Fast takes the two-byte form for 4-bit weights.
void prepareIntegerOperand(const WeightMatrix& w, const float* x, VectorOperand& v, Precision precision = Precision::Exact);
// The same a group at a time, for an x that several threads write: startVector readies v for
// groups of x, each then made by prepareGroups, where this CPU's form of x is made group by
// group (false: prepareVector makes it whole, once x is).
bool startVector(const WeightMatrix& w, const float* x, VectorOperand& v, Precision precision);
// Groups [first, last) of v's x, written since startVector.
void prepareGroups(const WeightMatrix& w, VectorOperand& v, int first, int last, Precision precision);

// The largest magnitude n of the 16-bit integers x is rounded to.
constexpr float kShortLimit = 32767.0f;
// x of w's columns rounded per group: scale = the group's largest |x| / 32767 in float, n =
// x / scale rounded to nearest, ties to even, into [-32767, 32767]; out = scale·n.
void roundToShorts(const WeightMatrix& w, const float* x, float* out);

// y[r] = w[r, :] · x for r in [rowBegin, rowEnd).
void matvecScalar(const WeightMatrix& w, const VectorOperand& x, float* y, int rowBegin, int rowEnd);
void matvecAvx2(const WeightMatrix& w, const VectorOperand& x, float* y, int rowBegin, int rowEnd);
void matvecAvx512(const WeightMatrix& w, const VectorOperand& x, float* y, int rowBegin, int rowEnd);
// Falls back to matvecAvx512 when the operand has no integer form.
void matvecVnni(const WeightMatrix& w, const VectorOperand& x, float* y, int rowBegin, int rowEnd);
void matvec(const WeightMatrix& w, const VectorOperand& x, float* y, int rowBegin, int rowEnd);

// out[i] = e^((x[i] − top)·scale) over n values no greater than top, and their sum: a
// sampler's softmax over a vocabulary, at the widest vectors the CPU has.
double exponentiate(const float* x, size_t n, float top, float scale, float* out);
double exponentiateAvx2(const float* x, size_t n, float top, float scale, float* out);
double exponentiateAvx512(const float* x, size_t n, float top, float scale, float* out);

// out = x / rms(x) · weight over n values (a null weight: none); out may be x.
void rmsNorm(const float* x, const float* weight, float* out, int n, float eps);

// Rows [rowBegin, rowEnd) of w as float32, row-major with cols values each, into out.
void dequantizeRowsScalar(const WeightMatrix& w, int rowBegin, int rowEnd, float* out);
void dequantizeRowsAvx2(const WeightMatrix& w, int rowBegin, int rowEnd, float* out);
void dequantizeRows(const WeightMatrix& w, int rowBegin, int rowEnd, float* out);

} // namespace vorlex::runtime::kernels
