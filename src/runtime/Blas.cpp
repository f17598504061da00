#include "runtime/Blas.h"

#include "runtime/RuntimeError.h"
#include "foundation/DynamicLibrary.h"

#include <optional>

namespace vorlex::runtime {

const Blas& blas()
{
    static DynamicLibrary library("libopenblas.so.0");
    static const std::optional<Blas> loaded = []() -> std::optional<Blas> {
        Blas api;
        if (!library.resolve(api.sgemm, "cblas_sgemm") || !library.resolve(api.setThreads, "openblas_set_num_threads"))
            return std::nullopt;
        // Our own pool splits the work; BLAS threads on top of it would only fight over cores.
        api.setThreads(1);
        return api;
    }();
    if (!loaded)
        throw RuntimeError("The linear algebra library OpenBLAS (Debian package libopenblas0) could not be opened: " +
                           library.error().toStdString());
    return *loaded;
}

} // namespace vorlex::runtime
