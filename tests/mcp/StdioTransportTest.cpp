// The stdio transport against the scripted peer: framing, ids, pings, the output cap, time
// limits, exits and the process group.
#include "foundation/Localization.h"
#include "mcp/JSONRPC.h"
#include "mcp/MCPError.h"
#include "mcp/MCPStdioTransport.h"
#include "platform/process/ProcessGroup.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"

#include "MCPTestKit.h"

#include <csignal>

using namespace vorlex;
using namespace std::chrono_literals;
using test::failureOf;
using test::logContents;
using test::runTask;
using test::waitForLog;

namespace {

JSONValue emitParams(std::initializer_list<std::pair<std::string, JSONValue>> members) { return JSONValue::object(members); }

JSONValue lines(std::initializer_list<const char*> texts)
{
    JSONValue::Array items;
    for (const char* text : texts)
        items.emplace_back(text);
    return JSONValue(std::move(items));
}

// A request started now whose outcome the test looks at later.
struct Pending {
    std::shared_ptr<std::optional<JSONValue>> result = std::make_shared<std::optional<JSONValue>>();
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();

    bool done() const { return result->has_value() || *error; }
    std::optional<MCPError::Case> errorCase() const
    {
        try {
            if (*error)
                std::rethrow_exception(*error);
        } catch (const MCPError& e) {
            return e.kind();
        } catch (...) {
        }
        return std::nullopt;
    }
};

QCoro::Task<void> drive(QCoro::Task<JSONValue> task, Pending pending)
{
    try {
        *pending.result = co_await std::move(task);
    } catch (...) {
        *pending.error = std::current_exception();
    }
}

Pending startRequest(MCPTransport& transport, const QString& method, const JSONValue& params = JSONValue(JSONValue::Object()),
                     Clock::Duration timeout = 25s)
{
    Pending pending;
    drive(transport.request(method, params, timeout), pending);
    return pending;
}

class StdioTransport : public testing::Test {
protected:
    void SetUp() override
    {
        transport.onClosed = [this] { ++closedCalls; };
        runTask(transport.start());
        ASSERT_TRUE(transport.isOpen());
        ASSERT_TRUE(waitForLog("MCP[stderr] scripted peer ready"));
    }

    JSONValue call(const QString& method, const JSONValue& params = JSONValue(JSONValue::Object()))
    {
        return runTask(transport.request(method, params, 25s));
    }

    test::ManualClock clock;
    MCPStdioTransport transport{test::scriptedPeer()};
    int closedCalls = 0;
};

} // namespace

TEST_F(StdioTransport, RepliesSplitJoinedOrAmongNoiseAreMatchedInOrder)
{
    const qsizetype logged = logContents().size();
    const Pending held = startRequest(transport, QStringLiteral("hold"));
    ASSERT_TRUE(waitForLog("holding 1"));
    // A reply cut across two writes, then an empty line, plain words and bytes that are not
    // UTF-8: the noise is dropped without a word.
    const JSONValue split = call(QStringLiteral("emit"),
                                 emitParams({{"lines", lines({R"({"jsonrpc":"2.0","id":2,"res)", R"(ult":{"n":2}})" "\n"})},
                                             {"pauseMs", 50},
                                             {"hex", "0a706c61696e20776f7264730affff0a"},
                                             {"noReply", true}}));
    EXPECT_EQ(split, JSONValue::object({{"n", 2}}));
    EXPECT_FALSE(held.done());
    // Two replies in one write, the held request's first.
    EXPECT_EQ(call(QStringLiteral("emit"),
                   emitParams({{"lines", lines({"{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":7}\n{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":[3]}\n"})},
                               {"noReply", true}})),
              JSONValue::array({3}));
    ASSERT_TRUE(test::processEventsUntil([&] { return held.done(); }));
    EXPECT_EQ(*held.result, JSONValue(7));
    const QByteArray added = logContents().mid(logged);
    EXPECT_FALSE(added.contains("HATA")) << added.toStdString();
    EXPECT_EQ(added.count('\n'), 1) << added.toStdString(); // "holding 1"
}

