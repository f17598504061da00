#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>

namespace vorlex {

// Fills a printf-style format with arguments, numbers in the conventions of a locale.
// Placeholders: "%@" and "%s" (the argument's text), "%d" "%i" "%u" with any length modifier
// ("%ld", "%lld", "%zd"), "%f" "%e" "%g" and their capitals, "%x" "%X" "%o", "%c" and "%%";
// each may take a position ("%2$@", counted from 1), the flags "-+ 0#'" (the apostrophe
// groups thousands), a width and a precision ("%.1f"). Placeholders without a position take
// the arguments in order. A placeholder whose argument is missing, or that cannot be read,
// stays in the text as written, so a faulty text shows instead of hiding.
class StringFormatter {
public:
    // localeCode: a BCP 47 tag such as "tr" or "pt-BR".
    static QString format(const QString& format, const QVariantList& arguments, const QString& localeCode);
};

} // namespace vorlex
