// The loopback listener of the sign-in, spoken to with real requests over TCP.
#include "foundation/Localization.h"
#include "mcp/MCPError.h"
#include "mcp/MCPOAuthCallback.h"
#include "support/PrivateNamespace.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include "MCPTestKit.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <unistd.h>

using namespace vorlex;
using test::runTask;

namespace {

// One HTTP reply cut at its first blank line: head keeps the status line and the headers without
// the separator, body everything after it.
struct Answer {
    QByteArray head;
    QByteArray body;
    // False when the wait ran out before the listener closed the connection; head and body may
    // then hold only part of the reply.
    bool closed = false;
};

// One request to the listener, its answer read as it comes.
class Client {
public:
    // Runs the event loop while it connects instead of blocking, since the listener under test
    // needs the same loop to accept. The bytes may leave only while a later call runs the loop.
    Client(quint16 port, const QByteArray& bytes)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(test::processEventsUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }));
        m_socket.write(bytes);
    }

    quint16 localPort() const { return m_socket.localPort(); }
    // Nothing came back yet (after a round of events).
    bool unanswered()
    {
        // The predicate never holds, so the loop runs for the full 50 ms, which gives a premature
        // answer time to show. A connection closed without a byte would be an answer too, hence
        // the check of the state.
        test::processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
        return m_socket.bytesAvailable() == 0 && m_socket.state() == QAbstractSocket::ConnectedState;
    }
    // Reads until the listener closes the connection.
    Answer answer()
    {
        QByteArray all;
        const bool closed = test::processEventsUntil([&] {
            all += m_socket.readAll();
            return m_socket.state() == QAbstractSocket::UnconnectedState;
        });
        // Picks up what arrived between the last read and the close, which would otherwise be
        // missing from the body.
        all += m_socket.readAll();
        // For "HTTP/1.1 200 OK", a blank line and "hi", split is 15: head takes those 15 bytes and
        // body starts at 19, behind the four bytes of the separator. Without a separator the body
        // stays empty.
        const qsizetype split = all.indexOf("\r\n\r\n");
        return Answer{all.left(split), split < 0 ? QByteArray() : all.mid(split + 4), closed};
    }

private:
    QTcpSocket m_socket;
};

// Returns only once the listener has closed the connection or the wait ran out. A redirect that
// completes a wait is held open until finish() or stop(), so tests that send one keep a Client and
// ask for its answer later.
Answer send(quint16 port, const QByteArray& bytes) { return Client(port, bytes).answer(); }

QByteArray get(const QByteArray& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// Gives each test a listener of its own and at most one background wait, whose outcome is read
// from query or failure after the event loop has run.
class OAuthCallback : public testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port; the number it bound is known only after
        // start(), and it is the one the requests must use.
        runTask(callback.start(0));
        port = callback.port();
        ASSERT_NE(port, 0);
    }

    // A wait left open ends before the fields it writes to are gone.
    void TearDown() override
    {
        // stop() makes a pending wait fail, and the loop then runs until the coroutine has stored
        // that failure. A test that never called startWaiting() passes the check at once.
        callback.stop();
        EXPECT_TRUE(test::processEventsUntil([&] { return !waiting || query || failure; }));
    }

    // A wait for the state "B" started in the background; its outcome lands in the fields.
    void startWaiting()
    {
        waiting = true;
        // The lambda captures nothing and takes the fixture as a parameter: a coroutine keeps
        // copies of its parameters, while captures would die with the temporary lambda at the end
        // of this statement. The task is dropped on purpose; the coroutine goes on whenever the
        // event loop runs.
        [](OAuthCallback* self) -> QCoro::Task<void> {
            try {
                self->query = co_await self->callback.waitForCallback(QStringLiteral("B"));
            } catch (const MCPError& error) {
                self->failure = error;
            }
        }(this);
    }

    quint16 port = 0;
    MCPOAuthCallback callback;
    std::optional<MCPOAuthCallback::Query> query;
    std::optional<MCPError> failure;
    bool waiting = false;
};

} // namespace

