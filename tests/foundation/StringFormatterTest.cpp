#include "foundation/StringFormatter.h"
#include "support/QtPrinters.h"

using namespace vorlex;

TEST(StringFormatter, PlaceholdersInEnglishAndTurkish)
{
    struct Case {
        const char* format;
        QVariantList arguments;
        const char* english;
        const char* turkish;
    };
    const std::vector<Case> cases{
        {"%@ and %@", {QStringLiteral("a"), QStringLiteral("b")}, "a and b", "a and b"},
        {"%2$@ before %1$@", {QStringLiteral("a"), QStringLiteral("b")}, "b before a", "b before a"},
        {"%1$@, %1$@ again, then %@ %@", {QStringLiteral("x"), QStringLiteral("y")}, "x, x again, then x y", "x, x again, then x y"},
        {"%d files", {3}, "3 files", "3 files"},
        {"%lld tokens", {qlonglong(1234567)}, "1234567 tokens", "1234567 tokens"},
        {"%'lld", {qlonglong(1234567)}, "1,234,567", "1.234.567"},
        {"%d", {-5}, "-5", "-5"},
        {"%.1f GB", {2.5}, "2.5 GB", "2,5 GB"},
        {"%f", {1.5}, "1.500000", "1,500000"},
        {"%.0f", {2.6}, "3", "3"},
        {"%5.1f|", {2.5}, "  2.5|", "  2,5|"},
        {"%-4d|", {7}, "7   |", "7   |"},
        {"%03d", {7}, "007", "007"},
        {"%+d", {5}, "+5", "+5"},
        {"%x %X %o", {255, 255, 8}, "ff FF 10", "ff FF 10"},
        {"%e", {1234.5}, "1.234500e+03", "1,234500e+03"},
        {"%g", {0.0001}, "0.0001", "0,0001"},
        {"%.2s", {QStringLiteral("abcdef")}, "ab", "ab"},
        {"%c", {0x130}, "İ", "İ"},
        {"%d", {2.9}, "2", "2"},
        {"%d items", {QStringLiteral("many")}, "many items", "many items"},
        {"100%%", {}, "100%", "100%"},
        {"%@ %@", {QStringLiteral("a")}, "a %@", "a %@"},
        {"%1$@ %3$@", {QStringLiteral("a"), QStringLiteral("b")}, "a %3$@", "a %3$@"},
        {"%k and %", {1}, "%k and %", "%k and %"},
        {"plain", {QStringLiteral("unused")}, "plain", "plain"},
    };
    for (const Case& c : cases) {
        const QString format = QString::fromUtf8(c.format);
        EXPECT_EQ(StringFormatter::format(format, c.arguments, QStringLiteral("en")), QString::fromUtf8(c.english)) << c.format;
        EXPECT_EQ(StringFormatter::format(format, c.arguments, QStringLiteral("tr")), QString::fromUtf8(c.turkish)) << c.format;
    }
}

TEST(StringFormatter, LanguageCodesWithScriptOrRegion)
{
    EXPECT_EQ(StringFormatter::format(QStringLiteral("%.1f"), {2.5}, QStringLiteral("pt-BR")), QStringLiteral("2,5"));
    EXPECT_EQ(StringFormatter::format(QStringLiteral("%.1f"), {2.5}, QStringLiteral("zh-Hans")), QStringLiteral("2.5"));
    EXPECT_EQ(StringFormatter::format(QStringLiteral("%'d"), {12345}, QStringLiteral("de")), QStringLiteral("12.345"));
    EXPECT_EQ(StringFormatter::format(QStringLiteral("%.1f"), {2.5}, QStringLiteral("not a tag")), QStringLiteral("2.5"));
}
