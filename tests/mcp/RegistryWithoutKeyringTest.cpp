// The registry on a desktop whose session bus has no Secret Service: a secret is never dropped
// without a word nor saved half-way.
#include "foundation/Localization.h"
#include "mcp/MCPConnection.h"
#include "mcp/MCPRegistry.h"
#include "support/ManualClock.h"
#include "support/PrivateBus.h"
#include "support/QtPrinters.h"

#include "MCPTestKit.h"

using namespace vorlex;
using test::runTask;

namespace {

// The bus must be in place before anything in the process connects to a session bus.
[[maybe_unused]] testing::Environment* const emptyBus = testing::AddGlobalTestEnvironment(new test::PrivateSessionBus);

class RegistryWithoutKeyring : public testing::Test {
protected:
    test::ManualClock clock;
    QString path = MCPRegistry::defaultFilePath();
};

} // namespace

TEST_F(RegistryWithoutKeyring, AnAddWithASecretFailsAndSavesNothing)
{
    const QByteArray before = R"({"mcpServers":{"kept":{"command":"x","enabled":false}}})";
    test::writeFile(path, before);
    MCPRegistry registry(path, nullptr);
    MCPServerConfig config = test::scriptedPeer();
    const MCPError error = test::failureOf(registry.addOrUpdate(config, {{QStringLiteral("API_KEY"), QStringLiteral("s3cret")}}, false));
    EXPECT_EQ(error.message(), Localization::shared().string(QStringLiteral("mcp.error.keyringWrite")));
    ASSERT_EQ(registry.servers().size(), 1);
    EXPECT_FALSE(registry.connection(QStringLiteral("scripted")));
    runTask(registry.flush());
    EXPECT_EQ(test::readFile(path), before);
    EXPECT_TRUE(test::logContents().contains("MCP sunucusunun gizli değerleri anahtarlığa yazılamadı (scripted) — sunucu kaydedilmedi."));
    // Without secrets the add needs no keyring.
    config.enabled = false;
    runTask(registry.addOrUpdate(config, {}, false));
    EXPECT_EQ(registry.servers().size(), 2);
}

TEST_F(RegistryWithoutKeyring, SecretsWrittenIntoTheFileStayThereAndTheUserIsTold)
{
    const QByteArray text = QByteArray(R"({"mcpServers":{"local":{"command":")") + MCP_SCRIPTED_PEER
                            + R"(","env":{"TOKEN":"hand-written"}},"web":{"url":"https://mcp.example.com/mcp","headers":{"X-Api-Key":"key-1"},"enabled":false}}})";
    test::writeFile(path, text);
    MCPRegistry registry(path, nullptr);
    ASSERT_TRUE(test::processEventsUntil([&] { return registry.fileSecretsSettled(); }));
    EXPECT_EQ(registry.notice(), Localization::shared().format(QStringLiteral("mcp.notice.secretsInFile"), {path}));
    EXPECT_EQ(test::countOf(test::logContents(), "MCP yapılandırmasındaki gizli değerler anahtarlığa taşınamadı"), 1);

    // The next save keeps them where the user wrote them, and the server still gets them.
    runTask(registry.setEnabled(QStringLiteral("web"), false));
    runTask(registry.flush());
    const JSONValue file = JSONValue::parse(test::readFile(path));
    EXPECT_EQ(*file.member("mcpServers")->member("local")->member("env"), JSONValue::parse(std::string_view(R"({"TOKEN":"hand-written"})")));
    EXPECT_EQ(*file.member("mcpServers")->member("web")->member("headers"), JSONValue::parse(std::string_view(R"({"X-Api-Key":"key-1"})")));
    runTask(registry.connectAll());
    ASSERT_EQ(registry.statuses().value(QStringLiteral("local")).kind, MCPServerStatus::Case::running);
    const JSONValue environment =
        runTask(registry.connection(QStringLiteral("local"))->transport().request(QStringLiteral("env"), JSONValue(JSONValue::Object()), std::chrono::seconds(25)));
    EXPECT_EQ(environment.member("TOKEN")->toQString(), QStringLiteral("hand-written"));
}
