/*
 * Checks how language codes, locale variables and installed speech models turn into AppLanguage
 * values and locale identifiers. The parsing tests are plain tables. The tests that depend on the
 * process environment hold a ScopedEnvironment, mostly made by the locale helper, while the
 * lookups run, so the variables of the developer's own session don't decide the result. The last
 * test builds a tree of model folders under the temporary home and points XDG_DATA_DIRS at it.
 */
#include "foundation/AppLanguage.h"
#include "foundation/SpeechLocales.h"
#include "support/QtPrinters.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

using namespace vorlex;
using vorlex::test::ScopedEnvironment;

namespace {

// Only the given variables hold a locale; the rest are cleared.
ScopedEnvironment locale(std::optional<QByteArray> language, std::optional<QByteArray> lang,
                         std::optional<QByteArray> lcAll = std::nullopt)
{
    // LC_MESSAGES ranks between LC_ALL and LANG, so a value inherited from the shell would
    // override the LANG a case sets. That is why it is cleared although no case uses it.
    return ScopedEnvironment{{"LANGUAGE", language}, {"LC_ALL", lcAll}, {"LC_MESSAGES", std::nullopt}, {"LANG", lang}};
}

} // namespace

TEST(AppLanguage, CasesCodesAndExactParsing)
{
    const auto& all = AppLanguage::allCases();
    ASSERT_EQ(all.size(), 32u);
    EXPECT_EQ(all.front(), AppLanguage::english);
    EXPECT_EQ(all.back(), AppLanguage::catalan);
    QSet<QString> codes;
    for (AppLanguage language : all) {
        codes.insert(language.rawValue());
        EXPECT_EQ(AppLanguage::fromRawValue(language.rawValue()), language);
        // One hyphen means language plus region. A code that carries a script, such as zh-Hans,
        // must therefore map to a locale like zh-CN.
        EXPECT_EQ(language.fixedLocale().count(QLatin1Char('-')), 1) << language.rawValue().toStdString();
    }
    // The set drops duplicates, so 32 entries from 32 cases prove that no two languages share a
    // code.
    EXPECT_EQ(codes.size(), 32);
    EXPECT_EQ(AppLanguage(AppLanguage::norwegian).rawValue(), QStringLiteral("nb"));
    EXPECT_EQ(AppLanguage(AppLanguage::turkish).nativeName(), QStringLiteral("Türkçe"));
    EXPECT_EQ(AppLanguage(AppLanguage::portuguesePortugal).englishName(), QStringLiteral("European Portuguese"));
    // fromRawValue wants the exact code: upper case and a leading space are refused, while match
    // below takes "EN".
    EXPECT_EQ(AppLanguage::fromRawValue(QStringLiteral("EN")), std::nullopt);
    EXPECT_EQ(AppLanguage::fromRawValue(QStringLiteral(" en")), std::nullopt);
}

