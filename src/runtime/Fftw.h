#pragma once

#include <fftw3.h>

namespace vorlex::runtime {

// FFTW's single-precision functions, opened at the first speech front end or speaker
// analysis rather than with the program. Members bear the names of the functions they point to.
struct Fftw {
    decltype(&::fftwf_alloc_real) fftwf_alloc_real = nullptr;
    decltype(&::fftwf_alloc_complex) fftwf_alloc_complex = nullptr;
    decltype(&::fftwf_free) fftwf_free = nullptr;
    decltype(&::fftwf_plan_dft_r2c_1d) fftwf_plan_dft_r2c_1d = nullptr;
    decltype(&::fftwf_plan_dft_c2r_1d) fftwf_plan_dft_c2r_1d = nullptr;
    decltype(&::fftwf_destroy_plan) fftwf_destroy_plan = nullptr;
    decltype(&::fftwf_execute_dft_r2c) fftwf_execute_dft_r2c = nullptr;
    decltype(&::fftwf_execute_dft_c2r) fftwf_execute_dft_c2r = nullptr;
};

// Throws RuntimeError when the library or one of its functions is missing.
const Fftw& fftw();

} // namespace vorlex::runtime
