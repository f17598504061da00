/*
 * Checks the replaceable generator behind UuidSource::next() and the strict text form: hyphenated,
 * without braces, read in either letter case and written in upper case.
 */
#include "foundation/UuidSource.h"

using namespace vorlex;

TEST(UuidSource, GeneratorCanBeInstalledAndRemoved)
{
    const QUuid fixed = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    UuidSource::setGenerator([fixed] { return fixed; });
    EXPECT_EQ(UuidSource::next(), fixed);
    // An empty function brings back fresh identifiers. The generator is shared by the whole
    // process, so leaving the fixed one installed would reach later tests as well.
    UuidSource::setGenerator({});
    EXPECT_NE(UuidSource::next(), UuidSource::next());
    EXPECT_EQ(UuidSource::text(fixed), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
}

TEST(UuidSource, ParsesOnlyTheCanonicalForm)
{
    const QUuid expected = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_EQ(UuidSource::parse(QStringView(u"0F8FAD5B-D9CB-469F-A165-70867728950E")), expected);
    EXPECT_EQ(UuidSource::parse(std::string_view("0f8fad5b-d9cb-469f-a165-70867728950e")), expected);
    EXPECT_EQ(UuidSource::parse(std::string_view("00000000-0000-0000-0000-000000000000")), QUuid());
    // The text ending in \xc3\xa9 is 36 bytes long with its hyphens in place, so a check of length
    // and hyphens alone would let it through.
    for (const char* bad : {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "0f8fad5bd9cb469fa16570867728950e",
                            "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950g",
                            "0f8fad5b_d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-7086772895\xc3\xa9", ""})
        EXPECT_FALSE(UuidSource::parse(std::string_view(bad))) << bad;
    // A character whose low byte is a digit is still no digit.
    EXPECT_FALSE(UuidSource::parse(QStringView(u"0F8FAD5B-D9CB-469F-A165-70867728950\u0141")));
}
