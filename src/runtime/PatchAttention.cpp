/*
 * Computes scaled softmax attention over n rows in tasks of one head and up to 64 query rows. Each
 * task forms its scores in its worker's buffer, normalises them and weighs v by them, writing its
 * own rows and head columns of out, so tasks share no output.
 */
#include "runtime/PatchAttention.h"

#include "runtime/Blas.h"

#include <algorithm>
#include <cmath>

namespace vorlex::runtime {

void attendAllPatches(ThreadPool& pool, std::vector<Buffer>& scores, const float* q, const float* k,
                      const float* v, int stride, float* out, int n, int heads, int d, float scale)
{
    constexpr int kBlock = 64;
    const int blocks = (n + kBlock - 1) / kBlock;
    const int width = heads * d;
    pool.run(heads * blocks, [&](int task, int worker) {
        // With n = 100 a head has 2 blocks: task 3 is head 1, rows 64 to 99, count 36.
        const int h = task / blocks;
        const int first = (task % blocks) * kBlock;
        const int count = std::min(n, first + kBlock) - first;
        float* s = scores[size_t(worker)].reserve(size_t(count) * size_t(n));
        blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, count, n, d, scale,
                     q + size_t(first) * size_t(stride) + size_t(h) * size_t(d), stride,
                     k + size_t(h) * size_t(d), stride, 0.0f, s, n);
        for (int r = 0; r < count; ++r) {
            float* row = s + size_t(r) * size_t(n);
            // Taking the row's largest score off first keeps exp at 1 or below, so it cannot
            // overflow.
            const float top = *std::max_element(row, row + n);
            float sum = 0.0f;
            for (int j = 0; j < n; ++j) {
                row[j] = std::exp(row[j] - top);
                sum += row[j];
            }
            const float inverse = 1.0f / sum;
            for (int j = 0; j < n; ++j)
                row[j] *= inverse;
        }
        blas().sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, count, d, n, 1.0f, s, n,
                     v + size_t(h) * size_t(d), stride, 0.0f,
                     out + size_t(first) * size_t(width) + size_t(h) * size_t(d), width);
    });
}

} // namespace vorlex::runtime
