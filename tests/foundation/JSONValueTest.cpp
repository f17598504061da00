/*
 * Checks JSONValue from text to value and back: what the parser takes and refuses, how values are
 * written, compared, looked up and shared. Refused text gives a null value rather than an
 * exception, so the negative tables look for isNull(), and the positive ones check the kind before
 * they read a value. nested and nestedText build the same structure as a value and as text, which
 * lets the deep cases be compared either way. The later tests cover objects edited in code, keys
 * that are equal under Unicode's canonical equivalence, and payloads shared between copies and
 * threads.
 */
#include "foundation/JSONValue.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <thread>

namespace vorlex {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// JSONValue. A value that holds NaN or an infinity prints as null.
void PrintTo(const JSONValue& v, std::ostream* os)
{
    *os << v.jsonString();
}
} // namespace vorlex

using namespace vorlex;
using namespace std::string_literals;

namespace {

using Kind = JSONValue::Kind;

// Wraps the number 1 in depth containers: nested(2, false) is [[1]], and with objects it is
// {"a":{"a":1}}. The loop builds from the inside out, so great depths need no recursion here.
JSONValue nested(int depth, bool objects)
{
    JSONValue v = 1;
    for (int i = 0; i < depth; ++i)
        v = objects ? JSONValue::object({{"a", v}}) : JSONValue::array({v});
    return v;
}

// The text form of nested, without spaces, because it is compared byte for byte with what
// jsonString() writes.
std::string nestedText(int depth, bool objects)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += objects ? "{\"a\":" : "[";
    text += "1";
    for (int i = 0; i < depth; ++i)
        text += objects ? "}" : "]";
    return text;
}

} // namespace

TEST(JSONValue, ParsesEachKindInOrder)
{
    const JSONValue v = JSONValue::parse(std::string_view("[1,true,\"a\",null,{}]"));
    ASSERT_TRUE(v.isArray());
    const auto& items = *v.arrayValue();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].kind(), Kind::Number);
    EXPECT_EQ(items[0].numberValue(), 1.0);
    EXPECT_EQ(items[1].kind(), Kind::Bool);
    EXPECT_EQ(items[1].boolValue(), true);
    EXPECT_EQ(*items[2].stringValue(), "a");
    EXPECT_TRUE(items[3].isNull());
    EXPECT_TRUE(items[4].isObject());
    EXPECT_TRUE(items[4].objectValue()->empty());

    EXPECT_EQ(JSONValue::parse(std::string_view("1")).kind(), Kind::Number);
    EXPECT_EQ(JSONValue::parse(std::string_view("true")).kind(), Kind::Bool);
    // Spaces, tabs and line ends may stand between tokens and around the document, and QString and
    // QByteArray input follow the same grammar.
    EXPECT_EQ(JSONValue::parse(QStringLiteral(" {\"k\" :\t[ ] }\r\n")),
              JSONValue::object({{"k", JSONValue::Array()}}));
    EXPECT_EQ(JSONValue::parse(QByteArray("\"x\"")), JSONValue("x"));
}

TEST(JSONValue, ParsesStringsAndEscapes)
{
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {R"("")", ""},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("a\u0000b")", "a\0b"s},
        {"\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\x7F\"", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\x7F"},
        {"\"" + std::string(100, 'x') + "\\n" + std::string(70, 'y') + "\"",
         std::string(100, 'x') + "\n" + std::string(70, 'y')},
    };
    for (const auto& c : cases) {
        const JSONValue v = JSONValue::parse(c.text);
        ASSERT_TRUE(v.isString()) << c.text;
        EXPECT_EQ(*v.stringValue(), c.expected) << c.text;
    }
}

