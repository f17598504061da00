#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QImage>

namespace vorlex {

// One document as the PDF module reads it (see PopplerPages.cpp): the program opens that module,
// and poppler with the dozen libraries it pulls in, at the first PDF, not at every start.
class PdfPages {
public:
    PdfPages() = default;
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;
    virtual ~PdfPages() = default;

    virtual int pageCount() const = 0;
    virtual QString pageText(int index) const = 0;
    virtual QSizeF pageSize(int index) const = 0;
    virtual QImage renderPage(int index, double scale) const = 0;
};

// The module's one entry point, named by pdfPagesEntry: the document of those bytes, owned by
// the caller, or null when poppler cannot read it or it needs a password.
using OpenPdfPages = PdfPages*(const QByteArray& bytes);
inline constexpr char pdfPagesEntry[] = "vorlexOpenPdfPages";

} // namespace vorlex
