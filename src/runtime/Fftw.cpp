/*
 * Opens FFTW's shared library on the first call and resolves its functions into one table that
 * later calls share. The function-local statics make this happen once, even when several threads
 * arrive together.
 */
#include "runtime/Fftw.h"

#include "foundation/DynamicLibrary.h"
#include "runtime/RuntimeError.h"

#include <optional>

namespace vorlex::runtime {

const Fftw& fftw()
{
    static DynamicLibrary library("libfftw3f.so.3");
    static const std::optional<Fftw> loaded = []() -> std::optional<Fftw> {
        Fftw api;
#define VORLEX_RESOLVE(name) library.resolve(api.name, #name)
        const bool complete = VORLEX_RESOLVE(fftwf_alloc_real) && VORLEX_RESOLVE(fftwf_alloc_complex)
            && VORLEX_RESOLVE(fftwf_free) && VORLEX_RESOLVE(fftwf_plan_dft_r2c_1d)
            && VORLEX_RESOLVE(fftwf_plan_dft_c2r_1d) && VORLEX_RESOLVE(fftwf_destroy_plan)
            && VORLEX_RESOLVE(fftwf_execute_dft_r2c) && VORLEX_RESOLVE(fftwf_execute_dft_c2r);
#undef VORLEX_RESOLVE
        if (!complete)
            return std::nullopt;
        return api;
    }();
    // A failed load is kept as well, so later calls throw again without another try.
    if (!loaded)
        throw RuntimeError("The FFT library FFTW (Debian package libfftw3-single3) could not be opened: "
            + library.error().toStdString());
    return *loaded;
}

} // namespace vorlex::runtime
