// The session over the scripted HTTP server: the handshake's checks, paging and the tools.
#include "foundation/Localization.h"
#include "mcp/MCPConnection.h"
#include "mcp/MCPError.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"

#include "HTTPPeer.h"
#include "MCPTestKit.h"

using namespace vorlex;
using test::HTTPPeer;
using test::runTask;
using test::ScriptedResponse;

namespace {

// Runs MCPConnection::start() against a scripted HTTP peer and checks what the session holds
// afterwards. A test first sets the peer's answer for initialize or tools/list, then makes a
// connection and starts it. Starting performs the handshake, sends the initialized notification
// and reads the tool pages until a cursor is missing or repeated, or a limit is reached. The peer
// and its page counter outlive a single connection, so tests that start two must allow for earlier
// requests.
JSONValue json(const char* text) { return JSONValue::parse(std::string_view(text)); }

class MCPSession : public testing::Test {
protected:
    MCPConnection connection()
    {
        MCPServerConfig config;
        // This name returns in the server info, in the tool prefix "peer__" and in the log lines
        // the tests look for.
        config.name = QStringLiteral("Peer");
        config.url = peer.url();
        return MCPConnection(config, false);
    }

    // Gives the MCPError that start() throws, or nullopt when the start succeeds. Other exceptions
    // pass through.
    std::optional<MCPError> startFailure(MCPConnection& session)
    {
        try {
            runTask(session.start());
        } catch (const MCPError& error) {
            return error;
        }
        return std::nullopt;
    }

    void answerInitialize(const char* result)
    {
        // Only the pointer is captured, so the text must live as long as the handler; the string
        // literals passed here do.
        peer.answers[QStringLiteral("initialize")] = [result](const JSONValue& message) {
            return HTTPPeer::reply(message, json(result));
        };
    }

    // Pages of tools: page(n, cursor) gives the n-th page's result.
    void answerListing(std::function<JSONValue(int page, const JSONValue& params)> page)
    {
        peer.answers[QStringLiteral("tools/list")] = [this, page](const JSONValue& message) {
            // The counter goes up before the call, so pages count from 1. It runs on across
            // connections until a test resets it. A request without params hands null to the
            // callback.
            return HTTPPeer::reply(message, page(++pages, message.member("params") ? *message.member("params") : JSONValue()));
        };
    }

    // Makes count tools named list_<n>, starting at first, so that pages can carry different
    // names.
    static JSONValue tools(int count, int first = 0)
    {
        JSONValue::Array items;
        for (int i = first; i < first + count; ++i)
            items.push_back(JSONValue::object({{"name", JSONValue(QStringLiteral("list_%1").arg(i))}}));
        return JSONValue(std::move(items));
    }

    test::ManualClock clock;
    HTTPPeer peer;
    int pages = 0;
};

} // namespace

TEST_F(MCPSession, TheHandshakeNeedsOnlyAToolsCapability)
{
    // The tools member only has to be present; even false is accepted. The name 7 is not text, so
    // the configured name is used with the version.
    answerInitialize(R"({"capabilities":{"tools":false},"serverInfo":{"name":7,"version":"2.1"}})");
    MCPConnection passes = connection();
    runTask(passes.start());
    EXPECT_EQ(passes.serverInfo(), QStringLiteral("Peer 2.1"));
    // No version came back: none is sent.
    EXPECT_FALSE(peer.requestsFor(QStringLiteral("tools/list")).front().hasHeader("MCP-Protocol-Version"));

    // The peer still remembers the first connection's requests, so the second is judged by whether
    // this count grows.
    const size_t notifications = peer.requestsFor(QStringLiteral("notifications/initialized")).size();
    answerInitialize(R"({"capabilities":{"resources":{}},"serverInfo":{"name":"files"}})");
    MCPConnection fails = connection();
    const std::optional<MCPError> error = startFailure(fails);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), MCPError::Case::protocolError);
    EXPECT_EQ(error->text(), Localization::shared().string(QStringLiteral("mcp.error.noTools")));
    // The server's info is kept although the start fails. With no version sent, the name stands
    // alone.
    EXPECT_EQ(fails.serverInfo(), QStringLiteral("files"));
    EXPECT_FALSE(fails.transport().isOpen());
    EXPECT_EQ(peer.requestsFor(QStringLiteral("notifications/initialized")).size(), notifications);
}

