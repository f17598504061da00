/*
 * Spells out invisible and reordering characters by code point so that they can be seen in
 * displayed text.
 */
#include "foundation/VisibleControls.h"

#include <QtCore/QList>

namespace vorlex {

namespace {

bool hides(char32_t c)
{
    if (c == U'\n' || c == U'\t')
        return false;
    if (c < 0x20 || (c >= 0x7f && c < 0xa0))
        return true;
    if ((c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064)
        || (c >= 0x2066 && c <= 0x2069) || c == 0xfeff)
        return true;
    // Catches what the ranges above miss, such as the soft hyphen U+00AD or the line separator
    // U+2028.
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Format || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph;
}

} // namespace

QString visibleControls(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    // Works on whole code points, so a character outside the BMP is judged once, not as two
    // surrogates.
    for (const char32_t c : text.toUcs4()) {
        if (hides(c))
            shown += QStringLiteral("\u27E8U+%1\u27E9").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}

} // namespace vorlex
