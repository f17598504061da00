// The Streamable HTTP transport against a scripted server: headers, replies as JSON or event
// streams, sign-in recovery, lost sessions, error bodies, time limits, caps and redirects.
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "llm/URLError.h"
#include "mcp/MCPConnection.h"
#include "mcp/MCPError.h"
#include "mcp/MCPHTTPTransport.h"
#include "support/ManualClock.h"
#include "support/PrivateKeyring.h"
#include "support/QtPrinters.h"

#include "HTTPPeer.h"
#include "MCPTestKit.h"

using namespace vorlex;
using namespace std::chrono_literals;
using test::HTTPPeer;
using test::failureOf;
using test::runTask;
using test::ScriptedResponse;
using test::ScriptedTokens;

namespace {

// Registered during static initialization, before the tests run. googletest owns the environment
// and deletes it, so nothing here may.
[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);

// Bodies are compared as parsed values, so line breaks and indentation in the raw strings do not
// matter.
JSONValue json(const QByteArray& text) { return JSONValue::parse(text); }

// Takes the text from the same localization key as the error, so the tests do not depend on the
// wording.
QString httpStatusText(int status, const QString& body)
{
    return Localization::shared().format(QStringLiteral("mcp.error.httpStatus"), {status, body});
}

// googletest builds a new fixture for each test, so request lists, token counts and message ids
// start afresh.
class HTTPTransport : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes to a keyring unless
    // the private one was set up.
    void SetUp() override { ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure; }

    // Starts the bare transport without a handshake: no session exists, and the first request sent
    // through it has the id 1.
    std::unique_ptr<MCPHTTPTransport> transport(bool interactive = false)
    {
        auto made = std::make_unique<MCPHTTPTransport>(QUrl(peer.url()), QStringLiteral("peer"), interactive, tokens);
        // Set before start(), so that a close during the start would be counted as well.
        made->onClosed = [this] { ++closedCalls; };
        runTask(made->start());
        return made;
    }

    // A connection through the handshake and the listing.
    std::unique_ptr<MCPConnection> connected()
    {
        // The handshake and the listing use up the ids 1 and 2, so the first tool call on this
        // connection has the id 3.
        MCPServerConfig config;
        config.name = QStringLiteral("peer");
        config.url = peer.url();
        auto connection = std::make_unique<MCPConnection>(config, false, tokens);
        connection->transport().onClosed = [this] { ++closedCalls; };
        runTask(connection->start());
        return connection;
    }

    // Declared first, so it is built before the peer and destroyed after it. The time-out test
    // moves it by 120 seconds instead of waiting.
    test::ManualClock clock;
    HTTPPeer peer;
    // Shared with the transports, so a token set after one was built still reaches it.
    std::shared_ptr<ScriptedTokens> tokens = std::make_shared<ScriptedTokens>();
    int closedCalls = 0;
};

} // namespace

TEST_F(HTTPTransport, SendsTheSessionAndVersionOnlyAfterTheHandshake)
{
    tokens->storedToken = QStringLiteral("t-0");
    const std::unique_ptr<MCPConnection> connection = connected();
    const auto& requests = peer.server.requests();
    // The three are initialize, the initialized notification and tools/list. An ASSERT, because
    // the lines below index into the list.
    ASSERT_EQ(requests.size(), 3u);

    const test::ReceivedRequest& initialize = requests[0];
    EXPECT_EQ(initialize.method, "POST");
    EXPECT_EQ(initialize.path, "/mcp");
    EXPECT_EQ(initialize.header("Content-Type"), "application/json");
    EXPECT_EQ(initialize.header("Accept"), "application/json, text/event-stream");
    EXPECT_EQ(initialize.header("User-Agent"), "Vorlex MCP client");
    EXPECT_EQ(initialize.header("Authorization"), "Bearer t-0");
    // The version and the session id are known only from the answer to this very request.
    EXPECT_FALSE(initialize.hasHeader("MCP-Protocol-Version"));
    EXPECT_FALSE(initialize.hasHeader("Mcp-Session-Id"));
    EXPECT_EQ(json(initialize.body), json(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",
        "capabilities":{"tools":{}},"clientInfo":{"name":"Vorlex","version":"1.0"}}})"));

    // The notification goes without id and params; from here on both headers come along.
    EXPECT_EQ(json(requests[1].body), json(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(requests[i].header("MCP-Protocol-Version"), "2025-06-18") << i;
        EXPECT_EQ(requests[i].header("Mcp-Session-Id"), "s-1") << i;
    }
    // The id is 2 although this is the third message, since a notification does not use up an id.
    EXPECT_EQ(json(requests[2].body), json(R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})"));
    EXPECT_EQ(connection->serverInfo(), QStringLiteral("http-peer 2"));
}