TEST(JSONValue, ParsesNumbers)
{
    // 9007199254740993 is 2^53 + 1, which no double can hold; it lies halfway between two
    // neighbours and rounds to the even one, 2^53.
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"0", 0},
        {"-0", -0.0},
        {"42", 42},
        {"-17", -17},
        {"0.5", 0.5},
        {"0.1", 0.1},
        {"1e3", 1000},
        {"1E+3", 1000},
        {"-1.5e-3", -0.0015},
        {"3.141592653589793", 3.141592653589793},
        {"9007199254740993", 9007199254740992.0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"5e-324", 5e-324},
        {"2.2250738585072014e-308", 2.2250738585072014e-308},
        {"0.000000000000000000000000000001", 1e-30},
        // Too small for a double: rounds to zero like any other rounding.
        {"1e-400", 0},
        {"-1e-400", -0.0},
        {"0.0e99999999999", 0},
    };
    for (const auto& c : cases) {
        const JSONValue v = JSONValue::parse(std::string_view(c.text));
        ASSERT_TRUE(v.isNumber()) << c.text;
        EXPECT_EQ(*v.numberValue(), c.expected) << c.text;
        // 0.0 and -0.0 compare equal, so the sign is checked apart: "-1e-400" must become -0.0,
        // not 0.
        EXPECT_EQ(std::signbit(*v.numberValue()), std::signbit(c.expected)) << c.text;
    }
}

TEST(JSONValue, BadTextGivesNull)
{
    const std::string cases[] = {
        "", " ", "nul", "nulll", "tru", "True", "{", "{\"a\":", "{\"a\"", "{\"a\" 1}", "{a:1}", "[", "]",
        "[1,]", "{\"a\":1,}", "[,1]", "[1 2]", "{\"a\":1 \"b\":2}", "[1]]", "[1]x", "1 2",
        // Numbers
        "01", "-01", "-", "+1", "1.", ".5", "1e", "1e+", "0x10", "NaN", "Infinity", "-Infinity", "1.5.2",
        // Beyond the range of a double.
        "1e400", "-1e400", "[1e99999999999999999999]",
        // Comments and other relaxed forms
        "// c\n1", "/* c */ 1", "'a'", "[1,2,]", "\xEF\xBB\xBF{}",
        // Strings
        "\"a", "\"\\\"", "\"\t\"", "\"a\nb\"", "\"\x01\"", "\"\\x\"", "\"\\u12\"", "\"\\u12G4\"",
        "\"\\U0041\"", "\"\\uD800\"", "\"\\uDBFF\\uDBFF\"", "\"\\uDC00\"", "\"\\uD800\\u0041\"",
        "\"\\uD800x\"", "\"\\ude00\\ud83d\"",
        // Non-ASCII outside a string.
        "\xC3\xA9", "[\xC3\xA9]",
    };
    for (const std::string& text : cases)
        EXPECT_TRUE(JSONValue::parse(text).isNull()) << text;
}

