// Opening the sign-in page on a private session bus, with and without the desktop portal; and a
// sign-in whose keyring is missing, which that bus has not either.
#include "foundation/Localization.h"
#include "mcp/MCPError.h"
#include "mcp/MCPOAuth.h"
#include "mcp/MCPOAuthBrowser.h"
#include "support/FakeAuthorizationServer.h"
#include "support/PortalTestService.h"
#include "support/PrivateBus.h"
#include "support/QtPrinters.h"

#include "MCPTestKit.h"

using namespace vorlex;
using test::runTask;

namespace {

[[maybe_unused]] testing::Environment* const g_bus = testing::AddGlobalTestEnvironment(new test::PrivateSessionBus);

const QUrl kPage(QStringLiteral("https://auth.example/authorize?state=s3cret&code_challenge=c"));

} // namespace

TEST(OAuthBrowser, ThePortalOpensThePageWhereTheBusHasIt)
{
    QList<QUrl> direct;
    const auto otherwise = [&](const QUrl& url) { direct.append(url); };
    // No portal on the bus: the caller's own opener.
    runTask(MCPOAuthBrowser::open(kPage, otherwise));
    EXPECT_EQ(direct, QList<QUrl>{kPage});

    test::PortalTestService portal(test::PrivateSessionBus::address());
    ASSERT_TRUE(portal.registered());
    runTask(MCPOAuthBrowser::open(kPage, otherwise));
    EXPECT_EQ(portal.openedURIs(), QStringList{kPage.toString(QUrl::FullyEncoded)});
    EXPECT_EQ(direct.size(), 1);

    // A portal that says no leaves the page to the opener, with a log line.
    portal.refusesOpenURI = true;
    runTask(MCPOAuthBrowser::open(kPage, otherwise));
    EXPECT_EQ(direct.size(), 2);
    EXPECT_TRUE(test::logContents().contains("Masaüstü portalı oturum açma sayfasını açamadı"));
}

TEST(OAuthKeyring, AWriteThatFailsIsAnErrorTheCallerSees)
{
    // This bus has no Secret Service.
    EXPECT_FALSE(MCPOAuth::setManualClientID(QStringLiteral("typed"), QStringLiteral("fake")));

    test::FakeAuthorizationServer server;
    MCPOAuth oauth;
    QList<QUrl> opened;
    oauth.openBrowser = [&](const QUrl& url) { opened.append(url); };
    const MCPError error = test::failureOf(oauth.authorize(QStringLiteral("fake"), server.endpoint()));
    EXPECT_EQ(error.text(), Localization::shared().string(QStringLiteral("mcp.error.keyringWrite")));
    // The registration could not be kept: the browser was never opened.
    EXPECT_EQ(server.requestsTo(QStringLiteral("/register")).size(), 1u);
    EXPECT_TRUE(opened.isEmpty());
}
