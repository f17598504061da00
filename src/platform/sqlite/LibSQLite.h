#pragma once

#include <sqlite3.h>

namespace vorlex {

// The functions of SQLite that the activity history and the data export use, listed once for
// the table below.
#define VORLEX_SQLITE_FUNCTIONS(X)                                                                           \
    X(sqlite3_backup_finish)                                                                                 \
    X(sqlite3_backup_init)                                                                                   \
    X(sqlite3_backup_step)                                                                                   \
    X(sqlite3_bind_double)                                                                                   \
    X(sqlite3_bind_int)                                                                                      \
    X(sqlite3_bind_int64)                                                                                    \
    X(sqlite3_bind_text)                                                                                     \
    X(sqlite3_busy_timeout)                                                                                  \
    X(sqlite3_changes)                                                                                       \
    X(sqlite3_close_v2)                                                                                      \
    X(sqlite3_column_bytes)                                                                                  \
    X(sqlite3_column_double)                                                                                 \
    X(sqlite3_column_int64)                                                                                  \
    X(sqlite3_column_text)                                                                                   \
    X(sqlite3_column_type)                                                                                   \
    X(sqlite3_errcode)                                                                                       \
    X(sqlite3_errmsg)                                                                                        \
    X(sqlite3_errstr)                                                                                        \
    X(sqlite3_exec)                                                                                          \
    X(sqlite3_finalize)                                                                                      \
    X(sqlite3_free)                                                                                          \
    X(sqlite3_last_insert_rowid)                                                                             \
    X(sqlite3_open_v2)                                                                                       \
    X(sqlite3_prepare_v2)                                                                                    \
    X(sqlite3_step)

// SQLite, opened at its first use rather than with the program: the history is off until the
// user switches it on, and an export is rare. Members bear the names of the functions they point
// to. Any thread.
struct LibSQLite {
#define VORLEX_SQLITE_MEMBER(name) decltype(&::name) name = nullptr;
    VORLEX_SQLITE_FUNCTIONS(VORLEX_SQLITE_MEMBER)
#undef VORLEX_SQLITE_MEMBER

    // Opened at the first call; null when the library or one of its functions is missing
    // (logged once).
    static const LibSQLite* load();
};

} // namespace vorlex
