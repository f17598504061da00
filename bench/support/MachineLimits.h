#pragma once

// The machine's own limits that the runtime's speed is set beside, measured in the same run:
// the memory bandwidth of a streaming read (which bounds decoding, since every token reads
// all weights once) and the rate of OpenBLAS sgemm (which bounds batched products).

#include "runtime/ThreadPool.h"

#include <cblas.h>
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vorlex::bench {

__attribute__((target("avx2"))) inline uint64_t readSlice(const unsigned char* data, size_t bytes)
{
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    for (size_t i = 0; i + 128 <= bytes; i += 128) {
        a = _mm256_xor_si256(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(data + i)));
        b = _mm256_xor_si256(b, _mm256_load_si256(reinterpret_cast<const __m256i*>(data + i + 32)));
        c = _mm256_xor_si256(c, _mm256_load_si256(reinterpret_cast<const __m256i*>(data + i + 64)));
        d = _mm256_xor_si256(d, _mm256_load_si256(reinterpret_cast<const __m256i*>(data + i + 96)));
    }
    const __m256i all = _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
    return uint64_t(_mm256_extract_epi64(all, 0) ^ _mm256_extract_epi64(all, 3));
}

// A buffer far larger than the caches, read by the threads of a pool.
class StreamingRead {
public:
    StreamingRead()
    {
        m_data = static_cast<unsigned char*>(std::aligned_alloc(4096, kBytes));
        // No two pages alike: a host that merges equal pages would serve a uniform buffer
        // from one page in cache and report more than memory gives.
        auto* words = reinterpret_cast<uint64_t*>(m_data);
        for (size_t i = 0; i < kBytes / sizeof(uint64_t); ++i)
            words[i] = i;
    }
    ~StreamingRead() { std::free(m_data); }
    StreamingRead(const StreamingRead&) = delete;
    StreamingRead& operator=(const StreamingRead&) = delete;

    static constexpr size_t kBytes = size_t(2) << 30;

    // GB/s of one pass over the buffer's first bytes (all of it by default).
    double pass(runtime::ThreadPool& pool, size_t bytes = kBytes)
    {
        using Clock = std::chrono::steady_clock;
        const int slices = pool.size() * 16;
        const size_t slice = std::min(bytes, kBytes) / size_t(slices) / 128 * 128;
        std::vector<uint64_t> sink(size_t(pool.size()));
        const auto start = Clock::now();
        pool.run(slices, [&](int i, int worker) { sink[size_t(worker)] ^= readSlice(m_data + size_t(i) * slice, slice); });
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        return double(slice) * slices / elapsed / 1e9 + double(sink[0] & 1) * 1e-12;
    }

private:
    unsigned char* m_data;
};

// GFLOP/s of OpenBLAS on threads threads, the best of five products of [m × k] and [n × k]ᵀ.
// The runtime splits its own work, so OpenBLAS goes back to one thread after.
inline double sgemmRate(int threads, int m, int n, int k)
{
    using Clock = std::chrono::steady_clock;
    std::vector<float> a(size_t(m) * size_t(k), 0.5f), b(size_t(n) * size_t(k), 0.25f), c(size_t(m) * size_t(n));
    openblas_set_num_threads(threads);
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, 1.0f, a.data(), k, b.data(), k, 0.0f, c.data(), n);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, 2.0 * m * n * k / elapsed / 1e9);
    }
    openblas_set_num_threads(1);
    return best;
}

} // namespace vorlex::bench
