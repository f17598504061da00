/*
 * Checks printf-like formatting with %@ placeholders, numbered arguments and separators that
 * follow a language code. The table tests compare whole results, while a separate one checks the
 * parser's own report of where the placeholders stand and which argument they take. The last
 * covers the optional marks that keep an inserted text's writing direction from affecting its
 * surroundings.
 */
#include "foundation/StringFormatter.h"
#include "support/QtPrinters.h"

using namespace vorlex;

TEST(StringFormatter, PlaceholdersInEnglishAndTurkish)
{
    // One row is formatted twice with the same arguments, so a difference between the two expected
    // texts comes from the language alone.
    struct Case {
        const char* format;
        QVariantList arguments;
        const char* english;
        const char* turkish;
    };
    // Grouping needs the ' flag: 1234567 stays plain under %lld and becomes 1,234,567 under %'lld.
    // A real given to %d is truncated (2.9 gives 2), while text given to %d is inserted as it is.
    // A placeholder whose argument is missing, an unknown letter and a lone % stay in the result
    // as written, and surplus arguments are ignored.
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
    // The region matters for pt-BR, which takes a decimal comma, and a code that is no language
    // tag ends up with the decimal point.
    EXPECT_EQ(StringFormatter::format(QStringLiteral("%.1f"), {2.5}, QStringLiteral("pt-BR")), QStringLiteral("2,5"));
    EXPECT_EQ(StringFormatter::format(QStringLiteral("%.1f"), {2.5}, QStringLiteral("zh-Hans")), QStringLiteral("2.5"));
    EXPECT_EQ(StringFormatter::format(QStringLiteral("%'d"), {12345}, QStringLiteral("de")), QStringLiteral("12.345"));
    EXPECT_EQ(StringFormatter::format(QStringLiteral("%.1f"), {2.5}, QStringLiteral("not a tag")), QStringLiteral("2.5"));
}

// What the tables' check reads: where each placeholder stands, the argument it takes and its
// kind, as format itself reads them.
TEST(StringFormatter, PlaceholdersAreReportedAsFormatReadsThem)
{
    using Kind = StringFormatter::Kind;
    // The argument is a zero-based index although the written positions start at 1, so %2$@
    // reports 1. A %% takes no argument and reports -1.
    struct Expected {
        qsizetype start;
        qsizetype length;
        int argument;
        bool positioned;
        Kind kind;
    };
    // In the first row %% sits between the second and third arguments without using up an index,
    // so %.1f still gets 2. In the fourth row "%!" is not reported at all, and %c counts as an
    // integer.
    const struct {
        const char* format;
        std::vector<Expected> placeholders;
    } cases[] = {
        {"%@ has %lld%% of %.1f GB",
         {{0, 2, 0, false, Kind::text}, {7, 4, 1, false, Kind::integer}, {11, 2, -1, false, Kind::percent}, {17, 4, 2, false, Kind::real}}},
        {"%2$@ before %1$'d", {{0, 4, 1, true, Kind::text}, {12, 5, 0, true, Kind::integer}}},
        // Unpositioned ones count on their own, past positioned ones.
        {"%1$@ then %@ %s", {{0, 4, 0, true, Kind::text}, {10, 2, 0, false, Kind::text}, {13, 2, 1, false, Kind::text}}},
        {"100%!, %c %x", {{7, 2, 0, false, Kind::integer}, {10, 2, 1, false, Kind::integer}}},
        {"no arguments", {}},
    };
    for (const auto& c : cases) {
        const QList<StringFormatter::Placeholder> found = StringFormatter::placeholders(QString::fromUtf8(c.format));
        // Has to be an ASSERT, because the loop below indexes the expected list with positions
        // from the found one.
        ASSERT_EQ(found.size(), qsizetype(c.placeholders.size())) << c.format;
        for (qsizetype i = 0; i < found.size(); ++i) {
            const Expected& expected = c.placeholders[size_t(i)];
            EXPECT_EQ(found[i].start, expected.start) << c.format << " #" << i;
            EXPECT_EQ(found[i].length, expected.length) << c.format << " #" << i;
            EXPECT_EQ(found[i].argument, expected.argument) << c.format << " #" << i;
            EXPECT_EQ(found[i].positioned, expected.positioned) << c.format << " #" << i;
            EXPECT_EQ(found[i].kind, expected.kind) << c.format << " #" << i;
        }
    }
}

// Only text arguments are isolated, after their precision and width are applied; numbers and
// a placeholder left as written are not.
TEST(StringFormatter, IsolatesTextArgumentsOnRequest)
{
    // The mode is the optional fourth argument; the calls above leave it out and get no marks.
    const auto isolated = [](const char* format, const QVariantList& arguments) {
        return StringFormatter::format(QString::fromUtf8(format), arguments, QStringLiteral("en"), StringFormatter::TextArguments::isolated);
    };
    EXPECT_EQ(isolated("%@: %lld", {QStringLiteral("OpenAI"), 3}), QStringLiteral("\u2068OpenAI\u2069: 3"));
    // U+2068 opens an isolate and U+2069 closes it. If they were added before the width was
    // applied, they would count as characters: "d" would reach width 4 with one space instead of
    // three.
    EXPECT_EQ(isolated("[%.2s|%-4@]", {QStringLiteral("abc"), QStringLiteral("d")}), QStringLiteral("[\u2068ab\u2069|\u2068d   \u2069]"));
    EXPECT_EQ(isolated("%@ and %@", {QStringLiteral("a")}), QStringLiteral("\u2068a\u2069 and %@"));
}
