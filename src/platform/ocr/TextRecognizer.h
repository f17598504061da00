#pragma once

#include "foundation/AppLanguage.h"
#include "foundation/CancelToken.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <stdexcept>

namespace vorlex {

// Text recognition in images with tesseract's LSTM engine, page layout found automatically and
// its dictionaries on. Tesseract cannot detect the language, so it reads with the interface
// language's trained data (where installed) and English. May be called from any thread; each
// call uses an engine of its own, and idle engines are kept for the next call.
class TextRecognizer {
public:
    // The engine could not start or could not read the image; what() is a Turkish log text.
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The recognised lines in reading order, each trimmed, empty ones left out. Throws
    // Failure, or CancelledError once token is cancelled.
    static QStringList lines(const QImage& image, const QString& languages, const CancelToken& token = {});

    // The tesseract languages to read with ("tur+eng"): the language's trained data first
    // when it is installed (among installed), then English. A missing pack is logged once, with
    // the Debian package that brings it.
    static QString languagesFor(AppLanguage language);
    static QString languagesFor(AppLanguage language, const QStringList& installed);
    // The name of the language's trained data ("chi_sim").
    static QString trainedDataName(AppLanguage language);
    // The trained data installed here, read once per process.
    static const QStringList& installedLanguages();
};

} // namespace vorlex
