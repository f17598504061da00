// The MCP records: server configurations, statuses, errors, tool names, the catalogue and the
// outcome of a tool call.
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "mcp/MCPCatalogEntry.h"
#include "mcp/MCPConnection.h"
#include "mcp/MCPError.h"
#include "mcp/MCPServerStatus.h"
#include "mcp/MCPTool.h"
#include "support/QtPrinters.h"

#include <QtCore/QUrl>

using namespace vorlex;

namespace {

// Checks the MCP value types without a server: how a configuration is summarised and stored as
// JSON, what statuses and errors say, how tool names are made, what the catalogue lists and how a
// tool's result becomes one outcome. Expected JSON is parsed with json(), and expected wording
// mostly comes from the shared Localization. The catalogue test also writes to the shared
// AppSettings, so it has to remove its value again.
JSONValue json(const char* text) { return JSONValue::parse(std::string_view(text)); }

} // namespace

TEST(MCPServerConfig, SummarisesRemoteAndLocalServers)
{
    MCPServerConfig remote;
    remote.url.emplace(QStringLiteral("https://mcp.example.com:8443/v1/mcp?x=1"));
    // Only the host is shown; port, path and query are left out. A URL without a host, such as the
    // urn below, is shown whole.
    EXPECT_EQ(remote.summary(), QStringLiteral("mcp.example.com"));
    remote.url = QStringLiteral("urn:mcp:local");
    EXPECT_EQ(remote.summary(), QStringLiteral("urn:mcp:local"));

    MCPServerConfig local;
    local.command = QStringLiteral("npx");
    local.arguments = {QStringLiteral("-y"), QStringLiteral("pkg")};
    EXPECT_EQ(local.summary(), QStringLiteral("npx -y pkg"));
    local.arguments.clear();
    EXPECT_EQ(local.summary(), QStringLiteral("npx"));
    // A url that does not parse leaves the server local.
    local.url = QStringLiteral("not a url");
    EXPECT_EQ(local.summary(), QStringLiteral("npx"));
    // The url field is set but gives no endpoint, which is why the summary above still shows the
    // command.
    EXPECT_EQ(remoteEndpoint(local), std::nullopt);
}

TEST(MCPServerConfig, EncodesByFieldNameAndDecodesStrictly)
{
    MCPServerConfig config;
    config.name = QStringLiteral("files");
    config.command = QStringLiteral("node");
    config.arguments = {QStringLiteral("server.js")};
    config.environmentKeys = {QStringLiteral("TOKEN")};
    // Put in as write, read but expected as read, write: the encoded order does not follow the
    // order of entry.
    config.allowedTools = {QStringLiteral("write"), QStringLiteral("read")};
    const JSONValue encoded = config.toJSON();
    // With no url set, the encoded object has no url member at all.
    EXPECT_EQ(encoded, json(R"({"name":"files","command":"node","arguments":["server.js"],"environmentKeys":["TOKEN"],
                               "enabled":true,"allowedTools":["read","write"],"didSeedTools":false})"));
    EXPECT_EQ(MCPServerConfig::fromJSON(encoded), config);

    config.url = QStringLiteral("https://example.com/mcp");
    EXPECT_EQ(MCPServerConfig::fromJSON(config.toJSON()), config);

    JSONValue::Object withoutAllowed = *encoded.objectValue();
    // A missing member makes the whole decode fail; it is not filled with a default.
    withoutAllowed.erase("allowedTools");
    EXPECT_EQ(MCPServerConfig::fromJSON(JSONValue(withoutAllowed)), std::nullopt);
    JSONValue::Object wrongType = *encoded.objectValue();
    // The text "yes" is not converted to a boolean, so one member of the wrong type rejects the
    // configuration.
    wrongType.insert_or_assign("enabled", JSONValue("yes"));
    EXPECT_EQ(MCPServerConfig::fromJSON(JSONValue(wrongType)), std::nullopt);
}

TEST(MCPServerStatus, ShowsOneLinePerCase)
{
    EXPECT_EQ(MCPServerStatus::running(3).text(), Localization::shared().format(QStringLiteral("mcp.status.running"), {3}));
    EXPECT_NE(MCPServerStatus::running(3).text(), MCPServerStatus::running(4).text());
    // The text hides the reason for a failure, but equality compares it. Two failures can
    // therefore look the same and still count as different statuses.
    EXPECT_EQ(MCPServerStatus::failed(QStringLiteral("a")).text(), MCPServerStatus::failed(QStringLiteral("b")).text());
    EXPECT_NE(MCPServerStatus::failed(QStringLiteral("a")), MCPServerStatus::failed(QStringLiteral("b")));
    EXPECT_EQ(MCPServerStatus::needsAuthorization().text(), Localization::shared().string(QStringLiteral("mcp.status.needsAuth")));
    EXPECT_EQ(MCPServerStatus::needsClientID().text(), Localization::shared().string(QStringLiteral("mcp.status.needsClientID")));
}