TEST(OAuthCallbackQuery, ReadsTheRedirectsQueryByItsRules)
{
    using Query = MCPOAuthCallback::Query;
    const auto q = [](std::initializer_list<std::pair<QString, QString>> pairs) { return Query(pairs); };
    // Only the first "=" of a pair splits it, so "x==y" gives "=y", while a leading one is
    // skipped. "+" becomes a space in values but not in keys. A broken escape or cut-off UTF-8
    // empties a value, but in a key drops the whole pair. The last duplicate wins, a second "?"
    // ends the query, and a target without a path has none.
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
    // Thirteen lines mean twelve newlines and none at the end, since a trailing one would make
    // split() return a fourteenth, empty element.
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[0], QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">"));
    EXPECT_EQ(lines[1], QStringLiteral("<title>T<i></title>"));
    EXPECT_EQ(lines[5], QStringLiteral("         font: 15px/1.5 -apple-system, system-ui, sans-serif;"));
    EXPECT_EQ(lines[12], QStringLiteral("<body><div class=\"card\"><h1>T<i></h1><p>L</p></div></body></html>"));
    EXPECT_FALSE(page.endsWith(QLatin1Char('\n')));
}

TEST_F(OAuthCallback, TheRedirectCompletesTheWaitAndGetsTheSuccessPageOnceSignedIn)
{
    startWaiting();
    Client browser(port, get("/callback?code=A&state=B"));
    ASSERT_TRUE(test::processEventsUntil([&] { return query.has_value(); }));
    EXPECT_EQ(*query, (MCPOAuthCallback::Query{{"code", "A"}, {"state", "B"}}));
    // The page waits for the code's exchange.
    EXPECT_TRUE(browser.unanswered());
    // Only this call releases the held connection; the wait itself was over as soon as the
    // redirect's query arrived.
    callback.finish(true);
    const Answer answer = browser.answer();
    EXPECT_TRUE(answer.closed);
    EXPECT_TRUE(answer.head.startsWith("HTTP/1.1 200 OK\r\n")) << answer.head.toStdString();
    EXPECT_TRUE(answer.head.contains("Content-Type: text/html; charset=utf-8"));
    // The length counts the UTF-8 bytes sent, not the characters of the page, which differ as soon
    // as a text holds a letter outside ASCII.
    EXPECT_TRUE(answer.head.contains("Content-Length: " + QByteArray::number(answer.body.size())));
    EXPECT_TRUE(answer.head.contains("Connection: close"));
    EXPECT_EQ(answer.body, MCPOAuthCallback::resultPage(text("mcp.callback.done"), text("mcp.callback.close")).toUtf8());

    // The listener goes on answering, but nobody waits any more.
    const Answer later = send(port, "POST /callback?code=C&state=B HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(later.head.startsWith("HTTP/1.1 200 OK"));
    EXPECT_EQ(later.body, MCPOAuthCallback::resultPage(text("mcp.callback.failed"), text("mcp.callback.retry")).toUtf8());
    // The later request carried the right state but code C; the outcome of the finished wait must
    // not be replaced by it.
    EXPECT_EQ(query->value(QStringLiteral("code")), QStringLiteral("A"));
}

TEST_F(OAuthCallback, ARedirectWithoutTheStateGetsTheFailurePageAndTheWaitGoesOn)
{
    startWaiting();
    const QByteArray failurePage = MCPOAuthCallback::resultPage(text("mcp.callback.failed"), text("mcp.callback.retry")).toUtf8();
    // A wrong, a missing and an empty state, and one that differs from "B" only in case. As send()
    // returns after the close, each of them is answered at once instead of being held like a
    // match.
    for (const char* target : {"/callback?code=X&state=guess", "/callback?code=X", "/callback?code=X&state=", "/callback?code=X&state=b"}) {
        const Answer answer = send(port, get(target));
        EXPECT_TRUE(answer.head.startsWith("HTTP/1.1 200 OK")) << target;
        EXPECT_EQ(answer.body, failurePage) << target;
    }
    EXPECT_FALSE(query.has_value());

    // A sign-in that fails after the redirect shows the failure page too.
    Client browser(port, get("/callback?code=A&state=B"));
    ASSERT_TRUE(test::processEventsUntil([&] { return query.has_value(); }));
    // The wait already has its query here, so stop() no longer fails it and only decides which
    // page the held browser gets.
    callback.stop();
    EXPECT_EQ(browser.answer().body, failurePage);
}

TEST_F(OAuthCallback, ARedirectFromAnotherUserIsRefused)
{
    startWaiting();
    // The kernel's tables as another user's socket on this port would show in them.
    QTemporaryDir folder;
    const QString table = folder.filePath(QStringLiteral("tcp"));
    // Replaces the tables the listener searches for the owner of a connection with a file the test
    // writes itself.
    callback.ownerTables = {table};
    QTcpSocket socket;
    // Binding before connecting fixes the client's port early, so that its row can be in the table
    // before the request arrives.
    ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
    const auto row = [](quint16 local, quint16 remote, uint uid) {
        return QStringLiteral("   0: 0100007F:%1 0100007F:%2 01 00000000:00000000 00:00000000 00000000 %3        0 4242 1\n")
            .arg(local, 4, 16, QLatin1Char('0'))
            .arg(remote, 4, 16, QLatin1Char('0'))
            .arg(uid)
            .toUpper()
            .toLatin1();
    };
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n");
    // Our own end of the connection is ours; the peer's end says who sent the request.
    file.write(row(port, socket.localPort(), getuid()));
    // One more than our own uid is enough to be another user; no such account has to exist.
    file.write(row(socket.localPort(), port, getuid() + 1));
    // Closing writes the buffered rows out before the listener reads the file.
    file.close();
    socket.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(test::processEventsUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write(get("/callback?code=X&state=B"));
    QByteArray all;
    ASSERT_TRUE(test::processEventsUntil([&] {
        all += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_TRUE(all.startsWith("HTTP/1.1 403 Forbidden")) << all.toStdString();
    EXPECT_FALSE(query.has_value());
    EXPECT_TRUE(test::logContents().contains("başka bir kullanıcıdan geldi"));

    // A request whose socket is in no table is refused as well; the real tables let ours in.
    EXPECT_TRUE(send(port, get("/callback?code=X&state=B")).head.startsWith("HTTP/1.1 403"));
    // A newly constructed listener still has the default tables, so this restores them without
    // spelling out their paths.
    callback.ownerTables = MCPOAuthCallback().ownerTables;
    Client browser(port, get("/callback?code=A&state=B"));
    EXPECT_TRUE(test::processEventsUntil([&] { return query.has_value(); }));
}

// "nobody" sends the redirect with curl, which holds the connection open for its answer.
TEST_F(OAuthCallback, ARedirectFromARealSecondUserIsRefused)
{
    constexpr const char* kPortVariable = "VORLEX_TEST_CALLBACK_PORT";
    // In the run as the other user this test only sends the request. The fixture has started a
    // listener there as well, so the port to aim at comes from the environment and not from the
    // port field.
    if (test::inOtherUserRun()) {
        const QString target = QStringLiteral("http://127.0.0.1:") + qEnvironmentVariable(kPortVariable)
                               + QStringLiteral("/callback?code=X&state=B");
        // Detached, so that this run can end while curl still waits; -m 30 ends curl by itself if
        // no answer comes.
        EXPECT_TRUE(QProcess::startDetached(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-m"),
                                                                     QStringLiteral("30"), target}));
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run the browser as another user";
    startWaiting();
    test::runAsOtherUser(kPortVariable, QString::number(port));
    // The answer goes to the other user's curl, so the log is where this run sees the refusal.
    ASSERT_TRUE(test::waitForLog("başka bir kullanıcıdan geldi"));
    EXPECT_FALSE(query.has_value());
}

TEST(OAuthCallbackOwners, AreReadFromTheKernelsTables)
{
    // Both ends of a connection have a row: C350 to 1F90 belongs to uid 1000, the reverse to uid
    // 0. The third row has an unreadable peer port, and the last is in state 06, TIME_WAIT, whose
    // uid 0 names no owner.
    const QByteArray tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
        "   1: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 2 1\n"
        "   2: 0100007F:C351 0100007F:zz90 01 00000000:00000000 00:00000000 00000000  1001        0 3 1\n"
        "   3: 0100007F:C354 0100007F:1F90 06 00000000:00000000 00:00000000 00000000     0        0 0 1\n";
    const QByteArray tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid\n"
        "   0: 0000000000000000FFFF00000100007F:C352 0000000000000000FFFF00000100007F:1F90 01 00000000:00000000 00:00000000 00000000  1002\n"
        "   1: 00000000000000000000000001000000:C353 00000000000000000000000001000000:1F90 01 00000000:00000000 00:00000000 00000000  1003\n";
    const QHostAddress loopback = QHostAddress::LocalHost;
    const struct {
        const QByteArray& table;
        QHostAddress address;
        quint16 port;
        quint16 peerPort;
        // No owner and uid 0 must stay distinct: 0 is root, a real answer, while nullopt means
        // that no usable row matched.
        std::optional<uint> owner;
    } cases[] = {
        {tcp, loopback, 0xC350, 0x1F90, 1000},
        {tcp, loopback, 0x1F90, 0xC350, 0},
        {tcp, loopback, 0x1F90, 0xC351, std::nullopt},
        {tcp, loopback, 0xC351, 0x1F90, std::nullopt},
        {tcp, loopback, 0xC354, 0x1F90, std::nullopt},
        {tcp6, loopback, 0xC352, 0x1F90, 1002},
        {tcp6, QHostAddress::LocalHostIPv6, 0xC353, 0x1F90, 1003},
        {tcp6, loopback, 0xC353, 0x1F90, std::nullopt},
    };
    for (const auto& row : cases)
        EXPECT_EQ(MCPOAuthCallback::socketOwner(row.table, row.address, row.port, row.address, row.peerPort), row.owner)
            << row.port;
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
    // Four requests were answered above and this connection is the fifth, so the count includes
    // closed ones. Waiting for it makes sure the listener has accepted the silent connection
    // before the next steps rely on it.
    ASSERT_TRUE(test::processEventsUntil([&] { return callback.connectionCount() == 5; }));

    // A refusal by the user also ends the wait, because it carries the right state; the caller
    // finds the error in the query.
    Client denied(port, get("/callback?error=access_denied&state=B"));
    ASSERT_TRUE(test::processEventsUntil([&] { return query.has_value(); }));
    EXPECT_EQ(*query, (MCPOAuthCallback::Query{{"error", "access_denied"}, {"state", "B"}}));
    EXPECT_EQ(silent.state(), QAbstractSocket::ConnectedState);
    callback.stop();
    EXPECT_EQ(denied.answer().body, failurePage);
    EXPECT_TRUE(test::processEventsUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(OAuthCallback, StopFailsTheWaitWithTheTimeOutOnce)
{
    startWaiting();
    callback.stop();
    ASSERT_TRUE(test::processEventsUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(failure->kind(), MCPError::Case::timeout);
    EXPECT_EQ(failure->text(), text("mcp.error.method.authorization"));
    // A second stop() must be harmless, since TearDown() calls it once more.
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
    // The references stay valid because the test does not return before the loop below has seen
    // the coroutine finish or the wait ran out.
    [](MCPOAuthCallback& listener, CancelToken token, bool& flag) -> QCoro::Task<void> {
        try {
            co_await listener.waitForCallback(QStringLiteral("B"), token);
        } catch (const CancelledError&) {
            flag = true;
        }
    }(callback, cancel.token(), cancelled);
    cancel.cancel();
    // Cancelling surfaces as CancelledError, not as the timeout MCPError that stop() gives, and it
    // closes the listener without a call to stop().
    ASSERT_TRUE(test::processEventsUntil([&] { return cancelled && !callback.isListening(); }));
}

TEST(OAuthCallbackStart, APortHeldElsewhereIsRefused)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost));
    MCPOAuthCallback callback;
    const MCPError held = test::failureOf(callback.start(holder.serverPort()));
    EXPECT_EQ(held.kind(), MCPError::Case::launchFailed);
    EXPECT_TRUE(held.text().startsWith(QString::number(holder.serverPort()) + QStringLiteral(": "))) << held.text().toStdString();
    // A failed start leaves the port at 0, so a caller cannot mistake the requested number for a
    // bound one.
    EXPECT_EQ(callback.port(), 0);
}