TEST_F(HTTPTransport, ARequestAnsweredWithoutAReplyFails)
{
    const auto http = transport();
    // Three ways to get no reply: an empty 202, a body that is no JSON, and a stream that ends
    // after a notification. Each must end in the same error naming the method, not in a wait for
    // the 120 seconds.
    for (ScriptedResponse response : {ScriptedResponse::text(202, {}), ScriptedResponse::json(200, "not json"),
                                      ScriptedResponse::sse({R"({"jsonrpc":"2.0","method":"notifications/message"})"})}) {
        peer.server.enqueue(response);
        const MCPError error = failureOf(http->request(QStringLiteral("tools/call"), JSONValue(JSONValue::Object()), 120s));
        EXPECT_EQ(error.kind(), MCPError::Case::protocolError);
        EXPECT_EQ(error.text(), Localization::shared().format(QStringLiteral("mcp.error.noReply"), {QStringLiteral("tools/call")}));
    }
    // A notification reads nothing of the answer.
    peer.server.enqueue(ScriptedResponse::json(200, "ignored"));
    // runTask passes exceptions on, so the test would fail here if notify() tried to parse
    // "ignored".
    runTask(http->notify(QStringLiteral("notifications/x"), JSONValue(JSONValue::Object())));
}

TEST_F(HTTPTransport, TakesTheReplyOutOfAnEventStream)
{
    const auto http = transport();
    // The second event is spread over two chunks, and its data lines are joined into one JSON
    // text. The [DONE] line between them has to be dropped: kept, it would break the JSON; taken
    // as the end, it would lose the result. The last event comes after the reply and plays no
    // part.
    peer.server.enqueue(ScriptedResponse::chunks({
        {"event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n"},
        {"data: {\"jsonrpc\":\"2.0\",\"id\":1,\n"},
        {"data: [DONE]\ndata:  \"result\":{\"content\":[]}}\n\n"},
        {"data: {\"jsonrpc\":\"2.0\",\"id\":9,\"result\":\"never read\"}\n\n"},
    }));
    EXPECT_EQ(runTask(http->request(QStringLiteral("tools/call"), JSONValue(JSONValue::Object()), 120s)),
              json(R"({"content":[]})"));
}

TEST_F(HTTPTransport, ARejectedTokenIsRenewedOnceOnly)
{
    tokens->storedToken = QStringLiteral("old");
    tokens->renewedToken = QStringLiteral("new");
    const auto http = transport();
    // The first 401 leads to a renewal and a second try. The second 401 is final, and its body is
    // the one shown to the user.
    peer.server.enqueue(ScriptedResponse::json(401, R"({"error":"invalid_token"})"));
    peer.server.enqueue(ScriptedResponse::json(401, R"({"error":"still"})"));
    const MCPError error = failureOf(http->request(QStringLiteral("tools/list"), JSONValue(JSONValue::Object()), 25s));
    EXPECT_EQ(error.kind(), MCPError::Case::serverError);
    EXPECT_EQ(error.message(), httpStatusText(401, QStringLiteral(R"({"error":"still"})")));
    const auto& requests = peer.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer old");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer new");
    // The retry repeats the same message, id included; only the token differs.
    EXPECT_EQ(requests[0].body, requests[1].body);
    EXPECT_EQ(tokens->renewals, 1);
}