TEST(MCPError, DescribesEachCase)
{
    const Localization& texts = Localization::shared();
    // A server error carries its own finished text and is shown unchanged, unlike the localised
    // cases below.
    EXPECT_EQ(MCPError(MCPError::Case::serverError, QStringLiteral("boom (kod 1)")).message(), QStringLiteral("boom (kod 1)"));
    EXPECT_EQ(MCPError(MCPError::Case::notRunning).message(), texts.string(QStringLiteral("mcp.error.notRunning")));
    EXPECT_EQ(MCPError(MCPError::Case::timeout, QStringLiteral("tools/call")).message(),
              texts.format(QStringLiteral("mcp.error.timeout"), {QStringLiteral("tools/call")}));
    EXPECT_EQ(MCPError(MCPError::Case::needsAuthorization, QStringLiteral("notion")).message(),
              texts.format(QStringLiteral("mcp.error.needsAuth"), {QStringLiteral("notion")}));
    // The comparison above would also hold if the template had no place for the argument; this
    // makes sure the method name appears.
    EXPECT_TRUE(MCPError(MCPError::Case::timeout, QStringLiteral("tools/call")).message().contains(QStringLiteral("tools/call")));
}

TEST(MCPTool, QualifiesNamesByServerAndTool)
{
    // The server part is put in lower case, while the tool part keeps its case. Spaces and dots
    // become "_", and a hyphen stays.
    EXPECT_EQ(MCPTool::qualifiedNameFor(QStringLiteral("My Server"), QStringLiteral("search.docs")), QStringLiteral("my_server__search_docs"));
    EXPECT_EQ(MCPTool::qualifiedNameFor(QStringLiteral("GitHub"), QStringLiteral("Create-Issue")), QStringLiteral("github__Create-Issue"));
    // Five Cyrillic letters give five underscores, and the separator adds two more.
    EXPECT_EQ(MCPTool::qualifiedNameFor(QStringLiteral("\u041f\u0440\u0438\u0432\u0435"), QStringLiteral("t")), QStringLiteral("_______t"));
    // A letter with a combining mark is one character, and one "_".
    EXPECT_EQ(MCPTool::sanitizeNamePart(QStringLiteral("cafe\u0301/x")), QStringLiteral("caf__x"));

    // Past the providers' 64 characters: the start, then a hash of the whole name that keeps
    // two long names with the same start apart.
    const QString server = QStringLiteral("an-mcp-server-with-a-rather-long-name");
    // The server has 37 characters, the separator 2 and the tool 47, so the full name of 86 is
    // over the limit. The two tools differ only in their last word, which a plain cut at 64 would
    // lose.
    const QString first = MCPTool::qualifiedNameFor(server, QStringLiteral("search_every_document_in_the_workspace_by_title"));
    const QString second = MCPTool::qualifiedNameFor(server, QStringLiteral("search_every_document_in_the_workspace_by_owner"));
    EXPECT_EQ(first.size(), MCPTool::nameLimit);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.startsWith(server + QStringLiteral("__search_every")));
    EXPECT_EQ(first, MCPTool::qualifiedNameFor(server, QStringLiteral("search_every_document_in_the_workspace_by_title")));
    // The hash takes six characters and its underscore one, which leaves 57 for the start of the
    // name.
    EXPECT_EQ(first.right(7), QLatin1Char('_') + MCPTool::shortHash(server + QStringLiteral("__search_every_document_in_the_workspace_by_title")));
    const QString exactly = QString(30, QLatin1Char('s'));
    // 30 + 2 + 32 is exactly 64, so the name is kept whole and gets no hash.
    EXPECT_EQ(MCPTool::qualifiedNameFor(exactly, QString(32, QLatin1Char('t'))).size(), 64);
    EXPECT_EQ(MCPTool::qualifiedNameFor(exactly, QString(32, QLatin1Char('t'))), exactly + QStringLiteral("__") + QString(32, QLatin1Char('t')));
}