// Each sequence at the very end of the text and with more text after it, since the check
// near the end of the input differs from the one inside it.
TEST(JSONValue, InvalidUTF8GivesNull)
{
    const char* const bad[] = {
        "\x80", "\xBF", "\xFF", "\xFE", "\xC0\xAF", "\xC1\xBF",        // stray, overlong two bytes
        "\xE0\x80\xAF", "\xE0\x9F\xBF", "\xF0\x80\x80\xAF", "\xF0\x8F\xBF\xBF", // overlong
        "\xED\xA0\x80", "\xED\xBF\xBF",                          // surrogates
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",                  // above U+10FFFF
        "\xC3", "\xE6\x97", "\xF0\x9F\x98",                        // cut short
        "\xC3\x41", "\xE6\x41\xA5", "\xE6\x97\x41", "\xF0\x9F\x41\x80", "\xF0\x9F\x98\x41",
    };
    // The smallest and largest encodings of each length, and those next to the gaps.
    const char* const good[] = {"\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
                                "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
    // Each sequence stands in a lone string, in an array element and in an object key. After one
    // cut short, such as C3, the closing quote comes next; a decoder that trusted the length given
    // by the first byte would swallow it.
    for (const char* sequence : bad) {
        EXPECT_TRUE(JSONValue::parse("\"" + std::string(sequence) + "\"").isNull()) << sequence;
        EXPECT_TRUE(JSONValue::parse("[\"" + std::string(sequence) + "\",\"more text\"]").isNull()) << sequence;
        EXPECT_TRUE(JSONValue::parse("{\"" + std::string(sequence) + "\":\"more text\"}").isNull()) << sequence;
    }
    for (const char* sequence : good) {
        EXPECT_EQ(JSONValue::parse("\"" + std::string(sequence) + "\""), JSONValue(sequence)) << sequence;
        EXPECT_EQ(JSONValue::parse("[\"" + std::string(sequence) + "\",\"more text\"]"),
                  JSONValue::array({sequence, "more text"}))
            << sequence;
    }
}

// The scanner takes long strings in blocks; a bad byte must be caught at every offset.
TEST(JSONValue, BadByteAnywhereInALongStringGivesNull)
{
    for (const char* bad : {"\xFF", "\x01", "\xC0\x80", "\xED\xA0\x80", "\xF0\x9F\x98"}) {
        // The filler adds up to 150 bytes at each offset, so plain text follows the bad bytes even
        // at the last one: 139 before them and 11 after.
        for (std::size_t at = 0; at < 140; ++at) {
            const std::string text = "\"" + std::string(at, 'a') + bad + std::string(150 - at, 'b') + "\"";
            EXPECT_TRUE(JSONValue::parse(text).isNull()) << at;
        }
    }
    // The counterpart: a valid three-byte character at the same offsets must pass, including where
    // it straddles the border between two blocks.
    for (std::size_t at = 0; at < 140; ++at) {
        const std::string text = "\"" + std::string(at, 'a') + "\xE2\x82\xAC" + std::string(150 - at, 'b') + "\"";
        EXPECT_TRUE(JSONValue::parse(text).isString()) << at;
    }
}

TEST(JSONValue, NestingDeeperThan512GivesNull)
{
    for (const bool objects : {false, true}) {
        // The limit counts containers and not the number inside: 512 brackets around 1 are
        // accepted, 513 are refused.
        const JSONValue deepest = JSONValue::parse(nestedText(512, objects));
        EXPECT_EQ(deepest, nested(512, objects));
        EXPECT_TRUE(JSONValue::parse(nestedText(513, objects)).isNull());
    }
    // Far too deep for any recursion.
    EXPECT_TRUE(JSONValue::parse(std::string(1'000'000, '[')).isNull());
    // This text is well formed, unlike the run of open brackets above, so depth is the only reason
    // to refuse it.
    EXPECT_TRUE(JSONValue::parse(nestedText(100'000, false)).isNull());
}

TEST(JSONValue, DeepValuesBuiltByCodeAreWrittenComparedAndFreed)
{
    // The depth limit belongs to the parser; code may build deeper values. At 200,000 levels, one
    // function call per level could use up the stack, so writing, comparing and freeing must not
    // recurse.
    const int depth = 200'000;
    const JSONValue a = nested(depth, false);
    const JSONValue b = nested(depth, false);
    // Differs from a only in the innermost number, so the comparison has to go through the whole
    // depth to find it.
    JSONValue c = 2;
    for (int i = 0; i < depth; ++i)
        c = JSONValue::array({c});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a.jsonString(), nestedText(depth, false));
    EXPECT_EQ(nested(depth, true).jsonString(), nestedText(depth, true));
    // Written, but deeper than the parser takes back.
    EXPECT_TRUE(JSONValue::parse(a.jsonString()).isNull());
    // A deep value whose inner part is shared with another survives the other's end.
    JSONValue shared = nested(depth, true);
    JSONValue outer = JSONValue::array({shared, nested(depth, false)});
    // Freeing outer takes down the array inside it but must stop at the part that shared still
    // holds.
    outer = JSONValue();
    EXPECT_EQ(shared.member("a")->member("a")->kind(), Kind::Object);
}

TEST(JSONValue, DuplicateKeysKeepTheLastValue)
{
    EXPECT_EQ(JSONValue::parse(std::string_view(R"({"a":1,"b":2,"a":3})")),
              JSONValue::object({{"a", 3}, {"b", 2}}));
    // The repeated k7 comes after 40 members, when the object is large enough to be searched
    // through its hash index. It must replace the old value and leave the size at 40.
    std::string text = "{";
    for (int i = 0; i < 40; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += R"("k7":"last"})";
    const JSONValue v = JSONValue::parse(text);
    ASSERT_TRUE(v.isObject());
    EXPECT_EQ(v.objectValue()->size(), 40u);
    EXPECT_EQ(*v.member("k7"), JSONValue("last"));
    EXPECT_EQ(*v.member("k39"), JSONValue(39));
}

TEST(JSONValue, WritesNumbersByTheIntegerRule)
{
    const double twoTo53 = 9007199254740992.0;
    // Whole numbers within 2^53 are written without a fraction or exponent, and others in a short
    // form that reads back as the same double. The sign of -0.0 is lost: it is written as 0, and
    // the check after parsing passes because the two compare equal.
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {3, "3"},
        {3.5, "3.5"},
        {-0.0, "0"},
        {-42, "-42"},
        {twoTo53 - 1, "9007199254740991"},
        {-(twoTo53 - 1), "-9007199254740991"},
        {twoTo53, "9007199254740992"},
        {1e20, "1e+20"},
        {0.1, "0.1"},
        {-2.5e-7, "-2.5e-07"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JSONValue(c.x).jsonString(), c.text) << c.x;
        EXPECT_EQ(*JSONValue::parse(std::string_view(c.text)).numberValue(), c.x) << c.text;
    }
    EXPECT_EQ(JSONValue(std::nan("")).jsonString(), "null");
    EXPECT_EQ(JSONValue(std::numeric_limits<double>::infinity()).jsonString(), "null");
    // JSON has no infinity, and one such number turns the whole document into null, not just its
    // own member: the result is not [1,{"x":null}].
    EXPECT_EQ(JSONValue::array({1, JSONValue::object({{"x", -std::numeric_limits<double>::infinity()}})}).jsonString(),
              "null");
    EXPECT_EQ(JSONValue(std::nan("")).jsonBytes(), QByteArray("null"));
}

TEST(JSONValue, IntValueTruncatesWithinTwoTo53)
{
    const double twoTo53 = 9007199254740992.0;
    // Both ends of the range are included. Fractions are cut towards zero, so -2.9 gives -2 and
    // not -3.
    EXPECT_EQ(JSONValue(twoTo53).intValue(), int64_t(9007199254740992));
    EXPECT_EQ(JSONValue(-twoTo53).intValue(), int64_t(-9007199254740992));
    EXPECT_EQ(JSONValue(2.9).intValue(), 2);
    EXPECT_EQ(JSONValue(-2.9).intValue(), -2);
    EXPECT_EQ(JSONValue(-0.5).intValue(), 0);
    EXPECT_EQ(JSONValue(size_t(7)).intValue(), 7);
    // 2^54 is a whole number but lies outside the range, and a string or a bool is not converted:
    // "5" gives nullopt, not 5.
    for (const JSONValue& none : {JSONValue(twoTo53 * 2), JSONValue(1e300), JSONValue("5"), JSONValue(true),
                                  JSONValue(std::nan("")), JSONValue(std::numeric_limits<double>::infinity())})
        EXPECT_EQ(none.intValue(), std::nullopt) << none.jsonString();
}

TEST(JSONValue, MemberLookup)
{
    const JSONValue body = JSONValue::parse(std::string_view(R"({"error":{"message":"overloaded"}})"));
    // member gives a pointer into the value, and null when the key is missing, so it needs a check
    // before it is followed.
    const JSONValue* error = body.member("error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->member("message")->toQString(), QStringLiteral("overloaded"));
    EXPECT_FALSE(body.member("missing"));
    // Asking a string, an array, a number or null for a member is allowed and gives a null
    // pointer.
    EXPECT_FALSE(error->member("message")->member("x"));
    for (const JSONValue& other : {JSONValue::array({1}), JSONValue("error"), JSONValue(), JSONValue(1)})
        EXPECT_FALSE(other.member("error"));
    // A value that isn't a string gives an empty QString, so an empty result alone doesn't tell
    // the two apart.
    EXPECT_TRUE(JSONValue(1).toQString().isEmpty());
}

TEST(JSONValue, ObjectKeepsKeysUniqueAtEverySize)
{
    JSONValue::Object object;
    for (int i = 0; i < 100; ++i)
        object.insert_or_assign("key" + std::to_string(i), i);
    for (int i = 0; i < 100; i += 2)
        object.insert_or_assign("key" + std::to_string(i), -i);
    // Overwriting the 50 even keys must not add members.
    EXPECT_EQ(object.size(), 100u);
    for (int i = 0; i < 100; i += 3)
        EXPECT_TRUE(object.erase("key" + std::to_string(i)));
    EXPECT_FALSE(object.erase("key0"));
    // Keys divisible by 3 were erased. Of the rest, odd ones keep their first value and even ones
    // hold the negated one: key1 is 1, key2 is -2, key3 is gone.
    for (int i = 0; i < 100; ++i) {
        const JSONValue* v = object.find("key" + std::to_string(i));
        if (i % 3 == 0)
            EXPECT_FALSE(v) << i;
        else
            EXPECT_EQ(v ? *v : JSONValue(), JSONValue(i % 2 ? i : -i)) << i;
    }
    JSONValue::Object copy = object;
    // The key passed to erase lives inside the member being removed, so erase must be finished
    // with it before it destroys that member.
    while (!copy.empty())
        copy.erase(copy.begin()->first);
    // 34 of the 100 keys, 0 to 99 in steps of 3, were erased, which leaves 66. Emptying the copy
    // must not touch the original.
    EXPECT_EQ(object.size(), 66u);
    EXPECT_TRUE(object.contains("key1"));
}

TEST(JSONValue, Equality)
{
    // Strings are compared by canonical equivalence and not by bytes: both spellings of é are
    // equal though one takes two bytes and the other three. The same holds for object keys.
    const JSONValue precomposed("\xC3\xA9");   // é
    const JSONValue decomposed("e\xCC\x81");   // e + combining acute
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_EQ(JSONValue("\xE2\x84\xAA"), JSONValue("K")); // Kelvin sign
    EXPECT_NE(JSONValue("e"), decomposed);
    EXPECT_NE(JSONValue("a"), JSONValue("b"));
    EXPECT_EQ(JSONValue::object({{"caf\xC3\xA9", 1}}), JSONValue::object({{"cafe\xCC\x81", 1}}));

    // The order of members doesn't count in an object, but the order of elements does in an array.
    EXPECT_EQ(JSONValue::object({{"a", 1}, {"b", 2}}), JSONValue::object({{"b", 2}, {"a", 1}}));
    EXPECT_NE(JSONValue::object({{"a", 1}, {"b", 2}}), JSONValue::object({{"a", 1}, {"c", 2}}));
    EXPECT_NE(JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 1}, {"b", 2}}));
    EXPECT_NE(JSONValue::array({1, 2}), JSONValue::array({2, 1}));
    EXPECT_NE(JSONValue::array({1}), JSONValue::array({1, 1}));
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    // NaN equals nothing, as in plain double arithmetic, so a value that holds one doesn't equal
    // its own copy.
    EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));
    EXPECT_EQ(JSONValue(), JSONValue(nullptr));
    EXPECT_NE(JSONValue(1), JSONValue(true));
    EXPECT_NE(JSONValue("1"), JSONValue(1));
    EXPECT_NE(JSONValue(), JSONValue(false));
    EXPECT_NE(JSONValue::array({}), JSONValue::object({}));
    EXPECT_EQ(JSONValue(QStringLiteral("ğüş")), JSONValue("\xC4\x9F\xC3\xBC\xC5\x9F"));
    // A null character pointer becomes the JSON null, not an empty string.
    EXPECT_EQ(JSONValue(static_cast<const char*>(nullptr)), JSONValue());
}