TEST_F(HTTPTransport, ATokenThatCannotBeRenewedIsForgotten)
{
    // ScriptedTokens does not look into the keychain, so if the entry is gone at the end, the
    // transport removed it.
    ASSERT_TRUE(Keychain::write(QStringLiteral("mcp-token-peer"), QStringLiteral("{\"accessToken\":\"old\"}")));
    tokens->storedToken = QStringLiteral("old");
    const auto quiet = transport();
    peer.server.enqueue(ScriptedResponse::json(401, "{}"));
    // renewedToken is empty, so the renewal gives nothing. Without a user to sign in, the call
    // ends after a single request and names the server.
    const MCPError error = failureOf(quiet->request(QStringLiteral("tools/list"), JSONValue(JSONValue::Object()), 25s));
    EXPECT_EQ(error.kind(), MCPError::Case::needsAuthorization);
    EXPECT_EQ(error.text(), QStringLiteral("peer"));
    EXPECT_EQ(Keychain::read(QStringLiteral("mcp-token-peer")), std::nullopt);
    EXPECT_EQ(peer.server.requests().size(), 1u);

    // With the user at hand, a sign-in gives the token for the one retry.
    tokens->signInToken = QStringLiteral("signed-in");
    // The stored token is still "old" and still cannot be renewed, so this transport gets the same
    // 401 first. The queue is empty by the retry, which therefore receives the peer's default
    // listing.
    const auto interactive = transport(true);
    peer.server.enqueue(ScriptedResponse::json(401, "{}"));
    EXPECT_EQ(runTask(interactive->request(QStringLiteral("tools/list"), JSONValue(JSONValue::Object()), 25s)),
              json(R"({"tools":[{"name":"echo"}]})"));
    EXPECT_EQ(peer.server.requests().back().header("Authorization"), "Bearer signed-in");
    EXPECT_EQ(tokens->signIns, 1);
}

TEST_F(HTTPTransport, ALostSessionEndsTheConnection)
{
    // A 404 before any session leaves the transport open.
    const auto http = transport();
    // The queued 404 stands in for the handshake's answer, so no session id has been received when
    // it arrives.
    peer.server.enqueue(ScriptedResponse::text(404, "no such endpoint"));
    EXPECT_EQ(failureOf(http->request(QStringLiteral("initialize"), JSONValue(JSONValue::Object()), 25s)).message(),
              httpStatusText(404, QStringLiteral("no such endpoint")));
    EXPECT_TRUE(http->isOpen());
    EXPECT_EQ(closedCalls, 0);

    const std::unique_ptr<MCPConnection> connection = connected();
    peer.server.enqueue(ScriptedResponse::text(404, "Session not found"));
    EXPECT_EQ(failureOf(connection->callTool(QStringLiteral("echo"), JSONValue(JSONValue::Object()))).message(),
              httpStatusText(404, QStringLiteral("Session not found")));
    // The bare transport above had no session and added nothing, so this one call comes from the
    // connection's transport.
    EXPECT_EQ(closedCalls, 1);
    EXPECT_FALSE(connection->transport().isOpen());
    // Taken before the second call to show that a closed transport refuses it locally and sends
    // nothing.
    const size_t sent = peer.server.requests().size();
    EXPECT_EQ(failureOf(connection->callTool(QStringLiteral("echo"), JSONValue(JSONValue::Object()))).kind(),
              MCPError::Case::notRunning);
    EXPECT_EQ(peer.server.requests().size(), sent);
}