TEST_F(MCPSession, AModernOnlyServersRejectionReachesTheStatus)
{
    peer.answers[QStringLiteral("initialize")] = [](const JSONValue& message) {
        // The refusal comes with HTTP status 400, yet its body is a JSON-RPC error whose message
        // must reach the caller.
        return ScriptedResponse::json(400, JSONValue::object({{"jsonrpc", "2.0"}, {"id", *message.member("id")},
            {"error", JSONValue::object({{"code", -32600}, {"message", "initialize is not supported"}})}}).jsonBytes());
    };
    MCPConnection session = connection();
    const std::optional<MCPError> error = startFailure(session);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), MCPError::Case::serverError);
    EXPECT_TRUE(error->message().contains(QStringLiteral("initialize is not supported"))) << error->message().toStdString();
}

TEST_F(MCPSession, BuildsEachToolFromTheListing)
{
    // Of the nine entries, five have no usable name and one runs only as a task, which leaves
    // three in their listed order.
    answerListing([](int, const JSONValue&) {
        return json(R"({"tools":[{"name":"search.docs","title":"Search","description":"Finds documents",
            "inputSchema":{"type":"object","properties":{"q":{"type":"string"}}}},
            {"name":""},{"name":7},{"description":"no name"},{},"odd",
            {"name":"Send-Mail","title":3,"description":5},
            {"name":"only_as_task","execution":{"taskSupport":"required"}},
            {"name":"Optional-Task","execution":{"taskSupport":"optional"}}]})");
    });
    MCPConnection session = connection();
    runTask(session.start());
    // A tool that runs only as a task is left out: no direct call to it can work.
    ASSERT_EQ(session.tools().size(), 3);
    EXPECT_EQ(session.tools()[2].name, QStringLiteral("Optional-Task"));
    const MCPTool& search = session.tools()[0];
    EXPECT_EQ(search.qualifiedName, QStringLiteral("peer__search_docs"));
    EXPECT_EQ(search.title, QStringLiteral("Search"));
    // Neither entry says whether it changes anything; the session decides that itself, false here
    // and true for Send-Mail.
    EXPECT_FALSE(search.isMutating);
    EXPECT_EQ(search.inputSchema, json(R"({"type":"object","properties":{"q":{"type":"string"}}})"));
    const MCPTool& send = session.tools()[1];
    // A title or description of the wrong type does not cost the tool its place: the title is
    // unset, the description empty, and a missing schema becomes an object without properties.
    EXPECT_EQ(send.title, std::nullopt);
    EXPECT_EQ(send.description, QString());
    EXPECT_TRUE(send.isMutating);
    EXPECT_EQ(send.inputSchema, json(R"({"type":"object","properties":{}})"));
}

TEST_F(MCPSession, FollowsCursorsButNotInCircles)
{
    // The empty text is a cursor too; its second turn ends the listing with one log line.
    answerListing([](int page, const JSONValue&) {
        // The cursors run "", "b", "". The third page repeats the first cursor, so no fourth
        // request is made, but that page's tool is kept.
        return JSONValue::object({{"tools", tools(1, page)}, {"nextCursor", page == 1 ? "" : page == 2 ? "b" : ""}});
    });
    MCPConnection circling = connection();
    runTask(circling.start());
    EXPECT_EQ(circling.tools().size(), 3);
    const auto lists = peer.requestsFor(QStringLiteral("tools/list"));
    ASSERT_EQ(lists.size(), 3u);
    // The second request must send the empty cursor, not leave it out.
    EXPECT_EQ(JSONValue::parse(lists[1].body).member("params")->jsonString(), R"({"cursor":""})");
    EXPECT_EQ(test::countOf(test::logContents(), "MCP sunucusu aynı sayfalama imlecini tekrarladı (Peer) — liste kesildi."), 1);
}

