// The OAuth client against a fake authorization server on 127.0.0.1, signed in through the
// loopback listener by an opener that fetches the authorization URL the way a browser would.
#include "foundation/AppSettings.h"
#include "foundation/Keychain.h"
#include "foundation/SettingsStore.h"
#include "llm/HTTPSession.h"
#include "foundation/Localization.h"
#include "mcp/MCPConnection.h"
#include "mcp/MCPError.h"
#include "mcp/MCPOAuth.h"
#include "support/FakeAuthorizationServer.h"
#include "support/ManualClock.h"
#include "support/PrivateKeyring.h"
#include "support/PrivateNamespace.h"
#include "support/QtPrinters.h"

#include "MCPTestKit.h"

#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>

using namespace vorlex;
using namespace std::chrono_literals;
using test::failureOf;
using test::runTask;

namespace {

// Registered during static initialization, before any test runs; googletest takes ownership of the
// environment, so nothing deletes it here.
[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);

QString oauthTestText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// The name under which the tokens and the client of most tests are kept in the keyring.
const QString kServer = QStringLiteral("fake");

// Wires a client to a fake authorization server and records each page it wants opened. By default
// the page is fetched at once, which makes the server redirect to the client's listener and so
// completes the sign-in without a person.
class OAuth : public testing::Test {
protected:
    // The loopback ports are fixed: each test runs in a network namespace of its own, so that
    // test runs side by side (or a program holding one of the ports) do not meet.
    void SetUp() override
    {
        // When this is false nothing is set up and server stays null, so each test of this fixture
        // must look at inside first and return.
        if (!test::inPrivateNamespace({QStringLiteral("-rn")}))
            return;
        inside = true;
        // The loopback interface of a new network namespace is down; it has to be up before the
        // fake server can be reached on it.
        ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {"link", "set", "lo", "up"}), 0);
        server = std::make_unique<test::FakeAuthorizationServer>();
        ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure;
        // Removes what an earlier test may have stored under the same name; a leftover token or
        // registration would change which requests the client sends.
        Keychain::remove(MCPOAuth::tokenAccount(kServer));
        Keychain::remove(MCPOAuth::clientAccount(kServer));
        // The URL is recorded before beforeFetch runs, because that hook may ask redirectPort(),
        // which reads the last opened URL.
        oauth->openBrowser = [this](const QUrl& url) {
            opened.append(url);
            if (beforeFetch)
                beforeFetch();
            // The job is kept and not awaited: the opener has to return so that the sign-in can go
            // on to wait for the redirect.
            if (fetches)
                browsers.push_back(fetchInsteadOfBrowser(url));
        };
        oauth->activateApp = [this] { ++activations; };
    }

    void TearDown() override
    {
        // The jobs may still be reading the result page when a test body ends. With no jobs the
        // condition holds at once, which also covers a test that was not set up.
        EXPECT_TRUE(test::processEventsUntil([&] {
            return std::all_of(browsers.begin(), browsers.end(), [](const Job& job) { return job.isFinished(); });
        }));
    }

    // Tokens given by the fake server for its endpoint, unless the test names another issuer.
    void storeTokens(const QString& access, std::optional<QString> refresh, std::chrono::seconds fromNow,
                     const test::FakeAuthorizationServer* issuer = nullptr, std::optional<QString> resource = std::nullopt)
    {
        const test::FakeAuthorizationServer& by = issuer ? *issuer : *server;
        // The expiry is counted from the manual clock, so a lifetime of 61 s is exact however slow
        // the run is. client-0 differs from the client-1 that the fake server hands out first,
        // which shows whose client a request used. The resource defaults to the endpoint of server
        // even when another issuer is given.
        MCPOAuth::Tokens tokens{access,
                                std::move(refresh),
                                clock.now().addSecs(fromNow.count()),
                                QStringLiteral("client-0"),
                                by.issuer(),
                                by.url(QStringLiteral("/token")),
                                resource.value_or(server->endpoint().toString())};
        // Written straight to the keyring in the stored form, so a test can begin with tokens in
        // any condition without a sign-in.
        ASSERT_TRUE(Keychain::write(MCPOAuth::tokenAccount(kServer), QString::fromUtf8(tokens.encoded())));
    }

    // The port of the loopback redirect the last opened sign-in named.
    quint16 redirectPort() const
    {
        // Needs at least one opened page. The parameter is itself an escaped URL inside the query,
        // so it is fully decoded before its port can be read.
        return quint16(QUrl(QUrlQuery(opened.back()).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)).port());
    }

    // Advancing it moves the time by which token expiry and the wait for the redirect are judged;
    // tests never sleep for either.
    test::ManualClock clock;
    bool inside = false;
    std::unique_ptr<test::FakeAuthorizationServer> server;
    // Shared because a connection under test is handed the same client that the test inspects.
    std::shared_ptr<MCPOAuth> oauth = std::make_shared<MCPOAuth>();
    QList<QUrl> opened;
    // Runs between the opening of the page and its fetch, when the listener is already up but no
    // redirect has been sent.
    std::function<void()> beforeFetch;
    // The fetches still reading their page when a sign-in ends.
    std::vector<Job> browsers;
    // Set to false by tests that play the browser themselves or want no redirect to arrive.
    bool fetches = true;
    int activations = 0;
};

} // namespace