TEST_F(HTTPTransport, ShowsTheStartOfAnErrorBodyOnOneLine)
{
    const auto http = transport();
    QByteArray html = "<html>\n<body>\tServer error\n";
    // Makes the page longer than both cuts below, so the message has to end in an ellipsis.
    while (html.size() < 10'000)
        html += "<p>details that go on and on</p>\n";
    peer.server.enqueue(ScriptedResponse::text(500, html, "text/html"));
    const MCPError error = failureOf(http->request(QStringLiteral("tools/call"), JSONValue(JSONValue::Object()), 120s));
    // The replacements come before the cut to 200 characters, because each line break grows from
    // one character to three. Cutting first would leave a longer text.
    QString expected = QString::fromUtf8(html.left(4096)).replace(QLatin1Char('\n'), QStringLiteral(" \u23CE ")).replace(QLatin1Char('\t'), QLatin1Char(' '));
    expected = expected.left(200) + QStringLiteral("\u2026");
    EXPECT_EQ(error.message(), httpStatusText(500, expected));
    // Checks the expectation itself, so that a slip in the replacements above cannot go unnoticed.
    EXPECT_TRUE(expected.startsWith(QStringLiteral("<html> \u23CE <body> Server error \u23CE ")));
}

TEST_F(HTTPTransport, AnAnswerPastTheLimitIsATimeOutAndIsDropped)
{
    const auto http = transport();
    peer.server.hold();
    bool failed = false;
    // Starts with a kind the call is not expected to give, so the check below passes only if the
    // catch block stored a time-out.
    MCPError error(MCPError::Case::notRunning);
    // The coroutine reads its captures through the lambda object, which therefore has to outlive
    // it. A named variable does; a temporary would be gone at the first suspension.
    auto late = [&]() -> QCoro::Task<void> {
        try {
            co_await http->request(QStringLiteral("tools/call"), JSONValue(JSONValue::Object()), 120s);
        } catch (const MCPError& e) {
            error = e;
        }
        // Reached whether the call returned or threw an MCPError, so a call that wrongly succeeds
        // fails the checks instead of the wait.
        failed = true;
    };
    // A QCoro task starts at once and runs on after its Task object is dropped, so the call is in
    // flight when this line returns.
    late();
    // The request has to be at the server before the clock moves, or the limit would not be tested
    // against an answer that is being held.
    ASSERT_TRUE(peer.server.waitForRequests(1));
    clock.advance(120s);
    ASSERT_TRUE(test::processEventsUntil([&] { return failed; }));
    EXPECT_EQ(error.kind(), MCPError::Case::timeout);
    EXPECT_EQ(error.text(), QStringLiteral("tools/call"));
    // The reply to id 1 is released only after its call gave up. The next request has the id 2 and
    // must get its own listing, undisturbed by the late one.
    peer.server.enqueue(HTTPPeer::reply(JSONValue::object({{"id", 1}}), JSONValue("late")));
    peer.server.release();
    EXPECT_EQ(runTask(http->request(QStringLiteral("tools/list"), JSONValue(JSONValue::Object()), 25s)),
              json(R"({"tools":[{"name":"echo"}]})"));
}

TEST_F(HTTPTransport, BodiesAndEventsPastTheMessageLimitFailNamingIt)
{
    const auto http = transport();
    // A reply of 20 MB, past the old cap, is taken.
    const QByteArray text(20'000'000, 'x');
    peer.server.enqueue(ScriptedResponse::json(200, R"({"jsonrpc":"2.0","id":1,"result":{"text":")" + text + "\"}}"));
    EXPECT_EQ(runTask(http->request(QStringLiteral("tools/call"), JSONValue(JSONValue::Object()), 120s)).member("text")->stringValue()->size(),
              size_t(text.size()));
    // One byte past the limit, and all blanks, so the size alone has to cause the failure.
    const QByteArray big(MCPTransport::messageLimit + 1, ' ');
    peer.server.enqueue(ScriptedResponse::json(200, big));
    // The event has no line break and never ends, so the limit must also cover data still being
    // gathered, not just finished events.
    peer.server.enqueue(ScriptedResponse::chunks({{"data: [\"" + big}}));
    // Round 0 takes the JSON body and round 1 the event stream; both must give the same message.
    for (int i = 0; i < 2; ++i) {
        const MCPError error = failureOf(http->request(QStringLiteral("tools/call"), JSONValue(JSONValue::Object()), 120s));
        EXPECT_EQ(error.message(), QStringLiteral("The MCP server's reply is larger than the 64 MiB limit.")) << i;
    }
}

TEST_F(HTTPTransport, OnlyTheReplyWithTheRequestsIdAnswersIt)
{
    const auto http = transport();
    // As a JSON body: another id is no reply at all.
    peer.server.enqueue(HTTPPeer::reply(JSONValue::object({{"id", 7}}), JSONValue("other")));
    // This request has the id 1, so the reply for id 7 counts as none.
    EXPECT_EQ(failureOf(http->request(QStringLiteral("tools/call"), JSONValue(JSONValue::Object()), 120s)).message(),
              MCPError(MCPError::Case::protocolError,
                       Localization::shared().format(QStringLiteral("mcp.error.noReply"), {QStringLiteral("tools/call")}))
                  .message());
    // In an event stream the events for other requests are passed over.
    peer.server.enqueue(ScriptedResponse::chunks({{"data: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"stale\"}\n\n"
                                                   "data: {\"jsonrpc\":\"2.0\",\"id\":\"2\",\"result\":\"text id\"}\n\n"
                                                   "data: {\"jsonrpc\":\"2.0\",\"id\":2,\"result\":\"mine\"}\n\n"}})
                            .header("Content-Type", "text/event-stream"));
    // The second request has the id 2. The event with the text id "2" comes first and must be
    // passed over, since a text and a number are different ids.
    EXPECT_EQ(runTask(http->request(QStringLiteral("tools/call"), JSONValue(JSONValue::Object()), 120s)), JSONValue("mine"));
}