TEST_F(StdioTransport, IdsMatchAsWholeNumbersOnly)
{
    // Requests 1 to 3; the peer answers them with the ids 1.0, 1.7 (for 2, cut toward zero to
    // 1: already done, so ignored), 2.7 and "3".
    EXPECT_EQ(call(QStringLiteral("emit"), emitParams({{"lines", lines({"{\"id\":1.0,\"result\":\"one\"}\n"})}, {"noReply", true}})),
              JSONValue("one"));
    EXPECT_EQ(call(QStringLiteral("emit"),
                   emitParams({{"lines", lines({"{\"id\":1.7,\"result\":\"late\"}\n{\"id\":2.7,\"result\":\"two\"}\n"})}, {"noReply", true}})),
              JSONValue("two"));
    const Pending third = startRequest(transport, QStringLiteral("emit"),
                                       emitParams({{"lines", lines({"{\"id\":\"3\",\"result\":\"three\"}\n"})},
                                                   {"stderr", "wrote 3\n"},
                                                   {"noReply", true}}),
                                       10s);
    ASSERT_TRUE(waitForLog("MCP[stderr] wrote 3"));
    EXPECT_FALSE(third.done());
    clock.advance(10s);
    ASSERT_TRUE(test::processEventsUntil([&] { return third.done(); }));
    EXPECT_EQ(third.errorCase(), MCPError::Case::timeout);
}