TEST(OAuthPieces, PKCEAndFormEncoding)
{
    // RFC 7636, Appendix B.
    EXPECT_EQ(MCPOAuth::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    const QString verifier = MCPOAuth::randomString(64);
    // 64 random bytes are 512 bits, and at 6 bits a character unpadded base64url needs 86
    // characters; 24 bytes are 192 bits and need exactly 32.
    EXPECT_EQ(verifier.size(), 86);
    EXPECT_EQ(MCPOAuth::randomString(24).size(), 32);
    EXPECT_NE(verifier, MCPOAuth::randomString(64));
    // These three belong to ordinary base64 and would need escaping in a URL; the URL alphabet
    // uses "-" and "_" and leaves the padding out.
    EXPECT_FALSE(verifier.contains(QLatin1Char('+')) || verifier.contains(QLatin1Char('/')) || verifier.contains(QLatin1Char('=')));

    // Letters, digits and "-._~" stay as they are, and every other byte of the UTF-8 form is
    // escaped. A space becomes %20 and not "+", and "ü" becomes two escapes, one for each of its
    // bytes.
    const struct {
        const char* value;
        const char* encoded;
    } cases[] = {
        {"a b", "k=a%20b"},
        {"AZaz09-._~", "k=AZaz09-._~"},
        {"a+b&c=d/e?", "k=a%2Bb%26c%3Dd%2Fe%3F"},
        {"grüß", "k=gr%C3%BC%C3%9F"},
        {"", "k="},
    };
    for (const auto& row : cases)
        EXPECT_EQ(MCPOAuth::formEncode({{QStringLiteral("k"), QString::fromUtf8(row.value)}}), QString::fromLatin1(row.encoded))
            << row.value;
    EXPECT_EQ(MCPOAuth::formEncode({{"a", "1"}, {"b", "2"}}), QStringLiteral("a=1&b=2"));
}

TEST(OAuthPieces, WhichResourceStandsForWhichEndpoint)
{
    const QUrl endpoint(QStringLiteral("https://mcp.example.com/api/mcp"));
    // A resource covers the endpoint when scheme, host and port agree and its path is the
    // endpoint's or a parent of it. Host case, the default port 443 and a trailing "/" make no
    // difference. Parents count by whole segments: /api covers /api/mcp, but /ap does not, though
    // it is a prefix of the string.
    const struct {
        const char* resource;
        bool covers;
    } cases[] = {
        {"https://mcp.example.com/api/mcp", true},
        {"https://MCP.example.com/api/mcp", true},
        {"https://mcp.example.com/api/", true},
        {"https://mcp.example.com/api", true},
        {"https://mcp.example.com", true},
        {"https://mcp.example.com/", true},
        {"https://mcp.example.com:443/api/mcp", true},
        {"https://mcp.example.com/ap", false},
        {"https://mcp.example.com/api/mcp/more", false},
        {"https://mcp.example.com:8443/api/mcp", false},
        {"http://mcp.example.com/api/mcp", false},
        {"https://other.example.com/api/mcp", false},
        {"not a url", false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(MCPOAuth::resourceCovers(QString::fromLatin1(row.resource), endpoint), row.covers) << row.resource;
}

TEST(OAuthPieces, StoredFormsReadBack)
{
    // The half second is there to show that the stored form keeps fractions; the missing refresh
    // token, that an optional field survives the round trip.
    const MCPOAuth::Tokens tokens{QStringLiteral("a"),
                                  std::nullopt,
                                  QDateTime(QDate(2001, 1, 1), QTime(0, 1, 30, 500), Qt::UTC),
                                  QStringLiteral("c"),
                                  QStringLiteral("https://auth.example"),
                                  QUrl(QStringLiteral("https://auth.example/token")),
                                  QStringLiteral("https://mcp.example/mcp")};
    const JSONValue stored = JSONValue::parse(tokens.encoded());
    // Times are stored as seconds since 2001-01-01 00:00 UTC: one minute and 30.5 seconds after
    // that give 90.5.
    EXPECT_EQ(stored.member("expiresAt")->numberValue(), std::optional<double>(90.5));
    // An absent refresh token is left out of the object altogether, not written as null.
    EXPECT_EQ(stored.member("refreshToken"), nullptr);
    EXPECT_EQ(MCPOAuth::Tokens::decode(QString::fromUtf8(tokens.encoded())), tokens);
    EXPECT_FALSE(MCPOAuth::Tokens::decode(QStringLiteral(R"({"accessToken":"a","expiresAt":1})")));
    // Tokens stored without what binds them to their server are none.
    EXPECT_FALSE(MCPOAuth::Tokens::decode(QStringLiteral(R"({"accessToken":"a","expiresAt":1,"clientID":"c"})")));
    EXPECT_FALSE(MCPOAuth::Tokens::decode(QStringLiteral("not json")));
}

TEST_F(OAuth, ASignInRegistersTheClientAndStoresTheTokens)
{
    if (!inside)
        return;
    // The last argument allows a sign-in in the browser. With false, the same call may only use or
    // refresh what is stored.
    const QString token = runTask(oauth->accessToken(kServer, server->endpoint(), true));
    EXPECT_TRUE(server->validAccessTokens.contains(token));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(activations, 1);

    // The browser was sent with the client, the loopback redirect, PKCE, the state and the resource.
    const QUrlQuery query(opened.front());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), QStringLiteral("client-1"));
    // A dynamic registration registers a port the system picked, not one of the fixed ones.
    const QString redirect = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
    EXPECT_EQ(redirect, MCPOAuth::loopbackRedirectURI(redirectPort()));
    // The fixed ports are for clients whose redirect was agreed beforehand; a client that
    // registers itself can announce whatever port it got.
    EXPECT_EQ(std::find(MCPOAuth::loopbackPorts.begin(), MCPOAuth::loopbackPorts.end(), redirectPort()),
              MCPOAuth::loopbackPorts.end());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    // 24 random bytes in base64url, as checked for randomString() above.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state")).size(), 32);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("resource"), QUrl::FullyDecoded), server->endpoint().toString());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), QStringLiteral("read write"));
    // Looks at the encoded URL, because the decoded value above cannot show how the space was
    // written.
    EXPECT_TRUE(opened.front().toEncoded().contains("scope=read%20write"));

    // The registration: a public client of this redirect, stored under the server->
    const std::vector<test::ReceivedRequest> registrations = server->requestsTo(QStringLiteral("/register"));
    ASSERT_EQ(registrations.size(), 1u);
    const JSONValue body = JSONValue::parse(registrations.front().body);
    EXPECT_EQ(body.member("client_name")->toQString(), QStringLiteral("Vorlex"));
    // The client holds no secret, so it must register as one that does not authenticate at the
    // token endpoint; PKCE ties the code to it instead.
    EXPECT_EQ(body.member("token_endpoint_auth_method")->toQString(), QStringLiteral("none"));
    // A missing entry becomes an empty string, which does not decode, so the assertion below fails
    // instead of the test reading an empty optional.
    const std::optional<MCPOAuth::Registration> registration =
        MCPOAuth::Registration::decode(Keychain::read(MCPOAuth::clientAccount(kServer)).value_or(QString()));
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->clientID, QStringLiteral("client-1"));
    EXPECT_EQ(registration->redirectURI, redirect);
    // This marks a client id that the server issued, as opposed to one stored through
    // setManualClientID().
    EXPECT_FALSE(registration->manual);

    // The tokens went into the keyring, with an hour's lifetime, and the token request
    // carried no Authorization header.
    const std::optional<MCPOAuth::Tokens> stored = MCPOAuth::storedTokens(kServer);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->accessToken, token);
    EXPECT_EQ(stored->clientID, QStringLiteral("client-1"));
    // The manual clock has not moved since the exchange, so the expiry can be compared exactly.
    EXPECT_EQ(stored->expiresAt, clock.now().addSecs(3600));
    EXPECT_TRUE(stored->refreshToken);
    // Issuer, token endpoint and resource are kept with the tokens because later calls decide by
    // them where a token may be sent and where it is refreshed.
    EXPECT_EQ(stored->issuer, server->issuer());
    EXPECT_EQ(stored->tokenEndpoint, server->url(QStringLiteral("/token")));
    EXPECT_EQ(stored->resource, server->endpoint().toString());
    const std::vector<test::ReceivedRequest> tokenRequests = server->requestsTo(QStringLiteral("/token"));
    ASSERT_EQ(tokenRequests.size(), 1u);
    EXPECT_FALSE(tokenRequests.front().hasHeader("Authorization"));
    EXPECT_EQ(tokenRequests.front().header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(test::logContents().contains("MCP yetkilendirmesi tamamlandı: fake"));
    EXPECT_FALSE(test::logContents().contains(token.toUtf8())) << "no token in the log";

    // A silent request uses the stored token; the next sign-in listens on another port and
    // registers that one.
    EXPECT_EQ(runTask(oauth->accessToken(kServer, server->endpoint(), false)), token);
    // authorize() starts a new sign-in even though a valid token is stored. The earlier
    // registration names a redirect port that is no longer in use, hence the second request to
    // register.
    runTask(oauth->authorize(kServer, server->endpoint()));
    EXPECT_EQ(server->requestsTo(QStringLiteral("/register")).size(), 2u);
}

