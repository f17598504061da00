#pragma once

#include <archive.h>
#include <archive_entry.h>

namespace vorlex {

// The functions of libarchive that the data export and import and the office documents' text
// use, listed once for the table below.
#define VORLEX_LIBARCHIVE_FUNCTIONS(X)                                                                       \
    X(archive_entry_copy_pathname)                                                                           \
    X(archive_entry_filetype)                                                                                \
    X(archive_entry_free)                                                                                    \
    X(archive_entry_hardlink)                                                                                \
    X(archive_entry_new)                                                                                     \
    X(archive_entry_pathname)                                                                                \
    X(archive_entry_pathname_utf8)                                                                           \
    X(archive_entry_set_filetype)                                                                            \
    X(archive_entry_set_mtime)                                                                               \
    X(archive_entry_set_pathname_utf8)                                                                       \
    X(archive_entry_set_perm)                                                                                \
    X(archive_entry_set_size)                                                                                \
    X(archive_entry_size)                                                                                    \
    X(archive_entry_size_is_set)                                                                             \
    X(archive_entry_symlink)                                                                                 \
    X(archive_errno)                                                                                         \
    X(archive_error_string)                                                                                  \
    X(archive_free)                                                                                          \
    X(archive_read_data)                                                                                     \
    X(archive_read_data_block)                                                                               \
    X(archive_read_data_skip)                                                                                \
    X(archive_read_free)                                                                                     \
    X(archive_read_new)                                                                                      \
    X(archive_read_next_header)                                                                              \
    X(archive_read_open_filename)                                                                            \
    X(archive_read_support_format_zip)                                                                       \
    X(archive_write_close)                                                                                   \
    X(archive_write_data)                                                                                    \
    X(archive_write_data_block)                                                                              \
    X(archive_write_disk_new)                                                                                \
    X(archive_write_disk_set_options)                                                                        \
    X(archive_write_finish_entry)                                                                            \
    X(archive_write_header)                                                                                  \
    X(archive_write_new)                                                                                     \
    X(archive_write_open_fd)                                                                                 \
    X(archive_write_set_bytes_in_last_block)                                                                 \
    X(archive_write_set_format_zip)                                                                          \
    X(archive_write_set_options)

// libarchive, opened at its first use rather than with the program, with the XML, compression
// and ACL libraries it brings: most starts never export, import or read an office document.
// Members bear the names of the functions they point to. Any thread.
struct LibArchive {
#define VORLEX_LIBARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
    VORLEX_LIBARCHIVE_FUNCTIONS(VORLEX_LIBARCHIVE_MEMBER)
#undef VORLEX_LIBARCHIVE_MEMBER

    // Opened at the first call; null when the library or one of its functions is missing
    // (logged once).
    static const LibArchive* load();
};

} // namespace vorlex
