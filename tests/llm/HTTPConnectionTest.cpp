/*
 * Runs HTTP exchanges against scripted servers on this machine and checks both ends: what the
 * caller gets back and what the server recorded. A test queues answers with enqueue(), which are
 * served in order, or installs a handler that computes them from the request. It then builds a
 * request with post() and sends it through exchange() or through a failure helper that turns a
 * thrown URLError into its code. The default TLS configuration and the environment are shared by
 * the whole process, so the tests that change them do it through scoped objects.
 */
#include "foundation/SettingsStore.h"
#include "llm/RetryingTransport.h"
#include "llm/URLError.h"
#include "support/ManualClock.h"
#include "support/ProviderTestServer.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"

#include <QtNetwork/QSslConfiguration>

using namespace vorlex;
using vorlex::test::ManualClock;
using vorlex::test::ProviderTestServer;
using vorlex::test::ReceivedRequest;
using vorlex::test::runTask;
using vorlex::test::ScriptedResponse;

namespace {

// Builds a JSON request without a credential, so that a test adds one where it matters. No method
// is set here; the redirect test sees a POST arrive, so that is what a default HTTPRequest sends.
HTTPRequest post(const QUrl& url, QByteArray body = R"({"ask":"once"})")
{
    HTTPRequest request;
    request.url = url;
    request.setHeader("content-type", "application/json");
    request.body = std::move(body);
    return request;
}

// Runs the exchange to its end and returns the answer or lets the error through. The session is a
// new value on each call, so a connection reused between two calls comes from state that outlives
// the session.
DataResponse exchange(const HTTPRequest& request) { return runTask(dataWithRetry(request, HTTPSession())); }

// Gives the code of the URLError that ends the exchange; other exception types pass through to the
// test. Success is recorded as a test failure before unknown is returned, so a caller that expects
// unknown cannot pass by accident.
URLError::Code failureOf(const HTTPRequest& request)
{
    try {
        exchange(request);
    } catch (const URLError& error) {
        return error.code();
    }
    ADD_FAILURE() << "the exchange did not fail";
    return URLError::Code::unknown;
}

// The same for a streamed exchange, which returns once the headers are in.
URLError::Code streamFailureOf(const HTTPRequest& request)
{
    try {
        const StreamedResponse reply = runTask(streamWithRetry(request, HTTPSession()));
        ADD_FAILURE() << "the stream did not fail but answered " << reply.response.status;
    } catch (const URLError& error) {
        return error.code();
    }
    return URLError::Code::unknown;
}

// The default TLS configuration, with the test server's certificate trusted while it lives.
struct TrustedLocalhost {
    // The member initializer of saved has run before this body, so the copy still holds the
    // earlier default and the certificate is added to it without losing other settings.
    TrustedLocalhost()
    {
        QSslConfiguration configuration = saved;
        configuration.addCaCertificate(ProviderTestServer::localhostCertificate());
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    // Without this, the certificate would stay trusted for later tests in the process, and a test
    // that expects an untrusted certificate would depend on the order of the run.
    ~TrustedLocalhost() { QSslConfiguration::setDefaultConfiguration(saved); }
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
};

// Puts each test under a manual clock that none of the tests advances.
class HTTPConnection : public testing::Test {
protected:
    // The statistics would arm timers of their own on the manual clock.
    void SetUp() override { SettingsStore::shared().set(QStringLiteral("analyticsEnabled"), JSONValue(false)); }
    ManualClock clock;
};

} // namespace

TEST_F(HTTPConnection, ReusesAnOpenConnectionAndReplacesOneTheServerClosed)
{
    ProviderTestServer server;
    server.enqueue(ScriptedResponse::json(200, "1"));
    server.enqueue(ScriptedResponse::json(200, "2"));
    EXPECT_EQ(exchange(post(server.url("/a"))).body, "1");
    EXPECT_EQ(exchange(post(server.url("/b"))).body, "2");
    // Two answers over one accepted connection prove the reuse. The count has to be read here,
    // before the closing answer below makes a second connection necessary.
    EXPECT_EQ(server.connectionsAccepted(), 1);

    // The server closes after this answer; the next request, whether or not the close was
    // seen before it went out, gets its answer on a new connection.
    server.enqueue(ScriptedResponse::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n3"));
    server.enqueue(ScriptedResponse::json(200, "4"));
    EXPECT_EQ(exchange(post(server.url("/c"))).body, "3");
    // The body differs from the default of post(), so the checks on the last recorded request show
    // that this very request arrived whole.
    const DataResponse last = exchange(post(server.url("/d"), "last"));
    EXPECT_EQ(last.response.status, 200);
    EXPECT_EQ(last.body, "4");
    EXPECT_EQ(server.requests().back().path, "/d");
    EXPECT_EQ(server.requests().back().body, "last");
}

TEST_F(HTTPConnection, AReusedConnectionClosedBeforeAnyAnswerCarriesTheRequestOnceMore)
{
    ProviderTestServer server;
    server.enqueue(ScriptedResponse::json(200, "1"));
    server.enqueue(ScriptedResponse::rawBytes(QByteArray(""))); // closes on the request, answering nothing
    server.enqueue(ScriptedResponse::json(200, "2"));
    EXPECT_EQ(exchange(post(server.url("/first"))).body, "1");
    EXPECT_EQ(exchange(post(server.url("/second"), "again")).body, "2") << "sent again at once, without an announced wait";
    // Two exchanges leave three requests: /first once and /second twice, the repeat on a second
    // connection. The size is asserted because the next lines index into the list.
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.requests()[1].body, "again");
    EXPECT_EQ(server.requests()[2].body, "again");
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

TEST_F(HTTPConnection, FollowsRedirectsLikeQtsNetworkManager)
{
    ProviderTestServer server;
    // The redirect targets come back to this same handler, whose last line echoes method, path and
    // body, so the final answer shows what the followed request looked like on arrival.
    server.setHandler([](const ReceivedRequest& request) {
        const auto redirect = [](int status, QByteArray to) {
            return ScriptedResponse::text(status, "moved").header("Location", std::move(to));
        };
        if (request.path == "/keep")
            return redirect(307, "/kept");
        if (request.path == "/other")
            return redirect(303, "http://localhost:" + request.header("host").split(':').last() + "/got");
        if (request.path == "/loop")
            return redirect(302, "/loop");
        return ScriptedResponse::text(200, request.method + " " + request.path + " " + request.body);
    });
    EXPECT_EQ(exchange(post(server.url("/keep"))).body, R"(POST /kept {"ask":"once"})") << "307 repeats the request";
    EXPECT_EQ(exchange(post(server.url("/other"))).body, "GET /got ") << "303 turns into a GET";
    // The GET has no body left, so the header that described the body must go too.
    EXPECT_FALSE(server.requests().back().hasHeader("content-type"));
    // The Host header is made anew for the target of the redirect instead of being carried over
    // from the first request.
    EXPECT_EQ(server.requests().back().header("host"), "localhost:" + QByteArray::number(server.port()));

    // Earlier exchanges are recorded on this server too, hence the difference. The original
    // request and fifty followed redirects make 51; the redirect in the 51st answer is the one
    // that fails.
    const size_t before = server.requests().size();
    EXPECT_EQ(failureOf(post(server.url("/loop"))), URLError::Code::tooManyRedirects);
    EXPECT_EQ(server.requests().size() - before, 51u) << "fifty redirects are followed, and never retried";
}

TEST_F(HTTPConnection, ACredentialNeverFollowsARedirectToAnotherOrigin)
{
    // The two servers differ in their port, which is enough to make them different origins.
    ProviderTestServer elsewhere;
    elsewhere.setHandler([](const ReceivedRequest& request) { return ScriptedResponse::text(200, "elsewhere " + request.body); });
    ProviderTestServer endpoint;
    endpoint.setHandler([&](const ReceivedRequest& request) {
        const auto redirect = [](int status, QByteArray to) {
            return ScriptedResponse::text(status, "moved").header("Location", std::move(to));
        };
        if (request.path == "/same")
            return redirect(307, "/kept");
        if (request.path == "/kept")
            return ScriptedResponse::text(200, "kept " + request.header("x-api-key"));
        if (request.path == "/away")
            return redirect(307, "http://example.com/v1/messages");
        // Any path not handled above leads to the other server: /308 with its own status, /307
        // with the default.
        const int status = request.path == "/308" ? 308 : 307;
        return redirect(status, elsewhere.url(QStringLiteral("/v1/messages")).toEncoded());
    });
    const auto withHeader = [&](const char* path, QByteArray name) {
        HTTPRequest request = post(endpoint.url(QString::fromLatin1(path)));
        request.setHeader(std::move(name), "secret");
        return request;
    };

    // Each status gets seven refused requests: five header names, one marked request and one
    // stream. Both statuses repeat the method and the body, so a followed redirect would carry
    // everything along.
    for (const char* path : {"/307", "/308"}) {
        for (const char* name : {"x-api-key", "X-Goog-Api-Key", "Authorization", "mcp-session-id", "Cookie"}) {
            SCOPED_TRACE(std::string(path) + " " + name);
            EXPECT_EQ(failureOf(withHeader(path, name)), URLError::Code::redirectRefused);
        }
        HTTPRequest marked = post(endpoint.url(QString::fromLatin1(path)));
        // No credential header is set on this request, so the refusal rests on the flag alone.
        marked.credentialed = true;
        EXPECT_EQ(failureOf(marked), URLError::Code::redirectRefused) << "a request marked as credentialed";
        EXPECT_EQ(streamFailureOf(withHeader(path, "x-api-key")), URLError::Code::redirectRefused)
            << "a stream does not hand the refused 3xx on as its answer";
    }
    // Has to stand before the request without a credential below, which does reach the other
    // server and brings its count to 1.
    EXPECT_TRUE(elsewhere.requests().empty()) << "nothing reaches the other port";

    // The handler echoes x-api-key, so the answer proves that the header survives a redirect
    // within the origin.
    EXPECT_EQ(exchange(withHeader("/same", "x-api-key")).body, "kept secret") << "the same origin is followed";
    EXPECT_EQ(exchange(post(endpoint.url(QStringLiteral("/307")))).body, R"(elsewhere {"ask":"once"})")
        << "without a credential the other loopback port is followed";
    EXPECT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_EQ(failureOf(post(endpoint.url(QStringLiteral("/away")))), URLError::Code::redirectRefused)
        << "plain http to a host that is not loopback is refused with or without credentials";
}

TEST_F(HTTPConnection, HttpsChecksTheCertificateAndTheHostName)
{
    ProviderTestServer server(ProviderTestServer::Security::tls);
    server.setHandler([](const ReceivedRequest& request) { return ScriptedResponse::text(200, "secret " + request.body); });
    EXPECT_EQ(failureOf(post(server.url("/v1/messages"))), URLError::Code::secureConnectionFailed)
        << "a certificate of no trusted authority";
    // The handshake fails before any HTTP is sent, so the server has no request to record.
    EXPECT_TRUE(server.requests().empty());

    // Trust begins here and lasts to the end of the test, so the failure expected above has to
    // come first.
    TrustedLocalhost trusted;
    const DataResponse reply = exchange(post(server.url("/v1/messages")));
    EXPECT_EQ(reply.response.status, 200);
    EXPECT_EQ(reply.body, R"(secret {"ask":"once"})");

    // Same server and same trusted certificate, so the host name is the one thing left that can
    // fail.
    QUrl byAddress = server.url("/v1/messages");
    byAddress.setHost(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(failureOf(post(byAddress)), URLError::Code::secureConnectionFailed)
        << "the certificate names localhost, not the address";
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HTTPConnection, PlainHttpGoesThroughTheProxyOfTheEnvironment)
{
    ProviderTestServer proxy;
    proxy.enqueue(ScriptedResponse::text(200, "via proxy"));
    // Both spellings of no_proxy are unset, because an exclusion in the surrounding environment
    // could send the request past the proxy.
    test::ScopedEnvironment environment{{"http_proxy", "http://user:pw@127.0.0.1:" + QByteArray::number(proxy.port())},
                                        {"no_proxy", std::nullopt},
                                        {"NO_PROXY", std::nullopt}};
    // Names under .example are reserved and do not resolve, so the answer must have come through
    // the proxy.
    EXPECT_EQ(exchange(post(QUrl(QStringLiteral("http://models.example:8080/v1/messages?x=1")))).body, "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    const ReceivedRequest& request = proxy.requests().front();
    // A proxy is given the absolute URL as the request target, while a server asked directly gets
    // the path.
    EXPECT_EQ(request.path, "http://models.example:8080/v1/messages?x=1");
    EXPECT_EQ(request.header("host"), "models.example:8080");
    EXPECT_EQ(request.header("proxy-authorization"), "Basic " + QByteArray("user:pw").toBase64());
    EXPECT_EQ(request.body, R"({"ask":"once"})");
}

TEST_F(HTTPConnection, ALineBreakInTheRequestsHeadSendsNothing)
{
    ProviderTestServer server;
    server.setHandler([](const ReceivedRequest&) { return ScriptedResponse::text(200, "ok"); });
    HTTPRequest request = post(server.url("/v1/messages"));
    // Written out as it stands, the line break would end this header and make X-Injected a header
    // of its own.
    request.setHeader("x-api-key", "sk-ant\r\nX-Injected: 1");
    EXPECT_EQ(failureOf(request), URLError::Code::unknown);
    // A good request follows, so the single record shows that the refused one never arrived and
    // that the server was able to answer.
    EXPECT_EQ(exchange(post(server.url("/v1/messages"))).body, "ok");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests().front().hasHeader("x-injected"));
}