TEST_F(StdioTransport, AnswersPingsAndRefusesTheServersOtherRequests)
{
    const Pending held = startRequest(transport, QStringLiteral("hold"));
    ASSERT_TRUE(waitForLog("holding 1"));
    call(QStringLiteral("emit"),
         emitParams({{"lines", lines({R"({"jsonrpc":"2.0","id":"p-1","method":"ping"})" "\n",
                                      R"({"jsonrpc":"2.0","method":"ping"})" "\n",
                                      R"({"jsonrpc":"2.0","id":9,"method":"sampling/createMessage","params":{}})" "\n",
                                      R"({"jsonrpc":"2.0","id":"r","method":"roots/list"})" "\n",
                                      R"({"jsonrpc":"2.0","method":"notifications/message"})" "\n",
                                      R"({"jsonrpc":"2.0","id":1,"method":"notifications/message"})" "\n"})}}));
    const JSONValue received = call(QStringLiteral("received"));
    const JSONValue::Array* answers = received.member("lines")->arrayValue();
    const auto refused = [](JSONValue id) {
        return JSONValue::object({{"jsonrpc", "2.0"},
                                  {"id", std::move(id)},
                                  {"error", JSONValue::object({{"code", -32601}, {"message", "Method not found"}})}});
    };
    const std::vector<JSONValue> expected = {
        JSONValue::object({{"jsonrpc", "2.0"}, {"id", "p-1"}, {"result", JSONValue(JSONValue::Object())}}),
        refused(JSONValue(9)),
        refused(JSONValue("r")),
        refused(JSONValue(1)),
    };
    ASSERT_EQ(answers->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(JSONValue::parse(answers->at(i).toQString()), expected[i]) << i;
    // A message with both an id and a method is the server's: request 1 is still open.
    EXPECT_FALSE(held.done());
}

TEST_F(StdioTransport, CapsAnUnfinishedLineAtTheMessageLimit)
{
    // A 5 MB file read through a server is a line of more than 10 MB: it is taken whole.
    const JSONValue large = call(QStringLiteral("emit"), emitParams({{"lines", lines({R"({"jsonrpc":"2.0","id":1,"result":{"text":")"})},
                                                                     {"fill", 11'000'000}, {"after", "\"}}\n"}, {"noReply", true}}));
    EXPECT_EQ(large.member("text")->stringValue()->size(), 11'000'000u);
    // Exactly the cap stays: the line feed that ends it later makes it a line of noise.
    const Pending atCap =
        startRequest(transport, QStringLiteral("emit"), emitParams({{"fill", MCPTransport::messageLimit}, {"noReply", true}}));
    EXPECT_EQ(call(QStringLiteral("emit"), emitParams({{"lines", lines({"\n"})}})), JSONValue(JSONValue::Object()));
    EXPECT_FALSE(atCap.done());
    EXPECT_FALSE(logContents().contains("64 MiB"));

    // One byte more drops the remainder and fails everything outstanding, naming the limit.
    const Pending overCap =
        startRequest(transport, QStringLiteral("emit"), emitParams({{"fill", MCPTransport::messageLimit + 1}, {"noReply", true}}));
    ASSERT_TRUE(test::processEventsUntil([&] { return overCap.done() && atCap.done(); }));
    try {
        std::rethrow_exception(*overCap.error);
    } catch (const MCPError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The MCP server's reply is larger than the 64 MiB limit."));
    }
    EXPECT_EQ(atCap.errorCase(), MCPError::Case::serverError);
    EXPECT_TRUE(logContents().contains("MCP yanıtı 64 MiB sınırını aştı — istek reddedildi (" MCP_SCRIPTED_PEER ")."));
    // The transport goes on.
    EXPECT_EQ(call(QStringLiteral("emit"), emitParams({{"lines", lines({"\n"})}})), JSONValue(JSONValue::Object()));
}

TEST_F(StdioTransport, ATimedOutRequestIgnoresItsLateReplyAndSparesOthers)
{
    const Pending held = startRequest(transport, QStringLiteral("hold"), JSONValue(JSONValue::Object()), 5s);
    const Pending other = startRequest(transport, QStringLiteral("hold"), JSONValue(JSONValue::Object()), 60s);
    ASSERT_TRUE(waitForLog("holding 2"));
    clock.advance(5s);
    ASSERT_TRUE(test::processEventsUntil([&] { return held.done(); }));
    ASSERT_EQ(held.errorCase(), MCPError::Case::timeout);
    try {
        std::rethrow_exception(*held.error);
    } catch (const MCPError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("hold"));
    }
    // The late reply to 1 is dropped; 2 still gets its own.
    EXPECT_EQ(call(QStringLiteral("release")), JSONValue(JSONValue::Object()));
    ASSERT_TRUE(test::processEventsUntil([&] { return other.done(); }));
    EXPECT_EQ(*other.result, JSONValue::object({{"late", true}}));
}

TEST_F(StdioTransport, JSONRPCErrorsFailTheRequest)
{
    const MCPError error = failureOf(transport.request(QStringLiteral("nothing"), JSONValue(), 25s));
    EXPECT_EQ(error.kind(), MCPError::Case::serverError);
    EXPECT_EQ(error.message(), QStringLiteral("no such method (kod -32601)"));
}

TEST_F(StdioTransport, StandardErrorIsLoggedInWholeLinesMasked)
{
    call(QStringLiteral("emit"), emitParams({{"stderr", "a\tb\nc\n"}}));
    ASSERT_TRUE(waitForLog("MCP[stderr] a b\n"));
    ASSERT_TRUE(waitForLog("MCP[stderr] c\n"));
    const QByteArray long301 = QByteArray(300, 'y') + "z\n";
    call(QStringLiteral("emit"), emitParams({{"stderr", JSONValue(long301.toStdString())}}));
    EXPECT_TRUE(waitForLog("MCP[stderr] " + QByteArray(300, 'y') + "\u2026\n"));

    // One line in three writes, the second ending inside "ü"; a byte that is no UTF-8 becomes
    // U+FFFD; credentials are masked.
    JSONValue::Array parts;
    for (const QByteArray& part : {QByteArray("one li"), QByteArray("ne \xC3"), QByteArray("\xBC bad \xFF end\n"),
                                  QByteArray("Authorization: Bearer abc.DEF-123 key sk-ant-api03-abcdefghijklmnop\n")})
        parts.emplace_back(part.toHex().toStdString());
    call(QStringLiteral("emit"), emitParams({{"stderrHex", JSONValue(std::move(parts))}}));
    EXPECT_TRUE(waitForLog("MCP[stderr] one line \u00FC bad \uFFFD end\n"));
    EXPECT_TRUE(waitForLog("MCP[stderr] Authorization: Bearer *** key sk-ant-***\n"));
    EXPECT_FALSE(logContents().contains("abc.DEF-123"));
    EXPECT_FALSE(logContents().contains("abcdefghijklmnop"));
}

TEST_F(StdioTransport, StandardErrorReachesTheLogAtMostSixtyFourKilobytesAMinute)
{
    // 66 lines of 1,001 bytes: the 66th passes 64 KB.
    const std::string line = std::string(1000, 'q') + "\n";
    std::string burst;
    for (int i = 0; i < 66; ++i)
        burst += line;
    call(QStringLiteral("emit"), emitParams({{"stderr", JSONValue(burst)}}));
    ASSERT_TRUE(waitForLog("MCP[stderr] (scripted) dakikada 64 KB sınırına ulaşıldı — kalan satırlar atlanıyor."));
    clock.advance(60s);
    call(QStringLiteral("emit"), emitParams({{"stderr", "a new minute\n"}}));
    ASSERT_TRUE(waitForLog("MCP[stderr] a new minute\n"));
    EXPECT_EQ(test::countOf(logContents(), "MCP[stderr] qqq"), 65);
    EXPECT_EQ(test::countOf(logContents(), "dakikada 64 KB"), 1);
}

TEST_F(StdioTransport, AServerThatExitsFailsWhatIsPendingAndSaysSoOnce)
{
    const Pending held = startRequest(transport, QStringLiteral("hold"));
    ASSERT_TRUE(waitForLog("holding 1"));
    const Pending exiting = startRequest(transport, QStringLiteral("exit"), JSONValue::object({{"code", 1}}));
    ASSERT_TRUE(test::processEventsUntil([&] { return held.done() && exiting.done(); }));
    EXPECT_EQ(held.errorCase(), MCPError::Case::launchFailed);
    EXPECT_EQ(exiting.errorCase(), MCPError::Case::launchFailed);
    EXPECT_EQ(closedCalls, 1);
    EXPECT_FALSE(transport.isOpen());
    EXPECT_EQ(test::countOf(logContents(), "MCP sunucusu kapandı (çıkış kodu 1)."), 1);
    EXPECT_EQ(failureOf(transport.request(QStringLiteral("emit"), JSONValue(), 25s)).kind(), MCPError::Case::notRunning);
}

TEST_F(StdioTransport, ACrashReportsTheSignal)
{
    const Pending killed = startRequest(transport, QStringLiteral("kill"));
    ASSERT_TRUE(test::processEventsUntil([&] { return killed.done(); }));
    try {
        std::rethrow_exception(*killed.error);
    } catch (const MCPError& error) {
        EXPECT_EQ(error.kind(), MCPError::Case::launchFailed);
        EXPECT_EQ(error.message(), Localization::shared().format(QStringLiteral("mcp.error.launchFailed"),
                                                                 {QStringLiteral("The MCP server was ended by the signal SIGKILL.")}));
    }
    EXPECT_TRUE(logContents().contains("MCP sunucusu sinyalle sonlandı (SIGKILL)."));
    EXPECT_EQ(closedCalls, 1);
}

TEST_F(StdioTransport, CloseFailsWhatIsPendingAndEndsTheWholeGroup)
{
    const JSONValue spawned = call(QStringLiteral("spawn"));
    const pid_t group = transport.processGroup();
    ASSERT_GT(group, 0);
    const Pending first = startRequest(transport, QStringLiteral("hold"));
    const Pending second = startRequest(transport, QStringLiteral("hold"));
    ASSERT_TRUE(waitForLog("holding 3"));
    transport.close();
    ASSERT_TRUE(test::processEventsUntil([&] { return first.done() && second.done(); }));
    EXPECT_EQ(first.errorCase(), MCPError::Case::notRunning);
    EXPECT_EQ(second.errorCase(), MCPError::Case::notRunning);
    EXPECT_FALSE(transport.isOpen());
    // The grandchild ignores SIGTERM: it is left until the grace period ends.
    EXPECT_TRUE(ProcessGroup::hasMembers(group));
    clock.advance(ProcessGroup::killDelay);
    EXPECT_TRUE(test::processEventsUntil([&] { return !ProcessGroup::hasMembers(group); }));
    EXPECT_EQ(closedCalls, 0);
    EXPECT_FALSE(logContents().contains("MCP sunucusu kapandı"));
}

TEST_F(StdioTransport, ASecondStartKeepsTheRunningChild)
{
    const pid_t group = transport.processGroup();
    runTask(transport.start());
    EXPECT_EQ(transport.processGroup(), group);
}
