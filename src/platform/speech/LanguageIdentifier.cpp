#include "platform/speech/LanguageIdentifier.h"

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <QtCore/QByteArray>

namespace vorlex {

namespace {

// CLD2 still writes a few codes that ISO 639-1 has since replaced; the voice list and the
// interface languages use the current ones.
QString currentCode(const char* code)
{
    const QString text = QString::fromLatin1(code);
    if (text == QLatin1String("iw"))
        return QStringLiteral("he");
    if (text == QLatin1String("jw"))
        return QStringLiteral("jv");
    return text;
}

} // namespace

std::optional<LanguageIdentifier::Hypothesis> LanguageIdentifier::dominantLanguage(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() > maxTextBytes) {
        // Cut at a character boundary: a broken last character would make the whole text invalid.
        qsizetype end = maxTextBytes;
        while (end > 0 && (uchar(utf8[end]) & 0xc0) == 0x80)
            --end;
        utf8.truncate(end);
    }
    CLD2::Language languages[3];
    int percents[3] = {};
    double scores[3] = {};
    int textBytes = 0;
    bool reliable = false;
    int validBytes = 0;
    const CLD2::CLDHints hints = {nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    const CLD2::Language top = CLD2::ExtDetectLanguageSummaryCheckUTF8(
        utf8.constData(), int(utf8.size()), true, &hints, 0, languages, percents, scores, nullptr, &textBytes,
        &reliable, &validBytes);
    if (top == CLD2::UNKNOWN_LANGUAGE || top == CLD2::TG_UNKNOWN_LANGUAGE)
        return std::nullopt;
    return Hypothesis{currentCode(CLD2::LanguageCode(top)), reliable ? percents[0] / 100.0 : 0.0};
}

} // namespace vorlex
