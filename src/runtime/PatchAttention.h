#pragma once

#include "runtime/Multiplier.h"
#include "runtime/ThreadPool.h"

#include <vector>

namespace vorlex::runtime {

// Attention in which each of an image's n patches sees all n, as the vision encoders use it.
// Head h of a row of q, k and v starts at h * d within rows of `stride` floats; the output rows
// hold heads * d floats. Rows go in blocks of 64 through sgemm, one softmax a row, so a block's
// scores fit one worker's buffer in `scores`.
void attendAllPatches(ThreadPool& pool, std::vector<Buffer>& scores, const float* q, const float* k,
                      const float* v, int stride, float* out, int n, int heads, int d, float scale);

} // namespace vorlex::runtime
