// The registry and its agent bridge: the stored list on the real filesystem, imports, and the
// connections to real servers (filesystem and the scripted peer) under the identity rule.
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "mcp/MCPConnection.h"
#include "mcp/MCPRegistry.h"
#include "mcp/MCPStdioTransport.h"
#include "platform/process/ProcessGroup.h"
#include "support/ManualClock.h"
#include "support/PrivateKeyring.h"
#include "support/QtPrinters.h"

#include "MCPTestKit.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <csignal>

using namespace vorlex;
using test::readFile;
using test::runTask;
using test::writeFile;

namespace {

// Registering at namespace scope puts the environment in place before the tests start. googletest
// takes ownership of the pointer, so nothing here may delete it, and the variable exists only to
// make the call happen.
[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);

MCPServerConfig remote(const QString& name, const QString& url)
{
    MCPServerConfig config;
    config.name = name;
    config.url = url;
    return config;
}

// The pointer aims into the outcome passed in and is null when the outcome holds another
// alternative. It lasts only as long as that outcome: a temporary from runTask() must be read
// within the same full expression, while a result used twice needs a name.
const ToolOutcome::Failure* failureOf(const ToolOutcome& outcome) { return std::get_if<ToolOutcome::Failure>(&outcome.value()); }
const ToolOutcome::Text* textOf(const ToolOutcome& outcome) { return std::get_if<ToolOutcome::Text>(&outcome.value()); }

// The stored list lives at the registry's default path, not in the temporary folder. The folder is
// only the root given to the filesystem server, so clearing it says nothing about the list.
class Registry : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test touches a keyring when
    // the private one did not come up.
    void SetUp() override { ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure; }

    // Every call builds another registry over the same path. Calling it twice in a test is how a
    // later launch is played out, because the second registry knows only what reached the file and
    // the keyring.
    std::unique_ptr<MCPRegistry> make() { return std::make_unique<MCPRegistry>(path, nullptr); }

    MCPServerConfig files(const QString& name = QStringLiteral("files"))
    {
        return test::localServer(name, test::nodeProgram(), {test::filesystemScript(), root()});
    }
    // Symlinks are resolved so that the root handed to the server and the file paths the tests
    // build from it are spelled the same way.
    QString root() const { return QDir(folder.path()).canonicalPath(); }

    QByteArray savedFile(MCPRegistry& registry)
    {
        // The save has to finish before the file is read, otherwise the bytes could lack the edits
        // made just before this call.
        runTask(registry.flush());
        return readFile(path);
    }

    test::ManualClock clock;
    // Worked out anew for each fixture, which googletest constructs after the global environment
    // has been set up.
    QString path = MCPRegistry::defaultFilePath();
    QTemporaryDir folder;
};

} // namespace

