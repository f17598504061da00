#pragma once

#include <QtCore/QString>

#include <cstdint>

namespace vorlex {

// Numbers the settings show beside files and downloads, in the locale of an interface language.
struct SettingsNumbers {
    // A size as file managers write it: decimal units (1 KB is 1000 bytes); no fraction digits
    // for bytes and KB, one for MB, two from GB on, trailing zeros dropped: "512 KB", "2.3 GB".
    static QString byteCount(int64_t bytes, const QString& localeCode);
    // A fraction from 0 to 1 as a whole percentage: "50 %" in the locale's form ("%50" in tr).
    static QString percent(double fraction, const QString& localeCode);
};

} // namespace vorlex
