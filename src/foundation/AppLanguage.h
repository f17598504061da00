#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <optional>

namespace vorlex {

// One of the 32 interface languages. Identified, compared and stored by its code, which also
// names its string table and the locale the interface formats in.
class AppLanguage {
public:
    enum Value {
        english, chineseSimplified, hindi, spanish, arabic, french, portugueseBrazil, russian,
        japanese, german, korean, turkish, italian, vietnamese, indonesian, thai, dutch, polish,
        ukrainian, romanian, greek, czech, swedish, hungarian, portuguesePortugal, danish, finnish,
        norwegian, slovak, bulgarian, croatian, catalan,
    };
    static constexpr int count = 32;

    constexpr AppLanguage(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // Every language in picker order; the matching rules walk it from the top.
    static const std::array<AppLanguage, count>& allCases();
    // The language whose code equals text exactly (case-sensitive, untrimmed).
    static std::optional<AppLanguage> fromRawValue(const QString& text);
    // The language that fits one identifier as locales are written ("en-GB", "pt_PT",
    // "zh-Hant-TW"); Traditional Chinese fits none.
    static std::optional<AppLanguage> match(const QString& identifier);
    // The language that fits the user's first preferred language, else English.
    static AppLanguage systemDefault();
    // The user's preferred languages, first choice first: the entries of LANGUAGE, then the
    // locale of LC_ALL, LC_MESSAGES or LANG (the first one set), as "ll-Script-RR" identifiers.
    static QStringList preferredLanguages();
    // The identifiers the on-device speech recognizers support, read once per process.
    static const QSet<QString>& speechLocales();

    QString rawValue() const;
    QString englishName() const;
    QString nativeName() const;
    // The speech locale: the code with the region the user's preferences give, when the
    // recognizers support that pair; otherwise the language's fixed locale.
    QString localeIdentifier() const;
    // The same against a given set of supported speech locales.
    QString localeIdentifier(const QSet<QString>& supported) const;
    // The locale with a region that localeIdentifier falls back to.
    QString fixedLocale() const;
    // Whether the language is written right to left (of the 32, Arabic only).
    bool isRightToLeft() const { return m_value == arabic; }

private:
    Value m_value;
};

} // namespace vorlex
