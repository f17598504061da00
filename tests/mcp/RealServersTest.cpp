// The session against real MCP servers: everything over stdio and Streamable HTTP, filesystem
// over stdio on a folder of the test's own.
#include "foundation/Keychain.h"
#include "mcp/MCPConnection.h"
#include "mcp/MCPError.h"
#include "mcp/MCPStdioTransport.h"
#include "platform/process/ProcessGroup.h"
#include "support/ManualClock.h"
#include "support/PrivateKeyring.h"
#include "support/QtPrinters.h"
#include "support/ScopedEnvironment.h"

#include "MCPTestKit.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <csignal>

using namespace vorlex;
using test::runTask;

namespace {

[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);

JSONValue json(const char* text) { return JSONValue::parse(std::string_view(text)); }

const ToolOutcome::Text* textOf(const ToolOutcome& outcome) { return std::get_if<ToolOutcome::Text>(&outcome.value()); }

class RealServers : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure;
        test::requireServers();
    }

    // Each tool's flag against the server's own hints: every tool of these servers says
    // whether it only reads. Those that run only as tasks (everything's research query) are
    // not offered.
    static void expectFlagsFromTheListing(MCPConnection& connection, int taskOnly = 0)
    {
        const JSONValue listing = runTask(connection.transport().request(QStringLiteral("tools/list"), JSONValue(JSONValue::Object()), std::chrono::seconds(25)));
        const JSONValue::Array* tools = listing.member("tools")->arrayValue();
        ASSERT_EQ(qsizetype(tools->size()), connection.tools().size() + taskOnly);
        for (const JSONValue& tool : *tools) {
            const QString name = tool.member("name")->toQString();
            const auto ours = std::find_if(connection.tools().begin(), connection.tools().end(),
                                           [&](const MCPTool& t) { return t.name == name; });
            const JSONValue* execution = tool.member("execution");
            if (execution && execution->member("taskSupport") && *execution->member("taskSupport") == JSONValue("required")) {
                EXPECT_EQ(ours, connection.tools().end()) << name.toStdString();
                continue;
            }
            ASSERT_NE(ours, connection.tools().end()) << name.toStdString();
            const JSONValue* readOnly = tool.member("annotations") ? tool.member("annotations")->member("readOnlyHint") : nullptr;
            if (readOnly && readOnly->isBool()) {
                EXPECT_EQ(ours->isMutating, !*readOnly->boolValue()) << name.toStdString();
            }
        }
    }

    static void expectTheEverythingTools(MCPConnection& connection)
    {
        EXPECT_TRUE(connection.serverInfo().value_or(QString()).startsWith(QStringLiteral("mcp-servers/everything ")))
            << connection.serverInfo().value_or(QString()).toStdString();
        expectFlagsFromTheListing(connection, 1);

        const ToolOutcome echo = runTask(connection.callTool(QStringLiteral("echo"), json(R"({"message":"grüße 🌍"})")));
        ASSERT_TRUE(textOf(echo));
        EXPECT_EQ(textOf(echo)->text, QStringLiteral("Echo: grüße 🌍"));

        const ToolOutcome image = runTask(connection.callTool(QStringLiteral("get-tiny-image"), JSONValue(JSONValue::Object())));
        const auto* picture = std::get_if<ToolOutcome::Image>(&image.value());
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->mediaType, QStringLiteral("image/png"));
        EXPECT_TRUE(QByteArray::fromBase64(picture->base64.toLatin1()).startsWith("\x89PNG"));
        EXPECT_FALSE(picture->note.isEmpty());

        const ToolOutcome resource = runTask(connection.callTool(QStringLiteral("get-resource-reference"), JSONValue(JSONValue::Object())));
        ASSERT_TRUE(textOf(resource));
        EXPECT_TRUE(textOf(resource)->text.contains(QStringLiteral("Resource 1"))) << textOf(resource)->text.toStdString();

        // Links name their resources: each one shows.
        const ToolOutcome links = runTask(connection.callTool(QStringLiteral("get-resource-links"), json(R"({"count":2})")));
        ASSERT_TRUE(textOf(links));
        EXPECT_TRUE(textOf(links)->text.startsWith(QStringLiteral("Here are 2 resource links"))) << textOf(links)->text.toStdString();
        EXPECT_EQ(textOf(links)->text.count(QStringLiteral("\n[resource: ")), 2) << textOf(links)->text.toStdString();

        const ToolOutcome bad = runTask(connection.callTool(QStringLiteral("get-sum"), json(R"({"a":"one"})")));
        const auto* failure = std::get_if<ToolOutcome::Failure>(&bad.value());
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->text.contains(QStringLiteral("Invalid"))) << failure->text.toStdString();
    }

    test::ManualClock clock;
};

} // namespace

