#include "foundation/JSONWriter.h"

#include <cmath>
#include <functional>

using namespace vorlex;
using namespace std::string_literals;

TEST(JSONWriter, WritesMembersInTheOrderGiven)
{
    JSONWriter w;
    w.beginObject()
        .key("model").value("m-1")
        .key("max_tokens").value(1024)
        .key("stream").value(true)
        .key("temperature").value(0.5)
        .key("stop").nullValue()
        .key("tools").beginArray()
            .value(JSONValue::object({{"name", "t"}}))
            .beginObject().endObject()
            .beginArray().endArray()
            .value(int64_t(-3))
            .value(size_t(12))
        .endArray()
        .key("system").value(QStringLiteral("Sen yardımcısın"))
        .endObject();
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.take(), "{\"model\":\"m-1\",\"max_tokens\":1024,\"stream\":true,\"temperature\":0.5,"
                        "\"stop\":null,\"tools\":[{\"name\":\"t\"},{},[],-3,12],"
                        "\"system\":\"Sen yard\xC4\xB1mc\xC4\xB1s\xC4\xB1n\"}");
    // The writer starts over after take.
    EXPECT_FALSE(w.ok());
    w.value("again");
    EXPECT_EQ(w.takeBytes(), QByteArray("\"again\""));
}

TEST(JSONWriter, EscapesOnlyWhatJSONRequires)
{
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c/d", R"("a\"b\\c/d")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\x01\x1f\0"s, R"("\u0001\u001f\u0000")"},
        {"\x7F\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80", "\"\x7F\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\""},
        // Bytes that are not UTF-8 cannot go out as they are.
        {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xE2\x82\xAC" + std::string(100, 'x') + "\n" + std::string(50, 'y'),
         "\"\xE2\x82\xAC" + std::string(100, 'x') + "\\n" + std::string(50, 'y') + "\""},
    };
    for (const auto& c : cases) {
        JSONWriter w;
        w.value(c.text);
        ASSERT_TRUE(w.ok());
        EXPECT_EQ(w.take(), c.written) << c.text;
        JSONWriter k;
        k.beginObject().key(c.text).value(1).endObject();
        EXPECT_EQ(k.take(), "{" + c.written + ":1}");
    }
}

TEST(JSONWriter, WritesATextAsItsUtf8IsWritten)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("seven c"),
        QStringLiteral("eight ch"),
        QStringLiteral("a long plain run of ASCII, then \"quotes\", a \\ and a / and \x7F"),
        QStringLiteral("\b\f\n\r\t") + QChar(0) + QChar(0x1F),
        QStringLiteral("Ran: grep -n \"total\" data/q1.csv | head -20 \u2014 \u00f6zet haz\u0131r"),
        QString::fromUtf8("\xF0\x9F\x98\x80 12345678 \xE2\x80\xA8"),
        // Half a surrogate pair alone, in each position.
        QString(QChar(0xD800)) + QStringLiteral("abcdefgh"),
        QStringLiteral("abcdefgh") + QChar(0xDC00) + QStringLiteral("x"),
        QStringLiteral("x") + QChar(0xD83D),
        QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDE00),
        // Long texts go in pieces of 4096 units: a pair across the first edge, escapes after it.
        QString(4095, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(5000, QLatin1Char('/')),
    };
    for (const bool slashes : {false, true})
        for (const QString& text : texts) {
            JSONWriter direct;
            direct.setEscapesSlashes(slashes);
            direct.beginArray().value(text).endArray();
            JSONWriter viaUtf8;
            viaUtf8.setEscapesSlashes(slashes);
            const QByteArray utf8 = text.toUtf8();
            viaUtf8.beginArray().value(std::string_view(utf8.constData(), std::size_t(utf8.size()))).endArray();
            ASSERT_TRUE(direct.ok());
            EXPECT_EQ(direct.take(), viaUtf8.take()) << text.toStdString() << " " << slashes;
        }
}

TEST(JSONWriter, MisuseAndUnwritableNumbersAreNotOk)
{
    const std::pair<const char*, std::function<void(JSONWriter&)>> cases[] = {
        {"nothing written", [](JSONWriter&) {}},
        {"value without key", [](JSONWriter& w) { w.beginObject().value(1).endObject(); }},
        {"key in array", [](JSONWriter& w) { w.beginArray().key("a").value(1).endArray(); }},
        {"key without value", [](JSONWriter& w) { w.beginObject().key("a").endObject(); }},
        {"two keys", [](JSONWriter& w) { w.beginObject().key("a").key("b").value(1).endObject(); }},
        {"mismatched end", [](JSONWriter& w) { w.beginObject().endArray(); }},
        {"unmatched end", [](JSONWriter& w) { w.value(1).endArray(); }},
        {"left open", [](JSONWriter& w) { w.beginArray().value(1); }},
        {"two values", [](JSONWriter& w) { w.value(1).value(2); }},
        {"NaN", [](JSONWriter& w) { w.beginArray().value(std::nan("")).endArray(); }},
        {"infinity", [](JSONWriter& w) { w.value(HUGE_VAL); }},
        {"NaN in a tree", [](JSONWriter& w) { w.value(JSONValue::array({1, std::nan("")})); }},
    };
    for (const auto& [name, write] : cases) {
        JSONWriter w;
        write(w);
        EXPECT_FALSE(w.ok()) << name;
    }
}

// What the writer learns of a string on its first write must not change the second.
TEST(JSONWriter, WritesAValueTheSameEveryTime)
{
    JSONValue::Object members;
    members.insert_or_assign("plain", "text");
    members.insert_or_assign("line\nkey", "a\tb");
    members.insert_or_assign("bad", std::string("x\xFFy"));
    members.insert_or_assign("\xC3\xA9", "\xE6\x97\xA5\"");
    const JSONValue built(members);
    const JSONValue parsed = JSONValue::parse(std::string_view(
        "{\"\\u00e9\\n\":\"d\\u00fcnya \\\"q\\\" \xE6\x97\xA5\",\"k\":\"\\/ok\"}"));
    const std::string builtText = "{\"plain\":\"text\",\"line\\nkey\":\"a\\tb\",\"bad\":\"x\xEF\xBF\xBDy\","
                                  "\"\xC3\xA9\":\"\xE6\x97\xA5\\\"\"}";
    const std::string parsedText = "{\"\xC3\xA9\\n\":\"d\xC3\xBCnya \\\"q\\\" \xE6\x97\xA5\",\"k\":\"/ok\"}";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(built.jsonString(), builtText) << i;
        EXPECT_EQ(parsed.jsonString(), parsedText) << i;
    }
}

TEST(JSONWriter, EscapesSlashesOnlyWhenAsked)
{
    const JSONValue tree = JSONValue::parse(std::string_view(R"({"a/b":"/x/y","plain":"z"})"));
    const auto write = [&](bool escapes) {
        JSONWriter w;
        w.setEscapesSlashes(escapes);
        w.beginArray().value(tree).value(QStringLiteral("ü/ç")).value("a/\"b/").endArray();
        return w.take();
    };
    EXPECT_EQ(write(true), R"([{"a\/b":"\/x\/y","plain":"z"},"ü\/ç","a\/\"b\/"])");
    // What the escaping writer saw of the tree leaves later writers unchanged.
    EXPECT_EQ(write(false), R"([{"a/b":"/x/y","plain":"z"},"ü/ç","a/\"b/"])");
    EXPECT_EQ(JSONValue::parse(std::string_view(write(true))).jsonString(),
              JSONValue::parse(std::string_view(write(false))).jsonString());
}
