// The loopback listener of the sign-in, spoken to with real requests over TCP.
#include "foundation/Localization.h"
#include "mcp/MCPError.h"
#include "mcp/MCPOAuthCallback.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include "MCPTestKit.h"

#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

using namespace vorlex;
using test::runTask;

namespace {

struct Answer {
    QByteArray head;
    QByteArray body;
    bool closed = false;
};

// Sends raw bytes to the listener and reads until it closes the connection.
Answer send(quint16 port, const QByteArray& bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(test::processEventsUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write(bytes);
    QByteArray all;
    const bool closed = test::processEventsUntil([&] {
        all += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    all += socket.readAll();
    const qsizetype split = all.indexOf("\r\n\r\n");
    return Answer{all.left(split), split < 0 ? QByteArray() : all.mid(split + 4), closed};
}

QByteArray get(const QByteArray& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

// A free port of 127.0.0.1 for one test.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

class OAuthCallback : public testing::Test {
protected:
    void SetUp() override
    {
        port = freePort();
        runTask(callback.start(port));
    }

    // A wait started in the background; its outcome lands in the fields.
    void startWaiting()
    {
        [](OAuthCallback* self) -> QCoro::Task<void> {
            try {
                self->query = co_await self->callback.waitForCallback();
            } catch (const MCPError& error) {
                self->failure = error;
            }
        }(this);
    }

    quint16 port = 0;
    MCPOAuthCallback callback;
    std::optional<MCPOAuthCallback::Query> query;
    std::optional<MCPError> failure;
};

} // namespace

TEST(OAuthCallbackQuery, ReadsTheRedirectsQueryByItsRules)
{
    using Query = MCPOAuthCallback::Query;
    const auto q = [](std::initializer_list<std::pair<QString, QString>> pairs) { return Query(pairs); };
    const struct {
        const char* target;
        Query expected;
    } cases[] = {
        {"/callback?code=A&state=B", q({{"code", "A"}, {"state", "B"}})},
        {"/callback?code=&state=B", q({{"code", ""}, {"state", "B"}})},
        {"/callback?v=a+b%21", q({{"v", "a b!"}})},
        {"/callback?a+b=1", q({{"a+b", "1"}})},
        {"/callback?=x", q({{"x", ""}})},
        {"/callback?v=%zz&w=%E2%82", q({{"v", ""}, {"w", ""}})},
        {"/callback?%zz=1&k=2", q({{"k", "2"}})},
        {"/callback?a=1&a=2&&b", q({{"a", "2"}, {"b", ""}})},
        {"/callback?a=1?b=2", q({{"a", "1"}})},
        {"/callback?x==y", q({{"x", "=y"}})},
        {"/callback", Query()},
        {"?code=A", Query()},
    };
    for (const auto& row : cases)
        EXPECT_EQ(MCPOAuthCallback::parseQuery(QString::fromLatin1(row.target)), row.expected) << row.target;
}

TEST(OAuthCallbackPage, IsThirteenLinesWithTheTextsInserted)
{
    const QString page = MCPOAuthCallback::resultPage(QStringLiteral("T<i>"), QStringLiteral("L"));
    const QStringList lines = page.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[0], QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">"));
    EXPECT_EQ(lines[1], QStringLiteral("<title>T<i></title>"));
    EXPECT_EQ(lines[5], QStringLiteral("         font: 15px/1.5 -apple-system, system-ui, sans-serif;"));
    EXPECT_EQ(lines[12], QStringLiteral("<body><div class=\"card\"><h1>T<i></h1><p>L</p></div></body></html>"));
    EXPECT_FALSE(page.endsWith(QLatin1Char('\n')));
}

TEST_F(OAuthCallback, TheRedirectCompletesTheWaitAndGetsTheSuccessPage)
{
    startWaiting();
    const Answer answer = send(port, get("/callback?code=A&state=B"));
    EXPECT_TRUE(answer.closed);
    EXPECT_TRUE(answer.head.startsWith("HTTP/1.1 200 OK\r\n")) << answer.head.toStdString();
    EXPECT_TRUE(answer.head.contains("Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE(answer.head.contains("Content-Length: " + QByteArray::number(answer.body.size())));
    EXPECT_TRUE(answer.head.contains("Connection: close"));
    EXPECT_EQ(answer.body, MCPOAuthCallback::resultPage(text("mcp.callback.done"), text("mcp.callback.close")).toUtf8());
    ASSERT_TRUE(test::processEventsUntil([&] { return query.has_value(); }));
    EXPECT_EQ(*query, (MCPOAuthCallback::Query{{"code", "A"}, {"state", "B"}}));

    // The listener goes on answering, but nobody waits any more.
    const Answer later = send(port, "POST /callback?code=C HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(later.head.startsWith("HTTP/1.1 200 OK"));
    EXPECT_EQ(query->value(QStringLiteral("code")), QStringLiteral("A"));
}

TEST_F(OAuthCallback, AStrayRequestGetsA404AndTheWaitGoesOn)
{
    startWaiting();
    const Answer favicon = send(port, get("/favicon.ico"));
    EXPECT_TRUE(favicon.head.startsWith("HTTP/1.1 404 Not Found")) << favicon.head.toStdString();
    const Answer elsewhere = send(port, get("/other?code=A&state=B"));
    EXPECT_TRUE(elsewhere.head.startsWith("HTTP/1.1 404"));
    // Bytes that are not UTF-8 and a request line without a target get the failure page.
    const QByteArray failurePage = MCPOAuthCallback::resultPage(text("mcp.callback.failed"), text("mcp.callback.retry")).toUtf8();
    EXPECT_EQ(send(port, "GET /callback?code=\xff HTTP/1.1\r\n\r\n").body, failurePage);
    EXPECT_EQ(send(port, "GET\r\n\r\n").body, failurePage);
    EXPECT_FALSE(query.has_value());

    // A connection that sends nothing is left open.
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(test::processEventsUntil([&] { return callback.connectionCount() == 5; }));

    const Answer denied = send(port, get("/callback?error=access_denied&state=B"));
    EXPECT_EQ(denied.body, failurePage);
    ASSERT_TRUE(test::processEventsUntil([&] { return query.has_value(); }));
    EXPECT_EQ(*query, (MCPOAuthCallback::Query{{"error", "access_denied"}, {"state", "B"}}));
    EXPECT_EQ(silent.state(), QAbstractSocket::ConnectedState);
    callback.stop();
    EXPECT_TRUE(test::processEventsUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(OAuthCallback, StopFailsTheWaitWithTheTimeOutOnce)
{
    startWaiting();
    callback.stop();
    ASSERT_TRUE(test::processEventsUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(failure->kind(), MCPError::Case::timeout);
    EXPECT_EQ(failure->text(), text("mcp.error.method.authorization"));
    callback.stop();
    EXPECT_FALSE(callback.isListening());
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(test::processEventsUntil([&] { return late.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(OAuthCallback, ACancelledWaitStopsTheListener)
{
    CancelSource cancel;
    bool cancelled = false;
    [](MCPOAuthCallback& listener, CancelToken token, bool& flag) -> QCoro::Task<void> {
        try {
            co_await listener.waitForCallback(token);
        } catch (const CancelledError&) {
            flag = true;
        }
    }(callback, cancel.token(), cancelled);
    cancel.cancel();
    ASSERT_TRUE(test::processEventsUntil([&] { return cancelled && !callback.isListening(); }));
}

TEST(OAuthCallbackStart, APortHeldElsewhereOrZeroIsRefused)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost));
    MCPOAuthCallback callback;
    const MCPError held = test::failureOf(callback.start(holder.serverPort()));
    EXPECT_EQ(held.kind(), MCPError::Case::launchFailed);
    EXPECT_TRUE(held.text().startsWith(QString::number(holder.serverPort()) + QStringLiteral(": "))) << held.text().toStdString();
    EXPECT_EQ(test::failureOf(callback.start(0)).kind(), MCPError::Case::protocolError);
}