TEST(MCPCatalogEntry, ListsTwelveSecureRowsAndSlacksClient)
{
    QList<MCPCatalogEntry> rows = MCPCatalogEntry::catalog();
    // Later checks index into the list, so a wrong size has to stop the test here.
    ASSERT_EQ(rows.size(), 12);
    QStringList names;
    for (const MCPCatalogEntry& row : rows) {
        names.append(row.name);
        EXPECT_EQ(QUrl(row.url).scheme(), QStringLiteral("https")) << row.name.toStdString();
        EXPECT_EQ(row.detail, Localization::shared().string(QStringLiteral("mcp.catalog.") + row.name));
        // The check above would also pass if the lookup simply gave back its key; this one rules
        // that out.
        EXPECT_NE(row.detail, QStringLiteral("mcp.catalog.") + row.name);
        EXPECT_EQ(row.clientID, std::nullopt);
        EXPECT_EQ(row.scope.has_value(), row.name == QLatin1String("slack"));
    }
    EXPECT_EQ(names, QStringList({"notion", "linear", "github", "slack", "atlassian", "asana", "sentry", "stripe", "intercom",
                                  "canva", "cloudflare", "paypal"}));
    // The fixed indexes here and below rely on the order of names just checked.
    EXPECT_EQ(QUrl(rows[2].url).path(), QStringLiteral("/mcp/"));
    EXPECT_EQ(QUrl(rows[5].url).path(), QStringLiteral("/sse"));
    EXPECT_EQ(QUrl(rows[7].url).path(), QString());
    EXPECT_EQ(rows[4].displayName, QStringLiteral("Jira & Confluence"));
    EXPECT_EQ(rows[3].redirectURI, QStringLiteral("vorlex://oauth/callback"));

    // The stored value has spaces around it to show that they are trimmed. The catalogue must be
    // built again, because the rows already held were made before the setting existed.
    AppSettings::shared().defaults().set(QStringLiteral("mcpSlackClientID"), JSONValue(" 123.456 "));
    rows = MCPCatalogEntry::catalog();
    EXPECT_EQ(rows[3].clientID, QStringLiteral("123.456"));
    // The settings are shared by the whole process, and a value left behind would break the check
    // for rows without a client ID.
    AppSettings::shared().defaults().remove(QStringLiteral("mcpSlackClientID"));
}

TEST(MCPConnection, FlattensToolResults)
{
    // These give null when the outcome holds another kind, so each use is guarded by an
    // ASSERT_TRUE. The pointer refers into the outcome and must be fetched again after each
    // assignment.
    const auto text = [](const ToolOutcome& o) { return std::get_if<ToolOutcome::Text>(&o.value()); };
    const auto failure = [](const ToolOutcome& o) { return std::get_if<ToolOutcome::Failure>(&o.value()); };
    const auto image = [](const ToolOutcome& o) { return std::get_if<ToolOutcome::Image>(&o.value()); };

    ToolOutcome outcome = MCPConnection::flattenToolResult(json(R"({"content":[],"isError":true})"));
    ASSERT_TRUE(failure(outcome));
    EXPECT_EQ(failure(outcome)->text, QStringLiteral("The tool returned an error."));

    // A failure keeps only the text; the image beside it is dropped.
    outcome = MCPConnection::flattenToolResult(json(R"({"content":[{"type":"text","text":"bad"},
        {"type":"image","data":"AAA","mimeType":"image/png"}],"isError":true})"));
    ASSERT_TRUE(failure(outcome));
    EXPECT_EQ(failure(outcome)->text, QStringLiteral("bad"));

    // Here isError is text, not the boolean true, so the result is still a success. Parts with no
    // type, an unknown type, a malformed resource or a link without a uri add nothing, not even an
    // empty line.
    outcome = MCPConnection::flattenToolResult(json(R"({"content":[{"type":"text","text":" a"},{"type":"text","text":"b\n"},
        {"type":"resource","resource":{"uri":"file:///x","text":"inside"}},{"type":"resource","resource":{"uri":"file:///y"}},
        {"type":"resource","resource":"odd"},{"type":"audio","data":"x"},{"text":"untyped"},{},
        {"type":"resource_link","uri":"test://static/resource/1","name":"Resource 1"},{"type":"resource_link","name":"no uri"}],
        "isError":"yes"})"));
    ASSERT_TRUE(text(outcome));
    // Only the joined text's ends are trimmed; a link shows as the resource it names.
    EXPECT_EQ(text(outcome)->text, QStringLiteral("a\nb\n\ninside\n[resource: file:///y]\n[resource: test://static/resource/1]"));

    // The first image has no mimeType and is passed over, so the second is taken and the third
    // ignored.
    outcome = MCPConnection::flattenToolResult(json(R"({"content":[{"type":"image","data":"QUJD"},
        {"type":"image","data":"REVG","mimeType":"image/png"},{"type":"image","data":"R0hJ","mimeType":"image/gif"}]})"));
    ASSERT_TRUE(image(outcome));
    EXPECT_EQ(image(outcome)->base64, QStringLiteral("REVG"));
    EXPECT_EQ(image(outcome)->mediaType, QStringLiteral("image/png"));
    EXPECT_EQ(image(outcome)->note, QStringLiteral("The tool returned an image:"));

    // Missing content, content of the wrong type, a result that is not an object and text of only
    // spaces all get the same stock wording.
    for (const char* empty : {"{}", R"({"content":"x"})", "[]", R"({"content":[{"type":"text","text":"  "}]})"}) {
        outcome = MCPConnection::flattenToolResult(json(empty));
        ASSERT_TRUE(text(outcome)) << empty;
        EXPECT_EQ(text(outcome)->text, QStringLiteral("(The tool returned an empty response.)")) << empty;
    }
}
