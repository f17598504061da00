#pragma once

#include <cblas.h>

namespace vorlex::runtime {

// OpenBLAS, opened at the first model load rather than with the program: the library and the
// threads it starts as it loads would otherwise come with every start.
struct Blas {
    decltype(&cblas_sgemm) sgemm = nullptr;
    decltype(&openblas_set_num_threads) setThreads = nullptr;
};

// Throws RuntimeError when the library or one of its functions is missing.
const Blas& blas();

} // namespace vorlex::runtime