TEST_F(Registry, TheFileHoldsSortedKeysAndNoSecrets)
{
    auto registry = make();
    MCPServerConfig local = test::localServer(QStringLiteral("beta"), QStringLiteral("/bin/server"), {QStringLiteral("--x")});
    // Switched off, so adding the entry starts no process. The remote one below is off for the
    // same reason.
    local.enabled = false;
    MCPServerConfig web = remote(QStringLiteral("alpha"), QStringLiteral("https://mcp.example.com/mcp"));
    web.enabled = false;
    // Values travel beside the configuration, not in it. They go to the keyring, and only the
    // names API_KEY and B_KEY end up in the entry's envKeys.
    runTask(registry->addOrUpdate(local, {{QStringLiteral("API_KEY"), QStringLiteral("s3cret")}, {QStringLiteral("B_KEY"), QStringLiteral("v")}}, false));
    runTask(registry->addOrUpdate(web, {}, false));
    EXPECT_EQ(registry->servers().size(), 2);
    EXPECT_EQ(registry->servers().front().name, QStringLiteral("beta")) << "appended in the order added";
    // Added in reverse of alphabetical order, so the sorted list expected in the file cannot come
    // from insertion order. In memory the allow list is a QSet, which has no order of its own, so
    // sorting has to happen on writing.
    registry->setTool(QStringLiteral("zeta"), QStringLiteral("beta"), true);
    registry->setTool(QStringLiteral("alpha_tool"), QStringLiteral("beta"), true);

    const QByteArray text = savedFile(*registry);
    EXPECT_FALSE(text.contains("s3cret"));
    const JSONValue file = JSONValue::parse(text);
    const JSONValue* beta = file.member("mcpServers")->member("beta");
    ASSERT_TRUE(beta);
    EXPECT_EQ(*beta, JSONValue::parse(std::string_view(
                         R"({"allowedTools":["alpha_tool","zeta"],"args":["--x"],"command":"/bin/server","didSeedTools":false,)"
                         R"("enabled":false,"envKeys":["API_KEY","B_KEY"]})")));
    // A remote entry has no command, args or envKeys members: what does not apply is left out
    // instead of written empty.
    EXPECT_EQ(*file.member("mcpServers")->member("alpha"),
              JSONValue::parse(std::string_view(R"({"allowedTools":[],"didSeedTools":false,"enabled":false,"url":"https://mcp.example.com/mcp"})")));
    // Servers by name, each entry's members by key, one member a line.
    const auto at = [&](const char* key) { return text.indexOf(key); };
    EXPECT_LT(at("\"alpha\""), at("\"beta\""));
    // The search for member names starts at the beta entry, because alpha comes earlier in the
    // text and has members of the same names, such as allowedTools.
    const qsizetype entry = at("\"beta\"");
    QList<qsizetype> order;
    for (const char* key : {"\"allowedTools\"", "\"args\"", "\"command\"", "\"didSeedTools\"", "\"enabled\"", "\"envKeys\""})
        order.append(text.indexOf(key, entry));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // Four spaces a level: a server sits two levels deep, under mcpServers, hence eight.
    EXPECT_TRUE(text.contains("\n        \"beta\": {\n"));
    // The account name is built as mcp-env-, the server, a hyphen and the key. The name checks in
    // later tests exist because this joining could otherwise be ambiguous.
    EXPECT_EQ(Keychain::read(QStringLiteral("mcp-env-beta-API_KEY")), std::optional<QString>(QStringLiteral("s3cret")));
    EXPECT_TRUE(registry->hasStoredSecret(QStringLiteral("API_KEY"), local));

    // A later launch reads the list back in name order, statuses for enabled servers only.
    auto again = make();
    ASSERT_EQ(again->servers().size(), 2);
    // The first registry had beta in front, as added. The file keeps no trace of that order, so
    // after a reload alpha leads.
    EXPECT_EQ(again->servers()[0].name, QStringLiteral("alpha"));
    EXPECT_EQ(again->servers()[1].allowedTools, (QSet<QString>{QStringLiteral("zeta"), QStringLiteral("alpha_tool")}));
    EXPECT_TRUE(again->statuses().isEmpty());

    // Removing deletes the server's secrets; a remote one's sign-in too.
    ASSERT_TRUE(Keychain::write(QStringLiteral("mcp-token-alpha"), QStringLiteral("t")));
    again->remove(QStringLiteral("beta"));
    again->remove(QStringLiteral("alpha"));
    // remove() returns before the keyring entries are gone, so the test runs the event loop until
    // both have disappeared.
    EXPECT_TRUE(test::processEventsUntil([] {
        return !Keychain::read(QStringLiteral("mcp-env-beta-API_KEY")) && !Keychain::read(QStringLiteral("mcp-token-alpha"));
    }));
    EXPECT_EQ(again->statuses().value(QStringLiteral("beta")), MCPServerStatus::stopped());
    // An emptied list still writes the mcpServers member. Without it the next load would take the
    // file for a corrupt one.
    EXPECT_EQ(JSONValue::parse(savedFile(*again)), JSONValue::parse(std::string_view(R"({"mcpServers":{}})")));
}

// Sign-in tokens belong to the address they were issued for. Changing the URL under the same
// server name must drop them, or they would be sent to a different host, while the mcp-client
// entry survives the change.
TEST_F(Registry, ANewAddressDropsTheServersTokens)
{
    auto registry = make();
    MCPServerConfig web = remote(QStringLiteral("web"), QStringLiteral("https://one.example/mcp"));
    web.enabled = false;
    runTask(registry->addOrUpdate(web, {}, false));
    ASSERT_TRUE(Keychain::write(QStringLiteral("mcp-token-web"), QStringLiteral("t")));
    ASSERT_TRUE(Keychain::write(QStringLiteral("mcp-client-web"), QStringLiteral("c")));
    // The same address keeps them.
    runTask(registry->addOrUpdate(web, {}, false));
    EXPECT_TRUE(Keychain::read(QStringLiteral("mcp-token-web")));
    web.url = QStringLiteral("https://two.example/mcp");
    runTask(registry->addOrUpdate(web, {}, false));
    // No event loop wait is needed here, unlike after remove(): the token is already gone when the
    // update's task completes.
    EXPECT_FALSE(Keychain::read(QStringLiteral("mcp-token-web")));
    EXPECT_TRUE(Keychain::read(QStringLiteral("mcp-client-web")));
    registry->remove(QStringLiteral("web"));
}

// A missing or null member takes its default, but one member of the wrong type rejects the whole
// file. The registry then starts empty and a .corrupt copy appears beside the path.
TEST_F(Registry, LoadingIsStrictAboutTypesAndLenientAboutPresence)
{
    // The statuses column counts enabled entries. In the second row beta and Alpha are enabled by
    // default and alpha is off, which gives 2. Names sort by character code, so the capital puts
    // Alpha first, and the three count as different servers.
    const struct {
        const char* file;
        QStringList names;
        int statuses;
        bool corrupt;
    } cases[] = {
        {R"({"mcpServers":{}})", {}, 0, false},
        {R"({"mcpServers":{"beta":{},"alpha":{"enabled":false},"Alpha":{"url":null}}})", {"Alpha", "alpha", "beta"}, 2, false},
        {R"({"servers":{}})", {}, 0, true},
        {R"({"mcpServers":{"a":{"enabled":"yes"}}})", {}, 0, true},
        {R"({"mcpServers":{"a":{"args":[1]}}})", {}, 0, true},
        {R"(not json)", {}, 0, true},
    };
    for (const auto& row : cases) {
        // Both files go before each row, so a .corrupt copy left by an earlier row cannot satisfy
        // the check of a later one.
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".corrupt"));
        writeFile(path, row.file);
        // Loading is complete when the constructor returns: the list, the statuses and the
        // .corrupt copy are checked without running any task.
        auto registry = make();
        QStringList names;
        for (const MCPServerConfig& config : registry->servers())
            names.append(config.name);
        EXPECT_EQ(names, row.names) << row.file;
        EXPECT_EQ(registry->statuses().size(), row.statuses) << row.file;
        EXPECT_EQ(QFile::exists(path + QStringLiteral(".corrupt")), row.corrupt) << row.file;
    }
    auto loaded = make();
    EXPECT_TRUE(test::logContents().contains("MCP yapılandırması okunamadı: "));
    // An empty entry is an enabled local server with nothing to run.
    writeFile(path, R"({"mcpServers":{"e":{}}})");
    auto empty = make();
    ASSERT_EQ(empty->servers().size(), 1);
    EXPECT_TRUE(empty->servers().front().enabled);
    EXPECT_TRUE(empty->servers().front().command.isEmpty());
    // Loading starts nothing. An enabled server is listed as stopped until something connects it.
    EXPECT_EQ(empty->statuses().value(QStringLiteral("e")), MCPServerStatus::stopped());
}

// After a failed load the list in memory is empty, so the next save replaces the file without the
// keep entry. The .corrupt copy is then the one place where the user's text still exists.
TEST_F(Registry, ACorruptFileSurvivesTheNextSave)
{
    const QByteArray broken = R"({"mcpServers":{"keep":{"enabled":"true","command":"x"}}})";
    writeFile(path, broken);
    auto registry = make();
    EXPECT_TRUE(registry->servers().isEmpty());
    MCPServerConfig config = remote(QStringLiteral("new"), QStringLiteral("https://example.com/mcp"));
    config.enabled = false;
    runTask(registry->addOrUpdate(config, {}, false));
    EXPECT_TRUE(JSONValue::parse(savedFile(*registry)).member("mcpServers")->member("new"));
    // Compared byte for byte: the copy holds the text as it was, not a rewritten form of it.
    EXPECT_EQ(readFile(path + QStringLiteral(".corrupt")), broken);

    // Where the file cannot even be read, nothing is written over it.
    QFile::remove(path);
    // A directory at the path makes reading fail for every user, where permission bits would not
    // stop root. It is also a different case from a corrupt file: there is no content to copy
    // aside, so saving is refused instead.
    ASSERT_TRUE(QDir().mkpath(path));
    auto blocked = make();
    EXPECT_TRUE(blocked->savesRefused());
    // With saves refused, adding a server and flushing must still complete without an error.
    runTask(blocked->addOrUpdate(config, {}, false));
    runTask(blocked->flush());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

// Two shapes are accepted: a plain map of servers and the same map wrapped in mcpServers. Parsing
// is static and stores nothing; it returns pairs of a configuration and its secrets for the caller
// to add.
TEST_F(Registry, ImportReadsPastedConfigurations)
{
    const auto names = [](const QString& text) {
        QStringList found;
        for (const auto& [config, secrets] : MCPRegistry::parseImport(text))
            found.append(config.name);
        return found;
    };
    // An empty url or command counts as none, so neither a nor b is a server, c is not an object
    // and d names nothing to run or reach.
    for (const char* nothing : {"not json", "null", "[1,2]", R"({"a":{"url":""},"b":{"command":""},"c":1,"d":{}})"})
        EXPECT_TRUE(names(QString::fromLatin1(nothing)).isEmpty()) << nothing;
    // Results come in name order, not in the order of the pasted text.
    EXPECT_EQ(names(QStringLiteral(R"({"z":{"url":"https://z"},"m":{"command":"m"}})")), (QStringList{"m", "z"}));

    // A member that cannot become a whole server is named, not dropped in silence.
    QStringList skipped;
    // When an entry has both a url and a command, the url wins and the command is dropped. The odd
    // entry is refused whole for its bad-key, since a server lacking one of its variables would
    // not be what the user pasted.
    const auto imported = MCPRegistry::parseImport(QStringLiteral(
        R"({"mcpServers":{"both":{"url":"https://both.example/mcp","command":"ignored"},"c":1,"d":{},)"
        R"("odd":{"command":"npx","env":{"OK":"1","bad-key":"x"}},)"
        R"("local":{"command":"npx","args":["-y",3,"pkg"],"env":{"TOKEN":"abc","COUNT":5}}}})"), &skipped);
    EXPECT_EQ(skipped, (QStringList{"c", "d", "odd"}));
    // Must stop the test on failure, because the lines below index both elements.
    ASSERT_EQ(imported.size(), 2);
    EXPECT_EQ(imported[0].first.url, std::optional<QString>(QStringLiteral("https://both.example/mcp")));
    EXPECT_TRUE(imported[0].first.command.isEmpty());
    // The number 3 is not a string and is left out, while the arguments around it keep their
    // order.
    EXPECT_EQ(imported[1].first.arguments, (QStringList{"-y", "pkg"}));
    // COUNT has a number for its value. The key is kept with an empty value, so the name is not
    // lost and the value can still be filled in.
    EXPECT_EQ(imported[1].second, (MCPRegistry::Secrets{{"COUNT", ""}, {"TOKEN", "abc"}}));
    EXPECT_TRUE(test::logContents().contains("MCP ortam anahtarı geçersiz, atlandı (odd): bad-key"));

    // Keys that could read as another server's account are not stored either.
    auto registry = make();
    MCPServerConfig config = test::localServer(QStringLiteral("a"), QStringLiteral("x"), {});
    config.enabled = false;
    // Server a with key b-c would use the account mcp-env-a-b-c, the same as a server a-b with key
    // c. A direct add drops only such a key and keeps the server, where an import skips the entry.
    runTask(registry->addOrUpdate(config, {{QStringLiteral("b-c"), QStringLiteral("v")}, {QStringLiteral("_OK1"), QStringLiteral("w")}}, false));
    EXPECT_EQ(registry->servers().front().environmentKeys, QStringList{QStringLiteral("_OK1")});
    EXPECT_FALSE(Keychain::read(QStringLiteral("mcp-env-a-b-c")));
    // A leading digit is refused, while the leading underscore of _OK1 above is fine.
    EXPECT_FALSE(MCPRegistry::isPortableKey(QStringLiteral("1A")));
}

TEST_F(Registry, AnUpdateKeepsTheAllowListAndSeedFlag)
{
    auto registry = make();
    MCPServerConfig config = test::localServer(QStringLiteral("s"), QStringLiteral("x"), {});
    config.enabled = false;
    runTask(registry->addOrUpdate(config, {{QStringLiteral("K"), QStringLiteral("v")}}, false));
    registry->setTool(QStringLiteral("t"), QStringLiteral("s"), true);
    // The caller's copy deliberately disagrees with the registry on both fields. Tool permissions
    // change through setTool and allowTools, so an edit made from an outdated copy cannot grant or
    // withdraw any.
    config.allowedTools = {QStringLiteral("other")};
    config.didSeedTools = true;
    config.command = QStringLiteral("y");
    runTask(registry->addOrUpdate(config, {}, false));
    const MCPServerConfig& stored = registry->servers().front();
    EXPECT_EQ(stored.command, QStringLiteral("y"));
    EXPECT_EQ(stored.allowedTools, QSet<QString>{QStringLiteral("t")});
    EXPECT_FALSE(stored.didSeedTools);
    // Environment keys do follow the update: it passed no secrets, so K is no longer listed.
    EXPECT_TRUE(stored.environmentKeys.isEmpty());
}

// Follows one real server through its life: the first connect seeds the read-only tools and raises
// the prompt, calls are checked against the allow list and the schema, a second connect leaves the
// user's choices alone, and switching off withdraws everything.
TEST_F(Registry, AFirstInteractiveConnectSeedsTheReadOnlyToolsAndPrompts)
{
    test::requireServers();
    auto registry = make();
    std::vector<MCPConnectionPrompt> prompts;
    registry->onConnected = [&](const MCPConnectionPrompt& prompt) { prompts.push_back(prompt); };
    // The last argument marks the connect as interactive, which allows the prompt. The task ends
    // once the connection has settled, so the status can be read straight away.
    runTask(registry->addOrUpdate(files(), {}, true), std::chrono::seconds(30));
    ASSERT_EQ(registry->statuses().value(QStringLiteral("files")).kind, MCPServerStatus::Case::running)
        << registry->statuses().value(QStringLiteral("files")).message.toStdString();
    const QList<MCPTool> tools = registry->discoveredTools().value(QStringLiteral("files"));
    ASSERT_FALSE(tools.isEmpty());
    EXPECT_EQ(registry->statuses().value(QStringLiteral("files")), MCPServerStatus::running(tools.size()));

    // The server's own annotations decide what is read-only.
    QSet<QString> readOnly;
    QStringList mutating;
    // Both branches are cast to void because append and insert return different types, which the
    // conditional operator could not join.
    for (const MCPTool& tool : tools)
        tool.isMutating ? void(mutating.append(tool.name)) : void(readOnly.insert(tool.name));
    EXPECT_TRUE(readOnly.contains(QStringLiteral("read_text_file")));
    EXPECT_TRUE(mutating.contains(QStringLiteral("write_file")));
    EXPECT_EQ(registry->servers().front().allowedTools, readOnly);
    EXPECT_TRUE(registry->servers().front().didSeedTools);
    ASSERT_EQ(prompts.size(), 1u);
    // The prompt carries the full tool count, the number of read-only tools already allowed, and
    // the names of the mutating ones left for the user to decide on.
    EXPECT_EQ(prompts[0], (MCPConnectionPrompt{QStringLiteral("files"), QStringLiteral("files"), tools.size(),
                                               qsizetype(readOnly.size()), mutating}));

    // The agent sees the allowed tools, sorted, described with the server's name.
    const std::vector<ToolDefinition> definitions = registry->agentToolDefinitions();
    ASSERT_EQ(qsizetype(definitions.size()), readOnly.size());
    EXPECT_TRUE(std::is_sorted(definitions.begin(), definitions.end(), [](const auto& a, const auto& b) { return a.name < b.name; }));
    for (const ToolDefinition& definition : definitions) {
        EXPECT_TRUE(definition.name.startsWith(QStringLiteral("files__")));
        EXPECT_FALSE(definition.isServerTool);
        EXPECT_TRUE(definition.descriptionText().startsWith(QStringLiteral("[files] ")));
        EXPECT_TRUE(definition.inputSchema());
    }

    const QString file = root() + QStringLiteral("/notes.txt");
    const JSONValue write = JSONValue::object({{"path", JSONValue(file)}, {"content", "one"}});
    // write_file exists but was not seeded. The call comes back as a Failure outcome the agent can
    // read, with a text different from the one for an unknown name.
    const ToolOutcome off = runTask(registry->callTool(QStringLiteral("files__write_file"), write));
    ASSERT_TRUE(failureOf(off));
    EXPECT_EQ(failureOf(off)->text, QStringLiteral("This tool is turned off. If the user wants it, they can enable it under Settings > Connections."));
    EXPECT_EQ(failureOf(runTask(registry->callTool(QStringLiteral("files__nope"), write)))->text,
              QStringLiteral("There is no tool called files__nope."));

    // Allows every discovered tool, mutating ones included, so the number of definitions rises
    // from the read-only count to the full count.
    registry->allowTools(QStringLiteral("files"), true);
    EXPECT_EQ(qsizetype(registry->agentToolDefinitions().size()), tools.size());
    // This call creates notes.txt with the content that the read below expects.
    EXPECT_TRUE(textOf(runTask(registry->callTool(QStringLiteral("files__write_file"), write))));
    // Members the real schema does not list, and placeholders, never reach the server.
    const JSONValue read = JSONValue::object({{"path", JSONValue(file)}, {"bogus", 1}, {"head", "N/A"}});
    const ToolOutcome content = runTask(registry->callTool(QStringLiteral("files__read_text_file"), read));
    ASSERT_TRUE(textOf(content)) << failureOf(content)->text.toStdString();
    EXPECT_EQ(textOf(content)->text, QStringLiteral("one"));
    const QByteArray log = test::logContents();
    EXPECT_TRUE(log.contains("MCP argümanları budandı (files__read_text_file): "));
    EXPECT_TRUE(log.contains("bogus (şemada yok)"));
    EXPECT_TRUE(log.contains("head=\"N/A\" (yer tutucu)"));
    // The schema is logged once per tool, not once per pruned call. The same call is repeated
    // below and the count has to stay at 1.
    EXPECT_EQ(test::countOf(log, "MCP araç şeması (files__read_text_file): "), 1);
    runTask(registry->callTool(QStringLiteral("files__read_text_file"), read));
    EXPECT_EQ(test::countOf(test::logContents(), "MCP araç şeması (files__read_text_file): "), 1);
    EXPECT_TRUE(test::logContents().contains("MCP aracı döndü (files__read_text_file): one"));

    // A later connect seeds nothing and asks nothing.
    runTask(registry->connect(registry->servers().front(), true), std::chrono::seconds(30));
    EXPECT_EQ(prompts.size(), 1u);
    // Still the full list: seeding again would have cut it back to the read-only tools and undone
    // the user's choice.
    EXPECT_EQ(registry->servers().front().allowedTools.size(), tools.size());

    // Switched off: its tools are withdrawn and its connection closed.
    runTask(registry->setEnabled(QStringLiteral("files"), false));
    EXPECT_EQ(registry->statuses().value(QStringLiteral("files")), MCPServerStatus::stopped());
    EXPECT_TRUE(registry->agentToolDefinitions().empty());
    EXPECT_FALSE(registry->connection(QStringLiteral("files")));
    // The same tool now gets the unknown-tool answer instead of the turned-off one, because a
    // server without a connection offers no tools at all.
    EXPECT_EQ(failureOf(runTask(registry->callTool(QStringLiteral("files__write_file"), write)))->text,
              QStringLiteral("There is no tool called files__write_file."));
}

TEST_F(Registry, AKilledServerFailsAndConnectAllBringsItBack)
{
    test::requireServers();
    auto registry = make();
    runTask(registry->addOrUpdate(files(), {}, false), std::chrono::seconds(30));
    ASSERT_EQ(registry->statuses().value(QStringLiteral("files")).kind, MCPServerStatus::Case::running);
    // A connect that is not interactive seeds as well: nobody has chosen a tool, yet there are
    // definitions. Only the prompt depends on the flag.
    EXPECT_FALSE(registry->agentToolDefinitions().empty());
    // The cast holds because a server with a command runs over the stdio transport. The id has to
    // be read before the kill, since the connection is dropped once the death is noticed.
    const pid_t group = static_cast<MCPStdioTransport&>(registry->connection(QStringLiteral("files"))->transport()).processGroup();
    ::kill(group, SIGKILL);
    // The exit is noticed through the event loop, so the failed status appears only while events
    // are processed.
    ASSERT_TRUE(test::processEventsUntil([&] { return registry->statuses().value(QStringLiteral("files")).kind == MCPServerStatus::Case::failed; }));
    EXPECT_EQ(registry->statuses().value(QStringLiteral("files")).message, Localization::shared().string(QStringLiteral("mcp.error.notRunning")));
    EXPECT_FALSE(registry->discoveredTools().contains(QStringLiteral("files")));
    EXPECT_TRUE(registry->agentToolDefinitions().empty());
    EXPECT_EQ(failureOf(runTask(registry->callTool(QStringLiteral("files__read_text_file"), JSONValue(JSONValue::Object()))))->text,
              QStringLiteral("There is no tool called files__read_text_file."));
    EXPECT_TRUE(test::logContents().contains("MCP sunucusu beklenmedik şekilde kapandı: files — bağlantı düşürüldü."));
    // A first connection at launch prompts nobody, later or now.
    runTask(registry->connectAll(), std::chrono::seconds(30));
    // A failed server is still enabled in the list, which is enough for connectAll to start it
    // again.
    EXPECT_EQ(registry->statuses().value(QStringLiteral("files")).kind, MCPServerStatus::Case::running);
}

TEST_F(Registry, ANewerConnectWinsOverAnOlderOne)
{
    auto registry = make();
    MCPServerConfig peer = test::scriptedPeer();
    // Stored as disabled so that adding it opens no connection. The enabled copy then goes
    // straight to connect(), which leaves the two calls below as the only ones competing.
    peer.enabled = false;
    runTask(registry->addOrUpdate(peer, {}, false));
    peer.enabled = true;
    bool firstDone = false;
    // The lambda captures nothing because the lambda object dies at the end of this statement,
    // while the coroutine may still be suspended. Parameters live in the coroutine frame: the
    // configuration is copied there, and the two references name objects that outlive it.
    [](MCPRegistry& r, MCPServerConfig c, bool& done) -> QCoro::Task<void> {
        co_await r.connect(c, false);
        done = true;
    }(*registry, peer, firstDone);
    // The task runs at once up to its first suspension, so the first connection is already
    // registered here although its handshake is not finished.
    MCPConnection* first = registry->connection(QStringLiteral("scripted"));
    ASSERT_TRUE(first);
    runTask(registry->connect(peer, false));
    // The overtaken call must still finish, or whoever awaits it would hang.
    ASSERT_TRUE(test::processEventsUntil([&] { return firstDone; }));
    MCPConnection* second = registry->connection(QStringLiteral("scripted"));
    // The older connection may be gone by now, so its pointer is only compared and never followed.
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->transport().isOpen());
    EXPECT_EQ(registry->statuses().value(QStringLiteral("scripted")), MCPServerStatus::running(1));
    EXPECT_EQ(registry->discoveredTools().value(QStringLiteral("scripted")).size(), 1);

    // connectAll closes what is no longer wanted: here a server that went from the list.
    registry->remove(QStringLiteral("scripted"));
    // Closing on removal happens within the call, so no events have to be processed before this
    // check.
    EXPECT_FALSE(registry->connection(QStringLiteral("scripted")));
    EXPECT_EQ(registry->statuses().value(QStringLiteral("scripted")), MCPServerStatus::stopped());
}

TEST(RegistryBridge, PruningAndPlaceholders)
{
    const JSONValue schema = JSONValue::parse(std::string_view(
        R"({"required":["id"],"properties":{"id":{},"mode":{"enum":["a","b"]},"note":{"type":"string"},"n":{}}})"));
    // Traced: id keeps its N/A because it is required, mode goes because c is not in the enum,
    // note goes as a placeholder, n keeps its null, and extra goes because the schema does not
    // list it.
    const auto [kept, notes] = MCPRegistry::pruneArguments(
        JSONValue::parse(std::string_view(R"({"id":"N/A","mode":"c","note":"none","n":null,"extra":1})")), schema);
    EXPECT_EQ(kept, JSONValue::parse(std::string_view(R"({"id":"N/A","n":null})")));
    // Compared as sets, so the order of the notes is not part of the contract.
    EXPECT_EQ(QSet<QString>(notes.begin(), notes.end()),
              (QSet<QString>{"mode=\"c\" (enum dışı)", "note=\"none\" (yer tutucu)", "extra (şemada yok)"}));
    // Pruning only removes: the missing required id is neither added nor reported here, and an
    // allowed enum value stays.
    EXPECT_EQ(MCPRegistry::pruneArguments(JSONValue::parse(std::string_view(R"({"mode":"a"})")), schema).first,
              JSONValue::parse(std::string_view(R"({"mode":"a"})")));
    // A schema without properties keeps only what it requires; non-objects go through.
    EXPECT_EQ(MCPRegistry::pruneArguments(JSONValue::parse(std::string_view(R"({"a":1})")), JSONValue(JSONValue::Object())).first,
              JSONValue(JSONValue::Object()));
    const JSONValue list = JSONValue::parse(std::string_view("[1]"));
    EXPECT_EQ(MCPRegistry::pruneArguments(list, schema).first, list);

    // The whole value has to match, regardless of case, and a closing full stop does not matter.
    // So No is a placeholder while Norway is not.
    for (const char* yes : {"N/A", "Not applicable", "don't use", "No", "", "-", "…", "??", "NONE", "Nil."})
        EXPECT_TRUE(MCPRegistry::isPlaceholderValue(QString::fromUtf8(yes))) << yes;
    // Numbers written as text are real values and have to pass, zero included.
    for (const char* no : {"Norway", "0", "1.5", "yes", "n/a2 b"})
        EXPECT_FALSE(MCPRegistry::isPlaceholderValue(QString::fromUtf8(no))) << no;

    // A summary stays on one log line: the line break becomes a visible sign with spaces around
    // it, and the tab becomes a space.
    EXPECT_EQ(MCPRegistry::outcomeSummary(ToolOutcome::text(QStringLiteral("a\nb\tc"))), QStringLiteral("a \u23CE b c"));
    // The limit is 400 characters before the ellipsis: 401 are cut to 400 and the mark is added.
    EXPECT_EQ(MCPRegistry::outcomeSummary(ToolOutcome::text(QString(401, QLatin1Char('x')))), QString(400, QLatin1Char('x')) + QStringLiteral("…"));
    // An image is summed up by its type and label, which keeps the encoded data out of the log.
    EXPECT_EQ(MCPRegistry::outcomeSummary(ToolOutcome::image(QStringLiteral("AAAA"), QStringLiteral("image/png"), QStringLiteral("n"))),
              QStringLiteral("image/png — n"));
    EXPECT_EQ(MCPRegistry::outcomeSummary(ToolOutcome::failure(QStringLiteral("bad"))), QStringLiteral("HATA: bad"));
}

TEST_F(Registry, ServersDifferingInCaseOrBlanksGetPrefixesOfTheirOwn)
{
    auto registry = make();
    // The order matters: Peer is added first and claims the prefix peer, so the later peer is the
    // one that has to move aside. The blank in the third name becomes an underscore, which gives
    // pe_er and no clash.
    for (const char* name : {"Peer", "peer", "pe er"}) {
        MCPServerConfig config = test::scriptedPeer();
        config.name = QString::fromLatin1(name);
        runTask(registry->addOrUpdate(config, {}, false));
        ASSERT_EQ(registry->statuses().value(config.name), MCPServerStatus::running(1)) << name;
        // Switched on by hand, so the definitions below include emit whatever the seeding chose.
        registry->setTool(QStringLiteral("emit"), config.name, true);
    }
    // The first keeps the plain prefix; the later ones add a short hash of their own name.
    const QString second = QStringLiteral("peer_") + MCPTool::shortHash(QStringLiteral("peer")) + QStringLiteral("__emit");
    EXPECT_EQ(registry->toolPrefix(QStringLiteral("pe er")), QStringLiteral("pe_er"));
    const std::vector<ToolDefinition> definitions = registry->agentToolDefinitions();
    QStringList names;
    for (const ToolDefinition& definition : definitions)
        names.append(definition.name);
    // Sorted by character code: the underscore comes before the letter e, which puts pe_er first.
    // The hashed prefix comes ahead of peer__ only because the hash begins with a character lower
    // than the underscore, as a digit is.
    EXPECT_EQ(names, (QStringList{QStringLiteral("pe_er__emit"), second, QStringLiteral("peer__emit")}));
    // Without a description the tool's own name stands in.
    EXPECT_EQ(definitions[2].descriptionText(), QStringLiteral("[Peer] emit"));
    // The way back from a tool name has to reach the right server, or a call would go to the one
    // with the similar name.
    EXPECT_EQ(registry->toolNamed(QStringLiteral("peer__emit"))->first.name, QStringLiteral("Peer"));
    EXPECT_EQ(registry->toolNamed(second)->first.name, QStringLiteral("peer"));
    EXPECT_TRUE(test::logContents().contains("MCP sunucusunun adı başka bir sunucununkiyle aynı öneki veriyor (peer) — araçları peer_"));
    // A server that is not connected keeps its list: none is known to replace it with.
    const QSet<QString> allowed = registry->servers()[1].allowedTools;
    registry->disconnect(QStringLiteral("peer"));
    // With no discovered tools, allowing everything would mean storing an empty list and losing
    // the user's choices, so the call leaves the list as it is.
    registry->allowTools(QStringLiteral("peer"), true);
    EXPECT_EQ(registry->servers()[1].allowedTools, allowed);
}

TEST_F(Registry, NamesThatWouldReadAsAnotherServersAreRefused)
{
    auto registry = make();
    MCPServerConfig config = test::scriptedPeer();
    // Prefix and tool are joined by a double underscore. With a tool x, alpha__beta gives
    // alpha__beta__x, which also reads as tool beta__x of server alpha. The blank in the second
    // name turns into an underscore and leads to the same string.
    for (const char* name : {"alpha__beta", "alpha _beta", "__", "alpha_", "alpha!", ""}) {
        config.name = QString::fromUtf8(name);
        const MCPError error = test::failureOf(registry->addOrUpdate(config, {{QStringLiteral("K"), QStringLiteral("v")}}, false));
        EXPECT_EQ(error.message(), Localization::shared().format(QStringLiteral("mcp.error.serverName"), {config.name})) << name;
        // The name is checked before any secret is written, so a refused server leaves no orphan
        // in the keyring.
        EXPECT_FALSE(Keychain::read(QStringLiteral("mcp-env-") + config.name + QStringLiteral("-K"))) << name;
    }
    EXPECT_TRUE(registry->servers().isEmpty());
    // One written into the file by hand stays there, and is never started.
    writeFile(path, R"({"mcpServers":{"alpha__beta":{"command":"x"}}})");
    auto loaded = make();
    runTask(loaded->connectAll());
    // The same rule holds at connect time, since a hand-edited file never passes through
    // addOrUpdate. The entry shows as failed instead of vanishing from the user's list.
    EXPECT_EQ(loaded->statuses().value(QStringLiteral("alpha__beta")).kind, MCPServerStatus::Case::failed);
    EXPECT_FALSE(loaded->connection(QStringLiteral("alpha__beta")));
    EXPECT_EQ(loaded->servers().size(), 1);
}

TEST_F(Registry, FiveLocalServersStartedByBareCommandNameAllFindIt)
{
    test::requireServers();
    auto registry = make();
    for (int i = 1; i <= 5; ++i) {
        // The command is a bare name, not a path, so every start depends on finding it through
        // PATH.
        MCPServerConfig config = test::localServer(QStringLiteral("everything%1").arg(i), QStringLiteral("node"),
                                                   {test::everythingScript(), QStringLiteral("stdio")});
        config.enabled = false;
        runTask(registry->addOrUpdate(config, {}, false));
        // Connects through the enable switch instead of the add, one server after another.
        runTask(registry->setEnabled(config.name, true), std::chrono::seconds(60));
    }
    // Checked only after the fifth start, so a server that came up and was upset by a later one
    // would show here.
    for (int i = 1; i <= 5; ++i) {
        const MCPServerStatus status = registry->statuses().value(QStringLiteral("everything%1").arg(i));
        EXPECT_EQ(status.kind, MCPServerStatus::Case::running) << i << ": " << status.message.toStdString();
    }
    EXPECT_FALSE(test::logContents().contains("No such file or directory"));
    // A reconnect asks the same cached PATH once more.
    const pid_t group = static_cast<MCPStdioTransport&>(registry->connection(QStringLiteral("everything3"))->transport()).processGroup();
    ::kill(group, SIGKILL);
    // The death has to be noticed first, so that connectAll finds a failed server to bring back
    // and not one still marked as running.
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return registry->statuses().value(QStringLiteral("everything3")).kind == MCPServerStatus::Case::failed; }));
    runTask(registry->connectAll(), std::chrono::seconds(60));
    EXPECT_EQ(registry->statuses().value(QStringLiteral("everything3")).kind, MCPServerStatus::Case::running);
}

// Values found in env and headers move to the keyring, their names move to envKeys and headerKeys,
// and the file is rewritten without them.
TEST_F(Registry, SecretsWrittenIntoTheFileByHandMoveIntoTheKeyring)
{
    // The peer's path is pasted into the JSON as it is, without escaping, so it must contain no
    // quotes or backslashes.
    writeFile(path, QByteArray(R"({"mcpServers":{"local":{"command":")") + MCP_SCRIPTED_PEER
                        + R"(","env":{"TOKEN":"hand-written","bad-key":"kept"},"envKeys":["OLD"]},)"
                          R"("web":{"url":"https://mcp.example.com/mcp","headers":{"X-Api-Key":"key-1"},"enabled":false}}})");
    // OLD is listed in envKeys already, so its value has to be in the keyring beforehand. It shows
    // that moving TOKEN adds to the existing keys instead of replacing them.
    ASSERT_TRUE(Keychain::write(QStringLiteral("mcp-env-local-OLD"), QStringLiteral("old")));
    auto registry = make();
    // The move runs after the constructor has returned. Reading the file before it settles could
    // still show the values.
    ASSERT_TRUE(test::processEventsUntil([&] { return registry->fileSecretsSettled(); }));
    const QByteArray text = savedFile(*registry);
    EXPECT_FALSE(text.contains("hand-written"));
    EXPECT_FALSE(text.contains("key-1"));
    const JSONValue file = JSONValue::parse(text);
    EXPECT_EQ(*file.member("mcpServers")->member("local")->member("envKeys"), JSONValue::parse(std::string_view(R"(["OLD","TOKEN"])")));
    // A name that cannot be a keyring account of its own stays where the user wrote it.
    EXPECT_EQ(*file.member("mcpServers")->member("local")->member("env"), JSONValue::parse(std::string_view(R"({"bad-key":"kept"})")));
    EXPECT_EQ(*file.member("mcpServers")->member("web")->member("headerKeys"), JSONValue::parse(std::string_view(R"(["X-Api-Key"])")));
    // Once its last value has moved, the member disappears, whereas env above stays because
    // bad-key is still in it.
    EXPECT_FALSE(file.member("mcpServers")->member("web")->member("headers"));
    EXPECT_EQ(Keychain::read(QStringLiteral("mcp-env-local-TOKEN")), std::optional<QString>(QStringLiteral("hand-written")));
    // Header accounts put a colon between server and name, where environment accounts use a
    // hyphen. Header names such as X-Api-Key contain hyphens themselves, so a hyphen could not
    // mark the boundary.
    EXPECT_EQ(Keychain::read(QStringLiteral("mcp-header-web:X-Api-Key")), std::optional<QString>(QStringLiteral("key-1")));
    EXPECT_TRUE(registry->notice().isEmpty());

    // The server gets every value, from the keyring and the file.
    runTask(registry->connectAll());
    ASSERT_EQ(registry->statuses().value(QStringLiteral("local")).kind, MCPServerStatus::Case::running);
    // The scripted peer answers env with its own environment, so this checks what the process
    // really received and not what the registry meant to pass.
    const JSONValue environment =
        runTask(registry->connection(QStringLiteral("local"))->transport().request(QStringLiteral("env"), JSONValue(JSONValue::Object()), std::chrono::seconds(25)));
    EXPECT_EQ(environment.member("TOKEN")->toQString(), QStringLiteral("hand-written"));
    EXPECT_EQ(environment.member("OLD")->toQString(), QStringLiteral("old"));
    EXPECT_EQ(environment.member("bad-key")->toQString(), QStringLiteral("kept"));

    // An edit elsewhere keeps the headers; removing the server forgets them.
    MCPServerConfig web = remote(QStringLiteral("web"), QStringLiteral("https://mcp.example.com/v2"));
    web.enabled = false;
    runTask(registry->addOrUpdate(web, {}, false));
    // The update passed no header names and changed the address, yet the stored ones stay, unlike
    // environment keys, which follow the update. Index 1 is web, because loading sorts by name.
    EXPECT_EQ(registry->servers()[1].headerKeys, QStringList{QStringLiteral("X-Api-Key")});
    registry->remove(QStringLiteral("web"));
    EXPECT_TRUE(test::processEventsUntil([] { return !Keychain::read(QStringLiteral("mcp-header-web:X-Api-Key")); }));
}

TEST_F(Registry, AFileProblemIsToldOnTheConnectionsPage)
{
    // The notice names the path, the member and the type problem, so the user can find the spot.
    // The sound entry b does not soften it: the file is rejected as a whole.
    const QString corrupt = Localization::shared().format(QStringLiteral("mcp.notice.corrupt"), {path, QStringLiteral("a.enabled: not a boolean")});
    writeFile(path, R"({"mcpServers":{"a":{"enabled":"yes"},"b":{}}})");
    EXPECT_EQ(make()->notice(), corrupt);
    writeFile(path, R"({"mcpServers":{}})");
    // The notice belongs to one load: a new registry over a sound file starts without one.
    EXPECT_TRUE(make()->notice().isEmpty());
    // mkpath cannot create a directory where a file of that name exists, so the file has to go
    // first.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
    const QString unreadable = make()->notice();
    // The reason given at the end comes from the system and can vary. Formatting with @ in its
    // place and cutting at the first @ leaves the fixed text before it, and only that is compared.
    EXPECT_TRUE(unreadable.startsWith(Localization::shared().format(QStringLiteral("mcp.notice.unreadable"), {path, QStringLiteral("@")}).section(QLatin1Char('@'), 0, 0)))
        << unreadable.toStdString();
}
