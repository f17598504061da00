#include "platform/archive/LibArchive.h"

#include "foundation/DynamicLibrary.h"
#include "foundation/Log.h"

namespace vorlex {

const LibArchive* LibArchive::load()
{
    static const LibArchive* const loaded = []() -> const LibArchive* {
        static DynamicLibrary library("libarchive.so.13");
        static LibArchive api;
        bool complete = true;
#define VORLEX_RESOLVE(name) complete = complete && library.resolve(api.name, #name);
        VORLEX_LIBARCHIVE_FUNCTIONS(VORLEX_RESOLVE)
#undef VORLEX_RESOLVE
        if (!complete) {
            logError(QStringLiteral("libarchive açılamadı (Debian paketi libarchive13): ") + library.error());
            return nullptr;
        }
        return &api;
    }();
    return loaded;
}

} // namespace vorlex