TEST_F(RealServers, EverythingOverStdio)
{
    MCPConnection connection(test::everythingStdio(), false);
    runTask(connection.start());
    expectTheEverythingTools(connection);
}

TEST_F(RealServers, EverythingOverStreamableHTTP)
{
    test::EverythingHTTP server;
    ASSERT_TRUE(server.isReady()) << server.errors().toStdString();
    MCPServerConfig config;
    config.name = QStringLiteral("everything");
    config.url = server.url();
    MCPConnection connection(config, false);
    runTask(connection.start());
    expectTheEverythingTools(connection);
}

TEST_F(RealServers, TheServerSeesItsKeychainEnvironment)
{
    // Of the application's own environment only the session's basics reach a server.
    test::ScopedEnvironment leaking{{"OPENAI_API_KEY", "sk-from-the-shell"}, {"TERM", "xterm-256color"}};
    ASSERT_TRUE(Keychain::write(QStringLiteral("mcp-env-everything-VORLEX_TEST_SECRET"), QStringLiteral("s3cret value")));
    MCPServerConfig config = test::everythingStdio();
    config.environmentKeys = {QStringLiteral("VORLEX_TEST_SECRET"), QStringLiteral("VORLEX_TEST_UNSET")};
    MCPConnection connection(config, false);
    runTask(connection.start());
    const ToolOutcome outcome = runTask(connection.callTool(QStringLiteral("get-env"), JSONValue(JSONValue::Object())));
    ASSERT_TRUE(textOf(outcome));
    const JSONValue environment = JSONValue::parse(textOf(outcome)->text);
    EXPECT_EQ(environment.member("VORLEX_TEST_SECRET") ? environment.member("VORLEX_TEST_SECRET")->toQString() : QString(),
              QStringLiteral("s3cret value"));
    EXPECT_EQ(environment.member("VORLEX_TEST_UNSET"), nullptr);
    EXPECT_EQ(environment.member("OPENAI_API_KEY"), nullptr);
    EXPECT_EQ(environment.member("TERM")->toQString(), QStringLiteral("xterm-256color"));
    // The login shell's PATH, then the fallback folders.
    EXPECT_TRUE(environment.member("PATH")->toQString().endsWith(QStringLiteral(":/usr/bin:/bin:/usr/sbin:/sbin")));
}

TEST_F(RealServers, AServerGetsTheMinimalEnvironmentAndItsOwnVariables)
{
    test::ScopedEnvironment environment{
        {"HOME", "/home/h"}, {"LOGNAME", "l"}, {"SHELL", "/bin/sh"}, {"TERM", "t"}, {"USER", "u"}, {"LANG", "tr_TR.UTF-8"},
        {"XDG_CONFIG_DIRS", "/etc/xdg"}, {"XDG_DATA_DIRS", "/usr/share"}, {"XDG_RUNTIME_DIR", "/run/user/1"},
        {"DISPLAY", ":7"}, {"ANTHROPIC_API_KEY", "sk-ant-x"}, {"GITHUB_TOKEN", "ghp_x"}, {"PYTHONPATH", "/tmp/x"}};
    ASSERT_TRUE(Keychain::write(QStringLiteral("mcp-env-scripted-API_KEY"), QStringLiteral("configured")));
    MCPServerConfig config = test::scriptedPeer();
    config.environmentKeys = {QStringLiteral("API_KEY")};
    MCPStdioTransport transport(config);
    runTask(transport.start());
    const JSONValue received = runTask(transport.request(QStringLiteral("env"), JSONValue(), std::chrono::seconds(25)));
    QStringList names;
    for (const auto& [name, value] : *received.objectValue())
        names.append(QString::fromStdString(name));
    names.sort();
    // The test's own XDG folders stand where the harness put them.
    EXPECT_EQ(names, (QStringList{"API_KEY", "DISPLAY", "HOME", "LANG", "LOGNAME", "PATH", "SHELL", "TERM", "USER",
                                  "XDG_CACHE_HOME", "XDG_CONFIG_DIRS", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_DATA_HOME",
                                  "XDG_RUNTIME_DIR", "XDG_STATE_HOME"}));
    EXPECT_EQ(received.member("HOME")->toQString(), QStringLiteral("/home/h"));
    EXPECT_EQ(received.member("LANG")->toQString(), QStringLiteral("tr_TR.UTF-8"));
    EXPECT_EQ(received.member("API_KEY")->toQString(), QStringLiteral("configured"));
}

