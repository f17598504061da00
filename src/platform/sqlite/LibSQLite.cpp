#include "platform/sqlite/LibSQLite.h"

#include "foundation/DynamicLibrary.h"
#include "foundation/Log.h"

namespace vorlex {

const LibSQLite* LibSQLite::load()
{
    static const LibSQLite* const loaded = []() -> const LibSQLite* {
        static DynamicLibrary library("libsqlite3.so.0");
        static LibSQLite api;
        bool complete = true;
#define VORLEX_RESOLVE(name) complete = complete && library.resolve(api.name, #name);
        VORLEX_SQLITE_FUNCTIONS(VORLEX_RESOLVE)
#undef VORLEX_RESOLVE
        if (!complete) {
            logError(QStringLiteral("SQLite açılamadı (Debian paketi libsqlite3-0): ") + library.error());
            return nullptr;
        }
        return &api;
    }();
    return loaded;
}

} // namespace vorlex