TEST_F(HTTPTransport, ConfiguredHeadersGoWithEveryRequestAndNeverElsewhere)
{
    // The entry is found by the server's name and the header's name together.
    ASSERT_TRUE(Keychain::write(QStringLiteral("mcp-header-peer:X-Api-Key"), QStringLiteral("from-keyring")));
    MCPHTTPTransport http(QUrl(peer.url()), QStringLiteral("peer"), false, tokens);
    // The first list names headers whose values lie in the keyring; the second carries its values
    // along. The last two entries are not to be sent: one value holds a line break that would
    // start a header of its own, and Content-Type belongs to the transport.
    http.setConfiguredHeaders({QStringLiteral("X-Api-Key")},
                              {{QStringLiteral("Authorization"), QStringLiteral("Token mine")},
                               {QStringLiteral("X-Bad"), QStringLiteral("a\r\nInjected: 1")},
                               {QStringLiteral("Content-Type"), QStringLiteral("text/plain")}});
    // A token is available, so the zero lookups below show that it was passed over and not merely
    // missing.
    tokens->storedToken = QStringLiteral("oauth");
    runTask(http.start());
    // The user's own Authorization stands: no sign-in is looked up.
    EXPECT_EQ(tokens->lookups, 0);
    EXPECT_EQ(runTask(http.request(QStringLiteral("tools/list"), JSONValue(JSONValue::Object()), 25s)),
              json(R"({"tools":[{"name":"echo"}]})"));
    const test::ReceivedRequest& sent = peer.server.requests().back();
    EXPECT_EQ(sent.header("X-Api-Key"), "from-keyring");
    EXPECT_EQ(sent.header("Authorization"), "Token mine");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_TRUE(sent.header("Injected").isEmpty());
    EXPECT_TRUE(sent.header("X-Bad").isEmpty());
    // Matched word for word, so this line has to change along with the log text.
    EXPECT_TRUE(test::logContents().contains("MCP başlığı kullanılamıyor, atlandı (peer): X-Bad"));

    // A redirect to another origin fails before anything is sent there.
    test::ProviderTestServer elsewhere;
    // Would answer with a 200, so a redirect that was followed shows up as a missing exception and
    // as an entry in this server's list.
    elsewhere.setHandler([](const test::ReceivedRequest&) { return ScriptedResponse::text(200, {}); });
    // A 307 asks for the same method and body at the new address, so following it would carry the
    // whole request along.
    peer.server.enqueue(ScriptedResponse::text(307, {}).header("Location", elsewhere.url(QStringLiteral("/moved")).toEncoded()));
    EXPECT_THROW(runTask(http.request(QStringLiteral("tools/list"), JSONValue(JSONValue::Object()), 25s)), URLError);
    EXPECT_TRUE(elsewhere.requests().empty());
    // A 401 with the user's own Authorization is the server's answer, not a sign-in.
    peer.server.enqueue(ScriptedResponse::text(401, "bad key"));
    EXPECT_EQ(failureOf(http.request(QStringLiteral("tools/list"), JSONValue(JSONValue::Object()), 25s)).message(),
              httpStatusText(401, QStringLiteral("bad key")));
    // Neither way to a new token was tried, although the source was there to ask.
    EXPECT_EQ(tokens->signIns + tokens->renewals, 0);
}

TEST_F(HTTPTransport, CredentialsDoNotFollowARedirectToAnotherOrigin)
{
    tokens->storedToken = QStringLiteral("secret");
    const std::unique_ptr<MCPConnection> connection = connected();
    test::ProviderTestServer elsewhere;
    // Gives a valid tool reply, so only the transport's own refusal can make the call fail.
    elsewhere.setHandler([](const test::ReceivedRequest& request) {
        return HTTPPeer::reply(JSONValue::parse(request.body), JSONValue::object({{"content", JSONValue::array({})}}));
    });
    peer.server.enqueue(ScriptedResponse::text(307, {}).header("Location", elsewhere.url(QStringLiteral("/moved")).toEncoded()));
    // The call fails rather than take the token and the session elsewhere.
    EXPECT_THROW(runTask(connection->callTool(QStringLiteral("echo"), JSONValue(JSONValue::Object()))), URLError);
    EXPECT_TRUE(elsewhere.requests().empty());
    // Within the origin the redirect is followed, credentials and all.
    peer.answers[QStringLiteral("tools/call")] = [](const JSONValue& message) {
        return HTTPPeer::reply(message, JSONValue::object({{"content", JSONValue::array({})}}));
    };
    // A path alone resolves against the peer's own address, so the origin stays the same. The peer
    // answers by method and not by path, so the call gets its normal reply there. The failed
    // redirect before it has left the connection usable.
    peer.server.enqueue(ScriptedResponse::text(307, {}).header("Location", "/mcp/moved"));
    EXPECT_TRUE(std::holds_alternative<ToolOutcome::Text>(
        runTask(connection->callTool(QStringLiteral("echo"), JSONValue(JSONValue::Object()))).value()));
    EXPECT_EQ(peer.server.requests().back().path, "/mcp/moved");
    EXPECT_EQ(peer.server.requests().back().header("Authorization"), "Bearer secret");
}

