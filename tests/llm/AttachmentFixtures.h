#pragma once

#include "records/ChatAttachment.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

// Files for the attachment tests, made at test time in the test's temporary home.
namespace vorlex::test::fixtures {

// A path in the current test's home.
QString pathFor(const QString& fileName);
QString writeFile(const QString& fileName, const QByteArray& bytes);
ChatAttachment attachmentAt(const QString& path);

// A photo-like image: a gradient under fine noise, which PNG keeps (about 1.6 bytes a pixel)
// and JPEG drops.
QImage photoLike(int width, int height);
// Lines of black text on white (or on transparent), one under the other.
QImage textImage(const QStringList& lines, bool transparent = false);

// A PDF written with QPdfWriter: one page per entry, an empty entry an empty page.
QString writePdf(const QString& fileName, const QStringList& pages);

struct HandPdfOptions {
    qsizetype exactSize = 0;       // padded with an unused stream to exactly this many bytes
    bool lockedWithPassword = false;  // a user password is needed to open it
    bool brokenXref = false;      // every cross-reference offset wrong
};
// A PDF written byte by byte, Helvetica text, one page per entry.
QByteArray handPdf(const QStringList& pages, const HandPdfOptions& options = {});

} // namespace vorlex::test::fixtures