TEST(AppLanguage, Match)
{
    using L = AppLanguage;
    // A bare or unknown Portuguese region falls to Brazil, and PT picks Portugal even behind a
    // script, as in pt-Latn-pt. Traditional Chinese, named by script or by region, gives no match
    // rather than the Simplified text. Both no and nn fold into Norwegian, whose own code is nb.
    const std::vector<std::pair<const char*, std::optional<AppLanguage>>> cases{
        {"EN", L::english},
        {"en-GB", L::english},
        {"ZH-hans", L::chineseSimplified},
        {"pt-br", L::portugueseBrazil},
        {"pt", L::portugueseBrazil},
        {"pt-AO", L::portugueseBrazil},
        {"pt_PT", L::portuguesePortugal},
        {"pt-Latn-pt", L::portuguesePortugal},
        {"zh", L::chineseSimplified},
        {"zh_CN", L::chineseSimplified},
        {"zh-Hans-CN", L::chineseSimplified},
        {"zh-TW", std::nullopt},
        {"zh-Hant", std::nullopt},
        {"zh-HK", std::nullopt},
        {"zh-Hant-MO", std::nullopt},
        {"no", L::norwegian},
        {"nn-NO", L::norwegian},
        {"nb-NO", L::norwegian},
        {"es-419", L::spanish},
        {"tr_TR", L::turkish},
        {"sr-Latn", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
    };
    for (const auto& [identifier, expected] : cases)
        EXPECT_EQ(AppLanguage::match(QString::fromLatin1(identifier)), expected) << identifier;
}

TEST(AppLanguage, SystemDefaultFollowsTheFirstPreferredLanguageOnly)
{
    using L = AppLanguage;
    struct Case {
        std::optional<QByteArray> language, lang, lcAll;
        AppLanguage expected;
    };
    // A first language without a match ends in English, even when a later one would match:
    // sr@latin:de gives English, not German. LANG counts only when LANGUAGE is unset.
    const std::vector<Case> cases{
        {"sr@latin:de", "de_DE.UTF-8", std::nullopt, L::english}, // only the first entry counts
        {"de:fr", "en_US.UTF-8", std::nullopt, L::german},
        {std::nullopt, "tr_TR.UTF-8", std::nullopt, L::turkish},
        {std::nullopt, "fr_FR.UTF-8", "pt_PT.UTF-8", L::portuguesePortugal}, // LC_ALL before LANG
        {std::nullopt, "zh_TW.UTF-8", std::nullopt, L::english},
        {std::nullopt, "C.UTF-8", std::nullopt, L::english},
        {std::nullopt, std::nullopt, std::nullopt, L::english},
    };
    for (const Case& c : cases) {
        const ScopedEnvironment environment = locale(c.language, c.lang, c.lcAll);
        EXPECT_EQ(AppLanguage::systemDefault(), c.expected) << c.language.value_or("-").constData() << " "
                                                            << c.lang.value_or("-").constData();
    }
    // LANGUAGE entries come first, in their order, then LANG. The @latin modifier becomes the
    // script subtag Latn, underscores become hyphens and the encoding suffix is dropped.
    const ScopedEnvironment environment = locale("sr@latin:de_AT", "de_DE.UTF-8");
    EXPECT_EQ(AppLanguage::preferredLanguages(),
              (QStringList{QStringLiteral("sr-Latn"), QStringLiteral("de-AT"), QStringLiteral("de-DE")}));
}

TEST(AppLanguage, SpeechLocaleTakesThePreferredRegionWhenSupported)
{
    using L = AppLanguage;
    const QSet<QString> supported{QStringLiteral("en-GB"), QStringLiteral("en-US"), QStringLiteral("de-DE")};
    struct Case {
        std::optional<QByteArray> language, lang;
        // The language being asked about; the member language above is the LANGUAGE variable.
        AppLanguage language_;
        const char* expected;
    };
    // The region comes from the user's locales and is joined to the language asked for. With
    // LANGUAGE de_DE and LANG en_GB, English tries en-DE, which is not in the set, then en-GB,
    // which is. When no candidate is supported the fixed locale is returned unchecked: zh-CN and
    // pt-BR come back although the set lacks them.
    const std::vector<Case> cases{
        {std::nullopt, "en_GB.UTF-8", L::english, "en-GB"},
        {std::nullopt, "de_DE.UTF-8", L::english, "en-US"}, // en-DE is not supported
        {"de_DE", "en_GB.UTF-8", L::english, "en-GB"},      // the current locale's region is the second candidate
        {std::nullopt, "en_GB.UTF-8", L::chineseSimplified, "zh-CN"},
        {std::nullopt, "en_GB.UTF-8", L::portugueseBrazil, "pt-BR"},
        {std::nullopt, "en_GB.UTF-8", L::german, "de-DE"}, // de-GB unsupported: the fixed locale
        {std::nullopt, std::nullopt, L::english, "en-US"},
    };
    for (const Case& c : cases) {
        const ScopedEnvironment environment = locale(c.language, c.lang);
        EXPECT_EQ(AppLanguage(c.language_).localeIdentifier(supported), QString::fromLatin1(c.expected))
            << AppLanguage(c.language_).rawValue().toStdString() << " " << c.lang.value_or("-").constData();
    }
}

TEST(AppLanguage, OnDeviceSpeechLocalesAreTheInstalledAcousticModels)
{
    const QString root = test::TemporaryHome::path() + QStringLiteral("/share");
    // Only the first two count: their inner folder repeats the outer name and that name is a
    // locale. The other two each break one of these conditions.
    for (const char* model : {"en-us/en-us", "de-de/de-de", "fr-fr/other", "readme/readme"}) {
        const QString folder = root + QStringLiteral("/pocketsphinx/model/") + QString::fromLatin1(model);
        QDir().mkpath(folder);
        QFile mdef(folder + QStringLiteral("/mdef"));
        ASSERT_TRUE(mdef.open(QIODevice::WriteOnly));
    }
    // Replacing the variable keeps models installed on the machine out of the result, and the
    // absent second folder must be skipped without an error.
    const ScopedEnvironment environment{{"XDG_DATA_DIRS", root.toUtf8() + ":/nonexistent"}};
    // The names come back in locale spelling and sorted, though en-us was created first.
    EXPECT_EQ(onDeviceSpeechLocales(), (QStringList{QStringLiteral("de-DE"), QStringLiteral("en-US")}));
}
