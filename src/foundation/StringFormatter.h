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
    // What a placeholder reads its argument as; "%%" is a percent sign, reading nothing.
    enum class Kind { text, integer, real, percent };
    // A placeholder as format reads it: where it stands in the format and which argument it
    // takes (from 0; -1 for "%%").
    struct Placeholder {
        qsizetype start = 0;
        qsizetype length = 0;
        int argument = -1;
        bool positioned = false;
        Kind kind = Kind::text;
    };
    // Whether text arguments stand as they are or in first-strong isolates (U+2068 ... U+2069),
    // so a Latin name at the start of a right-to-left text does not turn the whole line
    // left-to-right.
    enum class TextArguments { plain, isolated };

    // localeCode: a BCP 47 tag such as "tr" or "pt-BR".
    static QString format(const QString& format, const QVariantList& arguments, const QString& localeCode,
                          TextArguments textArguments = TextArguments::plain);
    // The placeholders of a format in the order they stand; a "%" that starts none is left out.
    static QList<Placeholder> placeholders(const QString& format);
};

} // namespace vorlex