TEST_F(HTTPTransport, CloseCancelsTheCallsInFlight)
{
    const auto http = transport();
    // Holds the answer back, so the call is sure to be in flight when the transport is closed.
    peer.server.hold();
    bool cancelled = false;
    auto call = [&]() -> QCoro::Task<void> {
        try {
            co_await http->request(QStringLiteral("tools/call"), JSONValue(JSONValue::Object()), 120s);
        } catch (const URLError& error) {
            // A close ends the call as a cancelled URLError. An MCPError would not be caught here,
            // and the flag would stay false.
            cancelled = error.code() == URLError::Code::cancelled;
        }
    };
    call();
    ASSERT_TRUE(peer.server.waitForRequests(1));
    http->close();
    // The cancelled call may resume only from the event loop, so the flag is waited for instead of
    // read right after close().
    EXPECT_TRUE(test::processEventsUntil([&] { return cancelled; }));
    EXPECT_FALSE(http->isOpen());
    // onClosed reports an end that came from the other side, such as a lost session. The owner's
    // own close() does not call it.
    EXPECT_EQ(closedCalls, 0);
}

TEST_F(HTTPTransport, TheServersRequestsOnAStreamAreAnsweredWhileItHoldsTheReply)
{
    const std::unique_ptr<MCPConnection> connection = connected();
    // The server asks for a model's answer and for roots, and replies only once both came back.
    auto stream = std::make_shared<test::ResponseStream>();
    // The lambda holds its own share of the stream, so the stream stays alive as long as the entry
    // does.
    peer.answers[QStringLiteral("tools/call")] = [stream](const JSONValue&) { return ScriptedResponse::live(stream); };
    std::vector<JSONValue> answers;
    // The client's answers carry an id but no method, so the peer finds them under the empty
    // string.
    peer.answers[QString()] = [&](const JSONValue& message) {
        answers.push_back(message);
        return ScriptedResponse::text(202, {});
    };
    std::optional<ToolOutcome> outcome;
    // The lambda has no captures and takes what it needs as parameters, which live in the
    // coroutine's frame. So it may be a temporary, even though the call runs on after this
    // statement.
    [](MCPConnection& session, std::optional<ToolOutcome>& result) -> QCoro::Task<void> {
        result = co_await session.callTool(QStringLiteral("echo"), JSONValue(JSONValue::Object()));
    }(*connection, outcome);
    // Events can be sent only once the call has reached the server and its answer has been tied to
    // the stream.
    ASSERT_TRUE(test::processEventsUntil([&] { return stream->isAttached(); }));
    stream->sendEvent(R"({"jsonrpc":"2.0","id":"s-1","method":"sampling/createMessage","params":{}})");
    stream->sendEvent(R"({"jsonrpc":"2.0","id":7,"method":"roots/list"})");
    stream->sendEvent(R"({"jsonrpc":"2.0","id":8,"method":"ping"})");
    ASSERT_TRUE(test::processEventsUntil([&] { return answers.size() == 3; }));
    // The answers travel as separate requests and may arrive in any order. Sorted as text, the id
    // "s-1" comes before 7 and 8, since a quote sorts before digits.
    std::sort(answers.begin(), answers.end(), [](const JSONValue& a, const JSONValue& b) { return a.jsonString() < b.jsonString(); });
    // -32601 is JSON-RPC's code for an unknown method. The id comes back as text, just as the
    // server sent it.
    EXPECT_EQ(answers[0], json(R"({"jsonrpc":"2.0","id":"s-1","error":{"code":-32601,"message":"Method not found"}})"));
    EXPECT_EQ(answers[1], json(R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method not found"}})"));
    EXPECT_EQ(answers[2], json(R"({"jsonrpc":"2.0","id":8,"result":{}})"));
    // Three requests were answered while the call was still waiting, so the stream is not blocked
    // by the missing reply.
    EXPECT_FALSE(outcome);
    // The id 3 follows initialize and tools/list, and this event alone completes the call.
    stream->sendEvent(R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"done"}]}})");
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(std::get<ToolOutcome::Text>(outcome->value()).text, QStringLiteral("done"));
}