// Keys are strings, so an object holds one member per canonically equivalent key, whichever
// spelling looks it up, inserts or erases it, and equality agrees both ways.
TEST(JSONValue, KeysAreOneMemberUpToCanonicalEquivalence)
{
    struct Case {
        const char* name;
        std::string first;
        std::string second;
    };
    const std::vector<Case> cases = {
        {"precomposed then decomposed", "caf\xC3\xA9", "cafe\xCC\x81"},
        {"decomposed then precomposed", "cafe\xCC\x81", "caf\xC3\xA9"},
        {"Kelvin sign and K", "\xE2\x84\xAA", "K"},
        {"K and Kelvin sign", "K", "\xE2\x84\xAA"},
        {"Angstrom sign and A with ring", "\xE2\x84\xAB", "\xC3\x85"},
    };
    const auto quoted = [](const std::string& key) { return "\"" + key + "\""; };
    for (const Case& c : cases) {
        // Small objects are searched in a line, larger ones through their hash index.
        for (const int others : {0, 20}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(others) + " other keys");
            // The other keys come first, so with 20 of them the two spellings meet in an object
            // that is already large.
            std::string text = "{";
            JSONValue::Object built;
            for (int i = 0; i < others; ++i) {
                text += "\"k" + std::to_string(i) + "\":0,";
                built.insert_or_assign("k" + std::to_string(i), 0);
            }
            const JSONValue parsed = JSONValue::parse(text + quoted(c.first) + ":1," + quoted(c.second) + ":2}");
            ASSERT_TRUE(parsed.isObject());
            EXPECT_EQ(parsed.objectValue()->size(), size_t(others + 1)) << "one member";
            // These are pointers, so equality means that both spellings reach the very same
            // member, not just equal values.
            EXPECT_EQ(parsed.member(c.first), parsed.member(c.second));
            ASSERT_TRUE(parsed.member(c.second));
            EXPECT_EQ(*parsed.member(c.second), JSONValue(2)) << "the later value wins";
            // The member keeps the key it was first given and takes the later value: "café" with
            // 1, then its other spelling with 2, is written as the first spelling with 2.
            EXPECT_NE(parsed.jsonString().find(quoted(c.first) + ":2"), std::string::npos)
                << "under the first spelling, as written: " << parsed.jsonString();

            built.insert_or_assign(c.first, 1);
            built.insert_or_assign(c.second, 2);
            EXPECT_EQ(built.size(), size_t(others + 1));
            const JSONValue fromCode(built);
            EXPECT_EQ(fromCode, parsed);
            EXPECT_EQ(parsed, fromCode);

            // Equal sizes with one key spelled either way are equal both ways; a key too many is not.
            JSONValue::Object spelledOtherwise = built;
            // Erased by the spelling that wasn't stored and put back under it, so the object now
            // differs from built only in how one key is spelled.
            spelledOtherwise.erase(c.second);
            EXPECT_EQ(spelledOtherwise.size(), size_t(others));
            spelledOtherwise.insert_or_assign(c.second, 2);
            EXPECT_EQ(JSONValue(spelledOtherwise), fromCode);
            EXPECT_EQ(fromCode, JSONValue(spelledOtherwise));
            spelledOtherwise.insert_or_assign("extra", 3);
            EXPECT_NE(JSONValue(spelledOtherwise), fromCode);
            EXPECT_NE(fromCode, JSONValue(spelledOtherwise));
        }
    }

    // Keys that differ only in their form never made an object of two members equal to one of
    // two different keys.
    const JSONValue twice = JSONValue::parse(std::string_view("{\"caf\xC3\xA9\":1,\"cafe\xCC\x81\":1}"));
    // Shares the café member with twice and adds x. Looking up the keys of twice in this object
    // would find a match for each, so equality has to compare the sizes too.
    const JSONValue two = JSONValue::object({{"caf\xC3\xA9", 1}, {"x", 1}});
    EXPECT_NE(twice, two);
    EXPECT_NE(two, twice);

    // Bytes that are not UTF-8 (only code builds such strings) match by the bytes alone.
    JSONValue::Object raw;
    // A normalizer that turned invalid bytes into the replacement character would make these three
    // keys one. They must stay apart, and each is found by its own byte.
    raw.insert_or_assign("\xFF", 1);
    raw.insert_or_assign("\xFE", 2);
    raw.insert_or_assign("\xC3", 3);
    EXPECT_EQ(raw.size(), 3u);
    EXPECT_EQ(*raw.find("\xFE"), JSONValue(2));
    EXPECT_NE(JSONValue("\xFF"), JSONValue("\xFE"));
    EXPECT_NE(JSONValue("a\xFF"), JSONValue("a\xEF\xBF\xBD")) << "not the replacement character either";
    EXPECT_EQ(JSONValue("\xFF"), JSONValue("\xFF"));
}