TEST_F(OAuth, TheStoredTokenIsRefreshedInsideTheMargin)
{
    if (!inside)
        return;
    server->validRefreshTokens.append(QStringLiteral("r-1"));
    // 61 seconds left is just outside the margin. Two seconds later 59 are left and the same call
    // refreshes, so the limit lies between the two.
    storeTokens(QStringLiteral("old"), QStringLiteral("r-1"), 61s);
    EXPECT_EQ(runTask(oauth->accessToken(kServer, server->endpoint(), false)), QStringLiteral("old"));
    // An unexpired token is handed out without a single request, not even for discovery.
    EXPECT_TRUE(server->server.requests().empty());

    clock.advance(2s);
    const QString fresh = runTask(oauth->accessToken(kServer, server->endpoint(), false));
    EXPECT_NE(fresh, QStringLiteral("old"));
    const std::vector<test::ReceivedRequest> refresh = server->requestsTo(QStringLiteral("/token"));
    ASSERT_EQ(refresh.size(), 1u);
    const QMap<QString, QString> form = test::FakeAuthorizationServer::form(refresh.front().body);
    EXPECT_EQ(form.value(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    // The refresh names the client the tokens were issued to, client-0 from the stored entry; no
    // registration exists in this test.
    EXPECT_EQ(form.value(QStringLiteral("client_id")), QStringLiteral("client-0"));
    EXPECT_EQ(form.value(QStringLiteral("resource")), server->endpoint().toString());
    EXPECT_EQ(MCPOAuth::storedTokens(kServer)->accessToken, fresh);
    EXPECT_TRUE(opened.isEmpty());
    // Straight to the stored token endpoint: nothing was discovered.
    EXPECT_EQ(server->server.requests().size(), 1u);

    // A refresh reply without a refresh token keeps the old one.
    server->issuesRefreshTokens = false;
    // The reply now has no lifetime either; the expiry checked below shows that the client then
    // assumes 3600 seconds.
    server->expiresIn.reset();
    storeTokens(QStringLiteral("old"), QStringLiteral("r-1"), 59s);
    runTask(oauth->accessToken(kServer, server->endpoint(), false));
    EXPECT_EQ(MCPOAuth::storedTokens(kServer)->refreshToken, std::optional<QString>(QStringLiteral("r-1")));
    EXPECT_EQ(MCPOAuth::storedTokens(kServer)->expiresAt, clock.now().addSecs(3600));

    // A refused refresh leaves the tokens and asks for a sign-in.
    storeTokens(QStringLiteral("old"), QStringLiteral("unknown"), 10s);
    // The server does not know this refresh token. A silent call reports that as a missing
    // authorization and opens no page.
    EXPECT_EQ(failureOf(oauth->accessToken(kServer, server->endpoint(), false)).kind(), MCPError::Case::needsAuthorization);
    // The old entry stays in place after the refusal, so one failed refresh does not wipe what was
    // stored.
    EXPECT_EQ(MCPOAuth::storedTokens(kServer)->accessToken, QStringLiteral("old"));
    EXPECT_TRUE(test::logContents().contains("MCP jetonu tazelenemedi (fake): "));
}

TEST_F(OAuth, WithoutTokensASilentRequestSendsNothing)
{
    if (!inside)
        return;
    // Silent calls must fail at once here: there is no token to use, none to refresh, and the
    // browser may not be opened.
    EXPECT_EQ(failureOf(oauth->accessToken(kServer, server->endpoint(), false)).kind(), MCPError::Case::needsAuthorization);
    EXPECT_TRUE(server->server.requests().empty());
    // renewToken() answers the same situation with an empty result instead of an error.
    EXPECT_EQ(runTask(oauth->renewToken(kServer, server->endpoint())), std::nullopt);
}

TEST_F(OAuth, ARejectedTokenIsRenewedAndTheRequestRepeated)
{
    if (!inside)
        return;
    server->validRefreshTokens.append(QStringLiteral("r-1"));
    // The token has an hour left, so the expiry gives no reason to refresh it. The server does not
    // list it as valid, and only its rejection can start the renewal.
    storeTokens(QStringLiteral("revoked"), QStringLiteral("r-1"), 3600s);
    MCPServerConfig config;
    config.name = kServer;
    config.url = server->endpoint().toString();
    MCPConnection connection(config, false, oauth);
    runTask(connection.start());
    ASSERT_EQ(connection.tools().size(), 1);
    const ToolOutcome outcome = runTask(connection.callTool(QStringLiteral("whoami"), JSONValue(JSONValue::Object())));
    const auto* text = std::get_if<ToolOutcome::Text>(&outcome.value());
    ASSERT_TRUE(text);
    // The tool echoes the Authorization header it received, which must carry the renewed token
    // from the keyring and not the one stored above.
    EXPECT_EQ(text->text, QStringLiteral("Bearer ") + MCPOAuth::storedTokens(kServer)->accessToken);
    // One renewal serves the start and the tool call; a second token request would mean the new
    // token was not picked up.
    EXPECT_EQ(server->requestsTo(QStringLiteral("/token")).size(), 1u);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(OAuth, HeldFixedPortsStopOnlyAManualClientsSignIn)
{
    if (!inside)
        return;
    std::vector<std::unique_ptr<QTcpServer>> holders;
    // Occupies each fixed port for the whole test; the servers sit behind pointers because a
    // QTcpServer can be neither copied nor moved.
    for (const quint16 port : MCPOAuth::loopbackPorts) {
        holders.push_back(std::make_unique<QTcpServer>());
        ASSERT_TRUE(holders.back()->listen(QHostAddress::LocalHost, port));
    }
    // Succeeds although every fixed port is taken, since a client that registers itself listens on
    // a port the system picks.
    runTask(oauth->authorize(kServer, server->endpoint()));
    ASSERT_EQ(opened.size(), 1);

    // A manual client id pins the listener to 51737, which is taken.
    ASSERT_TRUE(MCPOAuth::setManualClientID(QStringLiteral("  typed-id\n"), kServer));
    // The port is known as soon as the id is stored, before any sign-in, because a manual client's
    // redirect has to be entered at the provider in advance.
    EXPECT_EQ(MCPOAuth::registeredPort(kServer), std::optional<quint16>(51737));
    const MCPError error = failureOf(oauth->authorize(kServer, server->endpoint()));
    EXPECT_EQ(error.kind(), MCPError::Case::launchFailed);
    EXPECT_TRUE(error.text().contains(QStringLiteral("51737: "))) << error.text().toStdString();
    // Frees 51737 alone. The other fixed ports stay taken, so the sign-in that follows must be
    // listening on this one.
    holders.front()->close();
    runTask(oauth->authorize(kServer, server->endpoint()));
    // The id was typed with spaces and a line break around it; storing it trims them, or the
    // server would see a different client.
    EXPECT_EQ(QUrlQuery(opened.back()).queryItemValue(QStringLiteral("client_id")), QStringLiteral("typed-id"));
}

TEST_F(OAuth, TheRedirectIsChecked)
{
    if (!inside)
        return;
    // Both rows come back with the right state, so the wait completes and the failure has to come
    // from reading the redirect itself.
    const struct {
        const char* name;
        std::function<void(test::FakeAuthorizationServer&)> setUp;
        MCPError::Case kind;
        QString text;
    } cases[] = {
        {"a denial", [](auto& s) { s.denial = QStringLiteral("access_denied"); }, MCPError::Case::serverError,
         Localization::shared().format(QStringLiteral("mcp.error.authDenied"), {QStringLiteral("access_denied")})},
        {"another issuer", [](auto& s) { s.issuerParameter = QStringLiteral("https://evil.example"); },
         MCPError::Case::protocolError, oauthTestText("mcp.error.issuerMismatch")},
    };
    for (const auto& row : cases) {
        // A new server for each row, so that one row's settings cannot affect the next.
        test::FakeAuthorizationServer fresh;
        row.setUp(fresh);
        const MCPError error = failureOf(oauth->authorize(kServer, fresh.endpoint()));
        EXPECT_EQ(error.kind(), row.kind) << row.name;
        EXPECT_EQ(error.text(), row.text) << row.name;
        // The check comes before the exchange: neither a denied redirect nor one naming another
        // issuer may cause a code to be sent.
        EXPECT_TRUE(fresh.requestsTo(QStringLiteral("/token")).empty()) << row.name;
    }
    EXPECT_FALSE(MCPOAuth::storedTokens(kServer));
    // The matching issuer passes.
    server->issuerParameter = server->issuer();
    runTask(oauth->authorize(kServer, server->endpoint()));
}

TEST_F(OAuth, DiscoveryRefusesWhatCouldLeakATokenBeforeTheBrowserOpens)
{
    if (!inside)
        return;
    // The metadata claims a resource that does not cover the endpoint, so a token requested for it
    // would belong to someone else's server.
    server->resource = QStringLiteral("https://other-provider.example/mcp");
    EXPECT_EQ(failureOf(oauth->authorize(kServer, server->endpoint())).text(), oauthTestText("mcp.error.resourceMismatch"));
    // The root of the server covers the endpoint, so the resource check passes now and discovery
    // gets as far as the PKCE methods.
    server->resource = server->url(QStringLiteral("/")).toString();
    // With "plain" the challenge is the verifier itself and protects nothing from whoever sees the
    // URL, so a server without S256 is refused.
    server->challengeMethods = {QStringLiteral("plain")};
    EXPECT_EQ(failureOf(oauth->authorize(kServer, server->endpoint())).text(), oauthTestText("mcp.error.noPKCE"));
    // Plain http to another machine is never spoken to.
    const MCPError insecure = failureOf(oauth->authorize(kServer, QUrl(QStringLiteral("http://192.0.2.1/mcp"))));
    EXPECT_EQ(insecure.kind(), MCPError::Case::protocolError);
    EXPECT_TRUE(opened.isEmpty());
    // The count on the server's side confirms that no authorization page was requested in the
    // cases above.
    EXPECT_EQ(server->authorizations, 0);
}

TEST_F(OAuth, DiscoveryRefusesAnotherIssuerAndInsecureEndpoints)
{
    if (!inside)
        return;
    const struct {
        const char* name;
        std::function<void(test::FakeAuthorizationServer&)> setUp;
        QString text;
    } cases[] = {
        {"another issuer", [](auto& s) { s.claimedIssuer = QStringLiteral("https://evil.example"); },
         oauthTestText("mcp.error.issuerMismatch")},
        {"plain http elsewhere", [](auto& s) { s.tokenEndpoint = QStringLiteral("http://192.0.2.1/token"); },
         Localization::shared().format(QStringLiteral("mcp.error.insecureEndpoint"), {QStringLiteral("http://192.0.2.1/token")})},
        {"another scheme", [](auto& s) { s.tokenEndpoint = QStringLiteral("file:///etc/passwd"); },
         Localization::shared().format(QStringLiteral("mcp.error.insecureEndpoint"), {QStringLiteral("file:///etc/passwd")})},
    };
    for (const auto& row : cases) {
        test::FakeAuthorizationServer fresh;
        row.setUp(fresh);
        const MCPError error = failureOf(oauth->authorize(kServer, fresh.endpoint()));
        EXPECT_EQ(error.kind(), MCPError::Case::protocolError) << row.name;
        EXPECT_EQ(error.text(), row.text) << row.name;
        // The metadata is judged as a whole before it is used: a bad token endpoint already stops
        // the registration, which comes earlier in the flow.
        EXPECT_TRUE(fresh.requestsTo(QStringLiteral("/register")).empty()) << row.name;
    }
    EXPECT_TRUE(opened.isEmpty());
    // Only a trailing "/" may differ.
    server->claimedIssuer = server->issuer() + QLatin1Char('/');
    // A refusal would be thrown out of runTask() and fail the test, so no further check is needed.
    runTask(oauth->discover(server->endpoint()));
}

TEST_F(OAuth, AForgedRedirectKeepsTheWaitAndSignedInComesOnlyAfterTheExchange)
{
    if (!inside)
        return;
    // The test is the browser: it sends the redirects to the listener itself.
    fetches = false;
    // Sends one request and returns the whole reply once the listener closes. The port is looked
    // up at each call, so the second sign-in is reached on its own port.
    const auto page = [this](const QByteArray& target) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, redirectPort());
        EXPECT_TRUE(test::processEventsUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write("GET " + target + " HTTP/1.1\r\n\r\n");
        QByteArray all;
        EXPECT_TRUE(test::processEventsUntil([&] {
            all += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }));
        return all + socket.readAll();
    };
    // Where the authorization server sends the browser back to.
    const auto redirect = [this] {
        QNetworkRequest request(opened.back());
        // Without this the network manager would follow the redirect to the listener itself, and
        // the Location header with the code could not be read.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = HTTPSession::networkManager().get(request);
        EXPECT_TRUE(test::processEventsUntil([&] { return reply->isFinished(); }));
        reply->deleteLater();
        // What is left is the path with its query, the form that page() puts into its request
        // line. The reply is still valid here, since deleteLater() frees it only when the event
        // loop runs again.
        return QUrl::fromEncoded(reply->rawHeader("Location")).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    };
    std::optional<MCPError> failure;
    bool done = false;
    // This lambda captures by reference and is a coroutine, so it has to be a named variable that
    // outlives both sign-ins.
    const auto signIn = [&]() -> QCoro::Task<void> {
        try {
            co_await oauth->authorize(kServer, server->endpoint());
            done = true;
        } catch (const MCPError& error) {
            failure = error;
        }
    };
    const QByteArray failed = oauthTestText("mcp.callback.failed").toUtf8();

    // The first exchange fails: the browser is not told it signed in.
    server->accessTokenLength = MCPOAuth::tokenLimit + 1;
    signIn();
    ASSERT_TRUE(test::processEventsUntil([&] { return opened.size() == 1; }));
    EXPECT_TRUE(page("/callback?code=X&state=guess").contains(failed));
    EXPECT_TRUE(page("/callback?code=X").contains(failed));
    // Two redirects without the right state have been answered, and the sign-in has neither ended
    // nor failed.
    EXPECT_FALSE(done || failure);
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/token")).empty());
    // The genuine redirect is held until the exchange is over, so page() returns only with its
    // result.
    EXPECT_TRUE(page(redirect()).contains(failed));
    ASSERT_TRUE(test::processEventsUntil([&] { return failure.has_value(); }));

    // Back to tokens the client accepts; the rest of the flow is the same as in the failed round,
    // so the page changes because of the exchange alone.
    server->accessTokenLength = 0;
    signIn();
    ASSERT_TRUE(test::processEventsUntil([&] { return opened.size() == 2; }));
    const QByteArray signedIn = page(redirect());
    EXPECT_TRUE(signedIn.contains(oauthTestText("mcp.callback.done").toUtf8())) << signedIn.toStdString();
    // The page can reach the test before the coroutine has resumed and set the flag, so the loop
    // has to go on a little.
    ASSERT_TRUE(test::processEventsUntil([&] { return done; }));
    EXPECT_TRUE(MCPOAuth::storedTokens(kServer));
}

TEST_F(OAuth, TokensGoOnlyToTheirResourceAndAreRefreshedOnlyWhereTheyCameFrom)
{
    if (!inside)
        return;
    // Tokens of another resource are neither sent nor refreshed.
    server->validRefreshTokens.append(QStringLiteral("r-1"));
    // An hour of life and a known refresh token leave the foreign resource as the only reason to
    // turn this entry down.
    storeTokens(QStringLiteral("theirs"), QStringLiteral("r-1"), 3600s, nullptr, QStringLiteral("https://other.example/mcp"));
    EXPECT_EQ(failureOf(oauth->accessToken(kServer, server->endpoint(), false)).kind(), MCPError::Case::needsAuthorization);
    EXPECT_EQ(runTask(oauth->renewToken(kServer, server->endpoint())), std::nullopt);
    EXPECT_TRUE(server->server.requests().empty());
    // The mismatch is logged, as the caller sees only a request for a sign-in.
    EXPECT_TRUE(test::logContents().contains("MCP jetonları başka bir adres için alınmış"));

    // An expired token of this resource is refreshed at the token endpoint it came from, even
    // when the resource now names another authorization server.
    test::FakeAuthorizationServer first;
    first.validRefreshTokens.append(QStringLiteral("r-2"));
    // Issued by first but meant for the endpoint of server, and with 10 seconds left well inside
    // the refresh margin.
    storeTokens(QStringLiteral("old"), QStringLiteral("r-2"), 10s, &first);
    const QString fresh = runTask(oauth->accessToken(kServer, server->endpoint(), false));
    EXPECT_TRUE(first.validAccessTokens.contains(fresh));
    EXPECT_EQ(first.requestsTo(QStringLiteral("/token")).size(), 1u);
    // The resource's own server is not even asked for its metadata: sending the refresh token to a
    // newly named server would give it to a stranger.
    EXPECT_TRUE(server->server.requests().empty());
    EXPECT_EQ(MCPOAuth::storedTokens(kServer)->issuer, first.issuer());
}

TEST_F(OAuth, ATokenOverSixtyFourKilobytesIsRefused)
{
    if (!inside)
        return;
    // The limit is inclusive: one byte more is refused here, and exactly tokenLimit is accepted at
    // the end of the test.
    server->accessTokenLength = MCPOAuth::tokenLimit + 1;
    const MCPError error = failureOf(oauth->authorize(kServer, server->endpoint()));
    EXPECT_EQ(error.text(), QStringLiteral("> 64 KB"));
    // The oversized token must be turned down before anything is written to the keyring.
    EXPECT_FALSE(MCPOAuth::storedTokens(kServer));
    server->accessTokenLength = MCPOAuth::tokenLimit;
    EXPECT_EQ(runTask(oauth->authorize(kServer, server->endpoint())).accessToken.size(), MCPOAuth::tokenLimit);
}

TEST_F(OAuth, DiscoveryFollowsTheRulesForLocatingTheDocuments)
{
    if (!inside)
        return;
    // No challenge: the document nested under the endpoint's path, the resource left out.
    server->challenge = false;
    server->resource.reset();
    const MCPOAuth::Metadata metadata = runTask(oauth->discover(server->endpoint()));
    // A document that names no resource makes the endpoint itself the resource.
    EXPECT_EQ(metadata.resource, server->endpoint().toString());
    EXPECT_EQ(metadata.tokenEndpoint, server->url(QStringLiteral("/token")));
    EXPECT_EQ(metadata.registrationEndpoint, std::optional<QUrl>(server->url(QStringLiteral("/register"))));
    EXPECT_EQ(metadata.scope, std::optional<QString>(QStringLiteral("read write")));

    // Only at the root, and the server's metadata only as OpenID configuration.
    server->resourcePath = QStringLiteral("/.well-known/oauth-protected-resource");
    server->metadataPath = QStringLiteral("/.well-known/openid-configuration");
    server->offersRegistration = false;
    server->scopes.clear();
    const MCPOAuth::Metadata root = runTask(oauth->discover(server->endpoint()));
    EXPECT_EQ(root.registrationEndpoint, std::nullopt);
    // No advertised scopes give no scope at all, which differs from an empty string.
    EXPECT_EQ(root.scope, std::nullopt);
    QStringList paths;
    for (const test::ReceivedRequest& request : server->server.requests())
        paths.append(QString::fromUtf8(request.method + ' ' + request.path));
    // Skips the four requests of the first discovery. The order matters: the path nested under the
    // endpoint comes before the root, and OAuth metadata before the OpenID configuration.
    EXPECT_EQ(paths.mid(4), (QStringList{"POST /mcp", "GET /.well-known/oauth-protected-resource/mcp",
                                         "GET /.well-known/oauth-protected-resource",
                                         "GET /.well-known/oauth-authorization-server",
                                         "GET /.well-known/openid-configuration"}));

    // No registration and no stored or catalogue client: a client id is needed.
    EXPECT_EQ(failureOf(oauth->authorize(kServer, server->endpoint())).kind(), MCPError::Case::needsClientID);
}

TEST_F(OAuth, AStrayRequestMidWaitDoesNotEndTheSignIn)
{
    if (!inside)
        return;
    beforeFetch = [this] {
        // On the heap, because the hook returns long before the request is answered. The probe
        // deletes itself when the listener closes the connection.
        QTcpSocket* probe = new QTcpSocket;
        probe->connectToHost(QHostAddress::LocalHost, redirectPort());
        // Written only once connected; until the hook has returned, the event loop that completes
        // the connection cannot run.
        QObject::connect(probe, &QTcpSocket::connected, probe, [probe] { probe->write("GET /favicon.ico HTTP/1.1\r\n\r\n"); });
        QObject::connect(probe, &QTcpSocket::disconnected, probe, &QObject::deleteLater);
    };
    const QString token = runTask(oauth->accessToken(kServer, server->endpoint(), true));
    EXPECT_TRUE(server->validAccessTokens.contains(token));
}

TEST_F(OAuth, NoRedirectWithinFiveMinutesFailsAndStopsTheListener)
{
    if (!inside)
        return;
    // No browser answers, so the page is opened and the wait can end only by the clock.
    fetches = false;
    std::optional<MCPError> failure;
    auto signIn = [&]() -> QCoro::Task<void> {
        try {
            co_await oauth->authorize(kServer, server->endpoint());
        } catch (const MCPError& error) {
            failure = error;
        }
    };
    signIn();
    // The page must have been opened before the clock moves, or the wait might not have begun and
    // the seconds would not count towards it.
    ASSERT_TRUE(test::processEventsUntil([&] { return opened.size() == 1; }));
    // 299 and 1 make the 300 seconds of the limit: nothing may fail before the last one.
    clock.advance(299s);
    EXPECT_FALSE(failure);
    clock.advance(1s);
    ASSERT_TRUE(test::processEventsUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(failure->kind(), MCPError::Case::timeout);
    EXPECT_EQ(failure->text(), oauthTestText("mcp.error.method.authorization"));
    // A browser that comes back late finds nobody listening.
    QTcpSocket late;
    // The URL of the expired sign-in still names its port, and connecting there must now be
    // refused.
    late.connectToHost(QHostAddress::LocalHost, redirectPort());
    EXPECT_TRUE(test::processEventsUntil([&] { return late.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(OAuth, AnAppSchemeRedirectCompletesItsSignIn)
{
    if (!inside)
        return;
    const QString slack = QStringLiteral("slack");
    // The fixture cleared only the entries of kServer; this test uses a different name.
    Keychain::remove(MCPOAuth::tokenAccount(slack));
    Keychain::remove(MCPOAuth::clientAccount(slack));
    // For this server the client id comes from the settings, so no registration is needed and the
    // redirect goes to the application's own scheme.
    AppSettings::shared().defaults().set(QStringLiteral("mcpSlackClientID"), JSONValue("slack-client"));
    // The browser lands on the application's own scheme, which the shell hands on (twice here:
    // the second finds nobody waiting).
    oauth->openBrowser = [this](const QUrl& url) {
        opened.append(url);
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = HTTPSession::networkManager().get(request);
        // The reply is the connection's context object, so the handler is dropped together with
        // the reply.
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            const QUrl back = QUrl::fromEncoded(reply->rawHeader("Location"));
            // The first call completes the sign-in whose state matches. The second repeats the
            // same URL and must be logged and otherwise ignored.
            oauth->handleCallback(back);
            oauth->handleCallback(back);
            reply->deleteLater();
        });
    };
    const MCPOAuth::Tokens tokens = runTask(oauth->authorize(slack, server->endpoint()));
    EXPECT_EQ(tokens.clientID, QStringLiteral("slack-client"));
    ASSERT_EQ(opened.size(), 1);
    const QUrlQuery query(opened.front());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), QStringLiteral("vorlex://oauth/callback"));
    EXPECT_TRUE(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded).startsWith(QStringLiteral("channels:read,")));
    // A configured client id must be used as it is, even though this server offers registration.
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/register")).empty());
    EXPECT_TRUE(test::processEventsUntil([] { return test::logContents().contains("MCP geri dönüşü eşleşmedi (beklenmeyen state)."); }));

    // An error in the redirect fails the sign-in with the server's word for it.
    server->denial = QStringLiteral("access_denied");
    // The opener from above is still installed, so the denial comes back through handleCallback()
    // and not through a loopback listener.
    const MCPError denied = failureOf(oauth->authorize(slack, server->endpoint()));
    EXPECT_EQ(denied.text(), Localization::shared().format(QStringLiteral("mcp.error.authDenied"), {QStringLiteral("access_denied")}));
    // The settings are shared by the whole process; a client id left behind would reach tests that
    // run later.
    AppSettings::shared().defaults().remove(QStringLiteral("mcpSlackClientID"));
}
