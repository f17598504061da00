#pragma once

#include "app/portability/DataPortability.h"

#include <QtCore/QString>

namespace vorlex {

// The zip archives of the data export, through libarchive. Failures of the library throw
// DataPortability::Failure archiving with its error number. Any thread.
namespace DataArchive {

// Writes the folders and regular files below folder, named relative to it, as a zip archive
// to the open file fd.
void write(const QString& folder, int fd);

// Unpacks the zip archive at path into folder, which must not exist yet. Only folders and
// regular files, under relative names without "..", are taken, and no link is followed on the
// way; any other entry makes the archive notAnExport. The sizes the entries declare must fit
// the bound before anything is written, and no more than they declare is written (tooLarge).
// On any failure folder is removed again.
void extract(const QString& path, const QString& folder, const DataPortability::UnpackBound& bound);

} // namespace DataArchive
} // namespace vorlex