TEST(JSONValue, CopiesShareOneImmutablePayload)
{
    const JSONValue original(std::string(1 << 20, 'x'));
    const JSONValue copy = original;
    // stringValue returns a pointer, so this compares addresses: the copy must refer to the same
    // megabyte of text and not hold a second one.
    EXPECT_EQ(copy.stringValue(), original.stringValue());

    // Copies released on other threads while this one reads.
    const JSONValue tree = JSONValue::parse(std::string_view(R"({"a":[1,2,{"b":"c"}],"d":"e"})"));
    std::vector<std::thread> threads;
    // Each thread captures its own copy of tree, then takes and drops two references per pass,
    // 10,000 times. A count that wasn't kept atomically could free the payload while others still
    // read it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([tree] {
            for (int i = 0; i < 10000; ++i) {
                JSONValue local = tree;
                JSONValue inner = *local.member("a");
                (void)inner;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(*tree.member("d"), JSONValue("e"));
}

TEST(JSONValue, MembersOutliveTheirDocument)
{
    JSONValue kept;
    JSONValue::Object edited;
    {
        const JSONValue document = JSONValue::parse(std::string_view(
            R"({"messages":[{"role":"user","content":[{"type":"text","text":"a long enough text to leave the string"}]}],)"
            R"("model":"m"})"));
        // Copies a part out of the document. The part has to keep its own content alive, since
        // document is destroyed at the end of this block.
        kept = *document.member("messages");
        // A copy of the object, not a view of it, so the edits below work on members that no
        // longer belong to a living document.
        edited = *document.objectValue();
    }
    edited.insert_or_assign("model", "n");
    edited.erase("messages");
    EXPECT_EQ(JSONValue(edited).jsonString(), R"({"model":"n"})");
    const JSONValue* text = (*kept.arrayValue())[0].member("content");
    ASSERT_TRUE(text && text->isArray());
    EXPECT_EQ(*(*text->arrayValue())[0].member("text"), JSONValue("a long enough text to leave the string"));
    // Drops the last holder of the messages, after the document they came from is long gone.
    kept = JSONValue();

    // A document dropped piece by piece from several threads at once.
    std::vector<JSONValue> parts;
    {
        const JSONValue document = JSONValue::parse(std::string_view(R"([{"a":"x"},["y",{}],"z",[1,[2]]])"));
        parts = *document.arrayValue();
    }
    std::vector<std::thread> threads;
    // Each part is moved into its thread, so the assignment there, and not the end of the vector,
    // releases it.
    for (JSONValue& part : parts)
        threads.emplace_back([p = std::move(part)]() mutable { p = JSONValue(); });
    for (auto& thread : threads)
        thread.join();
}

TEST(JSONValue, RoundTrips)
{
    const std::string texts[] = {
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Merhaba \"d\u00fcnya\"\n"}})",
        R"([[],{},[[{}]],"",0,-1,1.5,1e-07,true,false,null,"\u0001\u001f/\\"])",
        "[\"\xF0\x9F\x98\x80\xE2\x80\xA8\x7F\"]",
    };
    for (const std::string& text : texts) {
        const JSONValue v = JSONValue::parse(text);
        // Needed before the comparisons: refused text would give null, null is written as "null",
        // and the checks below would then pass without testing anything.
        ASSERT_FALSE(v.isNull()) << text;
        const std::string written = v.jsonString();
        EXPECT_EQ(JSONValue::parse(written), v) << written;
        // Writing must be stable: text that JSONValue wrote itself parses and is written again
        // byte for byte, even if the first input was spelled differently.
        EXPECT_EQ(JSONValue::parse(written).jsonString(), written);
    }
    // The second text is already in the form the writer uses, down to 1e-07, the lower-case hex
    // digits and the unescaped slash, so it must come back unchanged.
    EXPECT_EQ(JSONValue::parse(std::string_view(texts[1])).jsonString(), texts[1]);
}
