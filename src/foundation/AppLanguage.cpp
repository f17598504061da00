#include "foundation/AppLanguage.h"

#include "foundation/SpeechLocales.h"

#include <QtCore/QRegularExpression>

namespace vorlex {
namespace {

struct LanguageRow {
    const char* code;
    const char* englishName;
    const char* nativeName;
    const char* fixedLocale;
};

// In the order of AppLanguage::Value.
constexpr LanguageRow kRows[AppLanguage::count] = {
    {"en", "English", "English", "en-US"},
    {"zh-Hans", "Simplified Chinese", "简体中文", "zh-CN"},
    {"hi", "Hindi", "हिन्दी", "hi-IN"},
    {"es", "Spanish", "Español", "es-ES"},
    {"ar", "Arabic", "العربية", "ar-SA"},
    {"fr", "French", "Français", "fr-FR"},
    {"pt-BR", "Brazilian Portuguese", "Português (Brasil)", "pt-BR"},
    {"ru", "Russian", "Русский", "ru-RU"},
    {"ja", "Japanese", "日本語", "ja-JP"},
    {"de", "German", "Deutsch", "de-DE"},
    {"ko", "Korean", "한국어", "ko-KR"},
    {"tr", "Turkish", "Türkçe", "tr-TR"},
    {"it", "Italian", "Italiano", "it-IT"},
    {"vi", "Vietnamese", "Tiếng Việt", "vi-VN"},
    {"id", "Indonesian", "Bahasa Indonesia", "id-ID"},
    {"th", "Thai", "ไทย", "th-TH"},
    {"nl", "Dutch", "Nederlands", "nl-NL"},
    {"pl", "Polish", "Polski", "pl-PL"},
    {"uk", "Ukrainian", "Українська", "uk-UA"},
    {"ro", "Romanian", "Română", "ro-RO"},
    {"el", "Greek", "Ελληνικά", "el-GR"},
    {"cs", "Czech", "Čeština", "cs-CZ"},
    {"sv", "Swedish", "Svenska", "sv-SE"},
    {"hu", "Hungarian", "Magyar", "hu-HU"},
    {"pt-PT", "European Portuguese", "Português (Portugal)", "pt-PT"},
    {"da", "Danish", "Dansk", "da-DK"},
    {"fi", "Finnish", "Suomi", "fi-FI"},
    {"nb", "Norwegian Bokmål", "Norsk bokmål", "nb-NO"},
    {"sk", "Slovak", "Slovenčina", "sk-SK"},
    {"bg", "Bulgarian", "Български", "bg-BG"},
    {"hr", "Croatian", "Hrvatski", "hr-HR"},
    {"ca", "Catalan", "Català", "ca-ES"},
};

// A POSIX locale name ("sr_RS.UTF-8@latin") as an identifier ("sr-Latn-RS"); empty for the
// C locale, which names no language.
QString identifierFromPosix(QString name)
{
    QString modifier;
    if (const qsizetype at = name.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = name.mid(at + 1);
        name.truncate(at);
    }
    if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0)
        name.truncate(dot);
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return {};
    QStringList pieces = name.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return {};
    if (modifier == QLatin1String("latin"))
        pieces.insert(1, QStringLiteral("Latn"));
    else if (modifier == QLatin1String("cyrillic"))
        pieces.insert(1, QStringLiteral("Cyrl"));
    return pieces.join(QLatin1Char('-'));
}

QString localeVariable()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

struct ParsedLocale {
    QString language;
    QString region;
};

// Language and region of an identifier: the first piece, lower-cased, and the first later
// piece that is a region (two letters or three digits), upper-cased.
ParsedLocale parseLocale(const QString& identifier)
{
    static const QRegularExpression region(QStringLiteral("^([A-Za-z]{2}|[0-9]{3})$"));
    QString normalized = identifier;
    normalized.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QStringList pieces = normalized.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    ParsedLocale parsed;
    if (pieces.isEmpty())
        return parsed;
    parsed.language = pieces.first().toLower();
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        if (region.match(pieces[i]).hasMatch()) {
            parsed.region = pieces[i].toUpper();
            break;
        }
    }
    return parsed;
}

} // namespace

