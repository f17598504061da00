// The JSON-RPC envelopes and the event-stream reader of the HTTP transport.
#include "mcp/JSONRPC.h"
#include "mcp/MCPError.h"
#include "mcp/MCPEventStream.h"
#include "support/QtPrinters.h"

using namespace vorlex;

namespace {

// Checks the JSON-RPC helpers against literal JSON, then the event-stream reader against tables of
// lines. The helpers are tested by value: requests and notifications are built, replies unwrapped
// and objects compared. The reader keeps partial text between takeLine() calls, so lines must go
// in one at a time and in order. Its results are compared with expected replies and with those of
// a plain second reader, naiveReplies().
JSONValue json(const char* text) { return JSONValue::parse(std::string_view(text)); }

// Gives the message of the MCPError that jsonRPCResult throws, or nullopt when it returns
// normally. An exception of another type passes through and fails the test.
std::optional<QString> failureText(const JSONValue& reply)
{
    try {
        jsonRPCResult(reply);
    } catch (const MCPError& error) {
        EXPECT_EQ(error.kind(), MCPError::Case::serverError);
        return error.message();
    }
    return std::nullopt;
}

} // namespace

TEST(JSONRPC, BuildsRequestsAndNotifications)
{
    EXPECT_EQ(jsonRPCRequest(0, QStringLiteral("tools/list"), JSONValue(JSONValue::Object())),
              json(R"({"jsonrpc":"2.0","id":0,"method":"tools/list","params":{}})"));
    // Compared as text, so this also fixes the member order and shows that null params are written
    // out.
    EXPECT_EQ(jsonRPCRequest(7, QStringLiteral("m"), JSONValue()).jsonString(),
              R"({"jsonrpc":"2.0","id":7,"method":"m","params":null})");
    // An empty params object is left out of a notification, though a request keeps it. Null and an
    // empty array stay, as the next checks show.
    EXPECT_EQ(jsonRPCNotification(QStringLiteral("notifications/initialized"), JSONValue(JSONValue::Object())),
              json(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    EXPECT_EQ(jsonRPCNotification(QStringLiteral("n"), JSONValue()), json(R"({"jsonrpc":"2.0","method":"n","params":null})"));
    EXPECT_EQ(jsonRPCNotification(QStringLiteral("n"), json("[]")), json(R"({"jsonrpc":"2.0","method":"n","params":[]})"));
    EXPECT_EQ(jsonRPCNotification(QStringLiteral("n"), json(R"({"a":1})")),
              json(R"({"jsonrpc":"2.0","method":"n","params":{"a":1}})"));
}

TEST(JSONRPC, UnwrapsResultsAndErrors)
{
    // An explicit null result is returned as null. A reply with no result member, or one that is
    // not an object, gives an empty object.
    const struct {
        const char* reply;
        const char* result;
    } results[] = {
        {R"({"result":{"a":1}})", R"({"a":1})"},
        {R"({"jsonrpc":"2.0","id":1,"result":null})", "null"},
        {"[1,2]", "{}"},
        {R"("text")", "{}"},
        {"null", "{}"},
        {"{}", "{}"},
        {R"({"jsonrpc":"2.0","id":1})", "{}"},
    };
    for (const auto& c : results)
        EXPECT_EQ(jsonRPCResult(json(c.reply)), json(c.result)) << c.reply;

    // The mere presence of an error member makes the reply a failure, even when it is null or a
    // result stands beside it. A code that is not a number, or is too large, becomes 0. Fractions
    // are cut toward zero, so 12.7 gives 12 and -3.5 gives -3. A message that is not text gives
    // the stock wording.
    const struct {
        const char* reply;
        const char* text;
    } errors[] = {
        {R"({"error":{"code":-7,"message":"M"}})", "M (kod -7)"},
        {R"({"error":{"code":5}})", "bilinmeyen hata (kod 5)"},
        {R"({"error":"broken"})", "bilinmeyen hata (kod 0)"},
        {R"({"error":[1]})", "bilinmeyen hata (kod 0)"},
        {R"({"error":null})", "bilinmeyen hata (kod 0)"},
        {R"({"error":{"code":"5","message":"s"}})", "s (kod 0)"},
        {R"({"error":{"code":12.7,"message":"x"}})", "x (kod 12)"},
        {R"({"error":{"code":-3.5,"message":"x"}})", "x (kod -3)"},
        {R"({"error":{"code":1e300,"message":"x"}})", "x (kod 0)"},
        {R"({"error":{"code":1,"message":7}})", "bilinmeyen hata (kod 1)"},
        {R"({"result":{},"error":{"code":2,"message":"both"}})", "both (kod 2)"},
    };
    for (const auto& c : errors)
        EXPECT_EQ(failureText(json(c.reply)), QString::fromUtf8(c.text)) << c.reply;
}

TEST(JSONRPC, ComparesObjectsDeeply)
{
    const auto equal = [](const char* a, const char* b) {
        // Both texts must parse to objects, because objectValue() is dereferenced without a check.
        return jsonObjectsEqual(*json(a).objectValue(), *json(b).objectValue());
    };
    EXPECT_TRUE(equal("{}", "{}"));
    EXPECT_TRUE(equal(R"({"a":1})", R"({"a":1.0})"));
    EXPECT_TRUE(equal(R"({"a":{"b":[1,{"c":null}]},"d":"x"})", R"({"d":"x","a":{"b":[1,{"c":null}]}})"));
    // The same accented letter, once as a single code point and once as e with a combining mark,
    // must match in keys and in values.
    EXPECT_TRUE(equal("{\"caf\u00e9\":\"\u00e9\"}", "{\"cafe\u0301\":\"e\u0301\"}"));
    EXPECT_FALSE(equal(R"({"a":true})", R"({"a":1})"));
    EXPECT_FALSE(equal(R"({"a":"1"})", R"({"a":1})"));
    EXPECT_FALSE(equal(R"({"a":[1,2]})", R"({"a":[2,1]})"));
    // A member holding null still counts as a member, so it is not the same as an absent one.
    EXPECT_FALSE(equal(R"({"a":1})", R"({"a":1,"b":null})"));
}

namespace {

// What the stream gives for its lines, in order: the replies to request id it found.
std::vector<JSONValue> replies(const std::vector<QByteArray>& lines, const JSONValue& id)
{
    // One stream takes all the lines, since a reply may begin on one line and end on a later one.
    MCPEventStream stream(id);
    std::vector<JSONValue> found;
    for (const QByteArray& line : lines)
        if (std::optional<JSONValue> reply = stream.takeLine(line))
            found.push_back(*reply);
    return found;
}

// The same without the bracket tracking: every "data:" line tries the whole gathered text.
std::vector<JSONValue> naiveReplies(const std::vector<QByteArray>& lines, const JSONValue& id)
{
    QByteArray pending;
    std::vector<JSONValue> found;
    for (const QByteArray& line : lines) {
        // A blank line ends the event, so text that has not decoded by then is dropped.
        if (line.isEmpty()) {
            pending.clear();
            continue;
        }
        if (!line.startsWith("data:"))
            continue;
        // Cutting five bytes and trimming accepts "data:{...}" as well as "data: {...}".
        const QByteArray payload = line.mid(5).trimmed();
        // The marker is skipped without clearing the text: {"id":1, before it and "result":1}
        // after it still join into one reply.
        if (payload == "[DONE]")
            continue;
        // Lines are joined by a line feed. Between members that is plain whitespace, but inside a
        // string it is not valid JSON, so such a text never decodes.
        if (!pending.isEmpty())
            pending += '\n';
        pending += payload;
        const JSONValue value = JSONValue::parse(pending);
        // Unfinished text and a literal null look alike here, and both stay in pending. After
        // "data: null" the next line makes null followed by an object, which cannot decode until a
        // blank line clears it.
        if (value.isNull())
            continue;
        pending.clear();
        // A method member marks a request from the server, not a reply. Ids compare with their
        // type, so "4" does not answer 4.
        if (value.isObject() && value.member("id") && *value.member("id") == id && !value.member("method"))
            found.push_back(value);
    }
    return found;
}

} // namespace

TEST(MCPEventStream, FindsTheReplyAmongEventsAndAcrossLines)
{
    const struct {
        const char* name;
        std::vector<QByteArray> lines;
        std::vector<const char*> replies;
    } cases[] = {
        {"notification then reply",
         {"event: message", R"(data: {"jsonrpc":"2.0","method":"notifications/progress"})", "",
          R"(data: {"jsonrpc":"2.0","id":4,"result":{}})"},
         {R"({"jsonrpc":"2.0","id":4,"result":{}})"}},
        {"split over two data lines", {R"(data: {"jsonrpc":"2.0","id":1,)", R"(data:   "result":{"t":"a"}} )"}, {R"({"jsonrpc":"2.0","id":1,"result":{"t":"a"}})"}},
        {"done marker changes nothing", {R"(data: {"id":1,)", "data: [DONE]", R"(data: "result":1})"}, {R"({"id":1,"result":1})"}},
        {"blank line drops the partial", {R"(data: {"id":1,)", "", R"(data: "result":1})", "", R"(data: {"id":2})"}, {R"({"id":2})"}},
        {"a line feed inside a string never decodes", {R"(data: {"id":1,"result":"a)", R"(data: b"})"}, {}},
        {"a brace inside a string", {R"(data: {"id":1,"result":"}{"})"}, {R"({"id":1,"result":"}{"})"}},
        {"null waits, then blocks", {"data: null", R"(data: {"id":1})", "", R"(data: {"id":2})"}, {R"({"id":2})"}},
        {"server requests and values are dropped", {R"(data: {"id":5,"method":"ping"})", "data: 5", "data: []", R"(data: {})", R"(data: {"id":6})"}, {R"({"id":6})"}},
        {"stray closer", {"data: ]", R"(data: {"id":1})", "", R"(data: {"id":3})"}, {R"({"id":3})"}},
        {"ids, comments and retries are not data", {": comment", "id: 7", "retry: 10", R"(data:{"id":8})"}, {R"({"id":8})"}},
        {"another request's reply is passed over", {R"(data: {"id":3,"result":1})", "", R"(data: {"id":"4","result":2})", "",
                                                     R"(data: {"id":4,"result":3})"}, {R"({"id":4,"result":3})"}},
    };
    for (const auto& c : cases) {
        std::vector<JSONValue> expected;
        for (const char* reply : c.replies)
            expected.push_back(json(reply));
        // The request awaited is the one the case expects an answer for.
        const JSONValue id = expected.empty() ? JSONValue(99) : *expected.front().member("id");
        EXPECT_EQ(replies(c.lines, id), expected) << c.name;
        EXPECT_EQ(naiveReplies(c.lines, id), expected) << c.name;
    }
}

TEST(MCPEventStream, GathersNoMoreThanTheMessageLimit)
{
    MCPEventStream stream(JSONValue(1));
    // The array opened on each line is never closed, so nothing decodes and the text only grows.
    // Each payload has 1,048,580 bytes, so 64 of them make 67,109,120, already past the 67,108,864
    // of 64 MiB.
    const QByteArray line = "data: [\"" + QByteArray(1 << 20, 'a') + "\",";
    try {
        for (int i = 0; i < 65; ++i)
            stream.takeLine(line);
        ADD_FAILURE() << "took more than 64 MiB";
    } catch (const MCPError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The MCP server's reply is larger than the 64 MiB limit."));
    }
}