TEST_F(MCPSession, StopsAtFiftyPagesOrFourHundredTools)
{
    answerListing([](int page, const JSONValue&) {
        // Every page gives a new cursor, so only the page limit can end this listing.
        return JSONValue::object({{"tools", tools(1, page)}, {"nextCursor", JSONValue(QStringLiteral("c%1").arg(page))}});
    });
    MCPConnection endless = connection();
    runTask(endless.start());
    EXPECT_EQ(pages, MCPConnection::pageLimit);
    EXPECT_EQ(endless.tools().size(), MCPConnection::pageLimit);

    // The page that passes 400 is kept whole.
    pages = 0;
    answerListing([](int page, const JSONValue&) {
        // The total runs 150, 300, 450. At 300 the session asks again, and the third page takes it
        // past 400.
        return JSONValue::object({{"tools", tools(150, page * 150)}, {"nextCursor", JSONValue(QStringLiteral("c%1").arg(page))}});
    });
    MCPConnection large = connection();
    runTask(large.start());
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(large.tools().size(), 450);
}

TEST_F(MCPSession, CapsAServersToolsAndTheirDescriptions)
{
    // 100,000 tools on one page, the first with a 2 MB description ending in a cut emoji.
    answerListing([](int, const JSONValue&) {
        JSONValue::Array items;
        for (int i = 0; i < 100'000; ++i)
            items.push_back(JSONValue::object({{"name", JSONValue(QStringLiteral("t%1").arg(i))}}));
        // The first three generated tools are replaced, so the total stays at 100,000 and
        // positions still match the remaining names.
        items[0] = JSONValue::object({{"name", "long"}, {"description", JSONValue(QString(2'000'000, QLatin1Char('a')))}});
        // 8,190 bytes, then a flag of 8 bytes that would end past the cap.
        items[1] = JSONValue::object({{"name", "flag"}, {"description", JSONValue(QString(8190, QLatin1Char('b')) + QStringLiteral("\U0001F1F9\U0001F1F7"))}});
        // 8,188 bytes and the same flag: exactly the cap, kept whole.
        items[2] = JSONValue::object({{"name", "fits"}, {"description", JSONValue(QString(8184, QLatin1Char('c')) + QStringLiteral("\U0001F1F9\U0001F1F7"))}});
        return JSONValue::object({{"tools", JSONValue(std::move(items))}});
    });
    MCPConnection session = connection();
    runTask(session.start());
    ASSERT_EQ(session.tools().size(), MCPConnection::serverToolLimit);
    EXPECT_EQ(session.tools()[0].description, QString(MCPConnection::descriptionLimit, QLatin1Char('a')));
    // The cut falls back to a whole character: the flag would reach 8,198 bytes, so all of it goes
    // and the text ends below the cap.
    EXPECT_EQ(session.tools()[1].description, QString(8190, QLatin1Char('b')));
    // The cap counts UTF-8 bytes, not QString units. 8,184 letters and two code points of four
    // bytes make 8,192 bytes, though the string's size() is only 8,188.
    EXPECT_EQ(session.tools()[2].description.toUtf8().size(), MCPConnection::descriptionLimit);
    // Positions 0 to 999 are kept, so the last tool is t999.
    EXPECT_EQ(session.tools().back().name, QStringLiteral("t999"));
    EXPECT_EQ(test::countOf(test::logContents(), "MCP sunucusu 1000'den fazla araç sundu (Peer) — ilk 1000 araç alındı."), 1);
}

TEST_F(MCPSession, AFailingPageFailsTheStartAndKeepsNoTools)
{
    answerListing([](int page, const JSONValue&) {
        return page == 1 ? JSONValue::object({{"tools", tools(2)}, {"nextCursor", "next"}})
                         : JSONValue::object({{"tools", tools(1)}});
    });
    MCPConnection session = connection();
    runTask(session.start());
    // Both pages start at list_0, so the total of three shows that a repeated name is not merged.
    EXPECT_EQ(session.tools().size(), 3);

    pages = 0;
    // Set directly because answerListing() can only give successful replies, while the second page
    // must fail with 503.
    peer.answers[QStringLiteral("tools/list")] = [this](const JSONValue& message) {
        return ++pages == 1 ? HTTPPeer::reply(message, JSONValue::object({{"tools", tools(2)}, {"nextCursor", "next"}}))
                            : ScriptedResponse::text(503, "busy");
    };
    MCPConnection failing = connection();
    const std::optional<MCPError> error = startFailure(failing);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), MCPError::Case::serverError);
    // The two tools of the first page had already arrived, but a failed start leaves none of them
    // behind.
    EXPECT_TRUE(failing.tools().isEmpty());
    EXPECT_FALSE(failing.transport().isOpen());
}