const std::array<AppLanguage, AppLanguage::count>& AppLanguage::allCases()
{
    static const std::array<AppLanguage, count> cases{
        english, chineseSimplified, hindi, spanish, arabic, french, portugueseBrazil, russian,
        japanese, german, korean, turkish, italian, vietnamese, indonesian, thai, dutch, polish,
        ukrainian, romanian, greek, czech, swedish, hungarian, portuguesePortugal, danish, finnish,
        norwegian, slovak, bulgarian, croatian, catalan,
    };
    return cases;
}

std::optional<AppLanguage> AppLanguage::fromRawValue(const QString& text)
{
    for (AppLanguage language : allCases()) {
        if (language.rawValue() == text)
            return language;
    }
    return std::nullopt;
}

std::optional<AppLanguage> AppLanguage::match(const QString& identifier)
{
    QString normalized = identifier;
    normalized.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (auto exact = fromRawValue(normalized))
        return exact;
    for (AppLanguage language : allCases()) {
        if (language.rawValue().compare(normalized, Qt::CaseInsensitive) == 0)
            return language;
    }

    const QStringList pieces = normalized.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const QString base = pieces.first().toLower();
    const QStringList further = pieces.mid(1);

    if (base == QLatin1String("zh")) {
        for (const QString& piece : further) {
            const QString lower = piece.toLower();
            if (lower == QLatin1String("hant") || lower == QLatin1String("tw") || lower == QLatin1String("hk")
                || lower == QLatin1String("mo"))
                return std::nullopt;
        }
        return chineseSimplified;
    }
    if (base == QLatin1String("pt")) {
        for (const QString& piece : further) {
            if (piece.compare(QLatin1String("PT"), Qt::CaseInsensitive) == 0)
                return portuguesePortugal;
        }
        return portugueseBrazil;
    }
    if (base == QLatin1String("no") || base == QLatin1String("nn"))
        return norwegian;
    for (AppLanguage language : allCases()) {
        if (language.rawValue().toLower() == base)
            return language;
    }
    return std::nullopt;
}

QStringList AppLanguage::preferredLanguages()
{
    QStringList languages;
    const QStringList entries = qEnvironmentVariable("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        const QString identifier = identifierFromPosix(entry);
        if (!identifier.isEmpty())
            languages.append(identifier);
    }
    const QString locale = identifierFromPosix(localeVariable());
    if (!locale.isEmpty() && !languages.contains(locale))
        languages.append(locale);
    return languages;
}

AppLanguage AppLanguage::systemDefault()
{
    const QStringList preferred = preferredLanguages();
    if (preferred.isEmpty())
        return english;
    return match(preferred.first()).value_or(english);
}

const QSet<QString>& AppLanguage::speechLocales()
{
    static const QSet<QString> locales = [] {
        QSet<QString> set;
        for (QString identifier : onDeviceSpeechLocales())
            set.insert(identifier.replace(QLatin1Char('_'), QLatin1Char('-')));
        return set;
    }();
    return locales;
}

QString AppLanguage::rawValue() const { return QString::fromUtf8(kRows[m_value].code); }
QString AppLanguage::englishName() const { return QString::fromUtf8(kRows[m_value].englishName); }
QString AppLanguage::nativeName() const { return QString::fromUtf8(kRows[m_value].nativeName); }
QString AppLanguage::fixedLocale() const { return QString::fromUtf8(kRows[m_value].fixedLocale); }

QString AppLanguage::localeIdentifier() const { return localeIdentifier(speechLocales()); }

QString AppLanguage::localeIdentifier(const QSet<QString>& supported) const
{
    const QString code = rawValue();
    if (code.contains(QLatin1Char('-')))
        return fixedLocale();

    QStringList regions;
    const QStringList preferred = preferredLanguages();
    if (!preferred.isEmpty()) {
        const ParsedLocale first = parseLocale(preferred.first());
        if (first.language == code && !first.region.isEmpty())
            regions.append(first.region);
    }
    const ParsedLocale current = parseLocale(identifierFromPosix(localeVariable()));
    if (!current.region.isEmpty())
        regions.append(current.region);

    for (const QString& region : regions) {
        const QString candidate = code + QLatin1Char('-') + region;
        if (supported.contains(candidate))
            return candidate;
    }
    return fixedLocale();
}

} // namespace vorlex