TEST_F(RealServers, AKeychainPathReplacesTheShellsPath)
{
    ASSERT_TRUE(Keychain::write(QStringLiteral("mcp-env-scripted-PATH"), QStringLiteral("/from/keychain")));
    MCPServerConfig config = test::scriptedPeer();
    config.environmentKeys = {QStringLiteral("PATH")};
    MCPStdioTransport transport(config);
    runTask(transport.start());
    const JSONValue environment = runTask(transport.request(QStringLiteral("env"), JSONValue(), std::chrono::seconds(25)));
    EXPECT_EQ(environment.member("PATH")->toQString(), QStringLiteral("/from/keychain"));
}

TEST_F(RealServers, FilesystemOnAFolderOfItsOwn)
{
    QTemporaryDir folder;
    const QString root = QDir(folder.path()).canonicalPath();
    MCPConnection connection(test::localServer(QStringLiteral("files"), test::nodeProgram(), {test::filesystemScript(), root}), false);
    runTask(connection.start());
    expectFlagsFromTheListing(connection);
    const auto tool = [&](const char* name) {
        return std::find_if(connection.tools().begin(), connection.tools().end(),
                            [&](const MCPTool& t) { return t.name == QLatin1String(name); });
    };
    ASSERT_NE(tool("write_file"), connection.tools().end());
    EXPECT_TRUE(tool("write_file")->isMutating);
    EXPECT_FALSE(tool("read_text_file")->isMutating);
    EXPECT_EQ(tool("write_file")->qualifiedName, QStringLiteral("files__write_file"));

    const QString file = root + QStringLiteral("/notes.txt");
    const JSONValue written = JSONValue::object({{"path", JSONValue(file)}, {"content", "line one\nline two"}});
    EXPECT_TRUE(textOf(runTask(connection.callTool(QStringLiteral("write_file"), written))));
    const ToolOutcome read = runTask(connection.callTool(QStringLiteral("read_text_file"), JSONValue::object({{"path", JSONValue(file)}})));
    ASSERT_TRUE(textOf(read));
    EXPECT_EQ(textOf(read)->text, QStringLiteral("line one\nline two"));
    // A 5 MB file comes back as one line of more than 10 MB (its text twice, escaped): taken whole.
    const QString large = root + QStringLiteral("/large.txt");
    {
        QFile out(large);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        for (int i = 0; i < 5 * 1024; ++i)
            out.write(QByteArray(1023, 'a') + '\n');
    }
    const ToolOutcome whole = runTask(connection.callTool(QStringLiteral("read_text_file"), JSONValue::object({{"path", JSONValue(large)}})));
    ASSERT_TRUE(textOf(whole)) << std::get<ToolOutcome::Failure>(whole.value()).text.toStdString();
    EXPECT_EQ(textOf(whole)->text.size(), 5 * 1024 * 1024 - 1) << "the joined text's end is trimmed";
    // Outside its folder the server says no.
    const ToolOutcome outside = runTask(connection.callTool(QStringLiteral("read_text_file"), json(R"({"path":"/etc/hostname"})")));
    EXPECT_TRUE(std::get_if<ToolOutcome::Failure>(&outside.value()));
}

TEST_F(RealServers, AKilledServerFailsItsCallsAndClosesOnce)
{
    MCPConnection connection(test::everythingStdio(), false);
    int closed = 0;
    connection.transport().onClosed = [&] { ++closed; };
    runTask(connection.start());
    const pid_t group = static_cast<MCPStdioTransport&>(connection.transport()).processGroup();
    bool failed = false;
    auto call = [&]() -> QCoro::Task<void> {
        try {
            co_await connection.callTool(QStringLiteral("trigger-long-running-operation"), json(R"({"duration":600,"steps":2})"));
        } catch (const MCPError& error) {
            failed = error.kind() == MCPError::Case::launchFailed;
        }
    };
    call();
    ::kill(group, SIGKILL);
    ASSERT_TRUE(test::processEventsUntil([&] { return failed; }));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(connection.transport().isOpen());
    EXPECT_TRUE(test::logContents().contains("MCP sunucusu sinyalle sonlandı (SIGKILL)."));
}

TEST_F(RealServers, CloseLeavesNoProcessOfTheGroup)
{
    MCPConnection connection(test::everythingStdio(), false);
    runTask(connection.start());
    const pid_t group = static_cast<MCPStdioTransport&>(connection.transport()).processGroup();
    ASSERT_TRUE(ProcessGroup::hasMembers(group));
    connection.transport().close();
    EXPECT_FALSE(connection.transport().isOpen());
    // Node ends on SIGTERM; whatever did not is killed when the grace period is over.
    clock.advance(ProcessGroup::killDelay);
    EXPECT_TRUE(test::processEventsUntil([&] { return !ProcessGroup::hasMembers(group); }));
}
