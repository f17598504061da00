// The connections screen over a registry of real servers (the filesystem and everything
// servers, the scripted peer, sleep(1) as a server that never answers), in a private XDG
// folder and keyring, and its views drawn offscreen.
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "foundation/Job.h"
#include "mcp/MCPCatalogEntry.h"
#include "mcp/MCPConnection.h"
#include "mcp/MCPConnectionPrompt.h"
#include "mcp/MCPOAuth.h"
#include "mcp/MCPRegistry.h"
#include "mcp/MCPStdioTransport.h"
#include "mcp/MCPTokenSource.h"
#include "mcp/views/MCPConnectedCard.h"
#include "mcp/views/MCPLook.h"
#include "mcp/views/MCPView.h"
#include "platform/clipboard/Clipboard.h"
#include "state/AppState.h"
#include "support/FakeAuthorizationServer.h"
#include "support/ManualClock.h"
#include "support/PrivateKeyring.h"
#include "support/ProviderTestServer.h"
#include "support/TestEnvironment.h"
#include "support/ViewHarness.h"

#include "MCPTestKit.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkProxy>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>

#include <csignal>

using namespace vorlex;
using namespace std::chrono_literals;
using test::processEventsUntil;
using test::readFile;
using test::runTask;
using Case = MCPServerStatus::Case;

namespace {

// The initialiser registers the environment before main starts the tests, and GoogleTest then owns
// the object. Nothing reads the variable, hence the attribute.
[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);

// What the HTTP transport asks for first: it records whether a token was still stored then.
class RecordingTokens : public MCPTokenSource {
public:
    // One entry for each accessToken call, in the order of the calls, so the front entry tells
    // what the keyring held at the first one.
    QList<bool> tokenStoredWhenAsked;
    // Servers whose sign-in asks for a client id; the others need a sign-in.
    QSet<QString> needClientID;

    // No call ever yields a token. A server listed in needClientID gets needsClientID only on an
    // interactive call, and every other call ends in needsAuthorization. The unreachable co_return
    // makes the function a coroutine, so the error travels in the task to whoever awaits it.
    QCoro::Task<QString> accessToken(const QString& server, const QUrl&, bool interactive) override
    {
        tokenStoredWhenAsked.append(Keychain::read(MCPOAuth::tokenAccount(server)).has_value());
        if (interactive && needClientID.contains(server))
            throw MCPError(MCPError::Case::needsClientID, server);
        throw MCPError(MCPError::Case::needsAuthorization, server);
        co_return QString();
    }
    QCoro::Task<std::optional<QString>> renewToken(const QString&, const QUrl&) override { co_return std::nullopt; }
};

// Hands out the token a test's authorization server has accepted.
class GrantedTokens : public MCPTokenSource {
public:
    // The text must match what the test appends to the authorization server's validAccessTokens,
    // or the server would turn the request away.
    QCoro::Task<QString> accessToken(const QString&, const QUrl&, bool) override { co_return QStringLiteral("granted"); }
    QCoro::Task<std::optional<QString>> renewToken(const QString&, const QUrl&) override { co_return std::nullopt; }
};

// Holds one registry and at most one page over it. The page is built on the first call of
// screen(), so a test chooses whether servers are added before or after it exists. A test that
// swaps the registry does so while there is no page.
class MCPScreen : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // without the private keyring.
        ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure;
        Localization::shared().setLanguage(AppLanguage::english);
        // The callback belongs to this registry object. A test that replaces the registry and
        // wants prompts has to set it again.
        registry->onConnected = [this](const MCPConnectionPrompt& prompt) { prompts.append(prompt); };
    }

    // After view.reset() the next call builds a fresh page on whatever registry is current.
    MCPView& screen()
    {
        if (!view)
            view = std::make_unique<MCPView>(state, *registry);
        return *view;
    }

    // A server without a card gives an invalid QVariant, which reads as false, as empty text or as
    // an empty list. Asking for a role also builds the page if there is none yet.
    QVariant role(const QString& server, int role)
    {
        const int row = screen().cards()->rowOf(server);
        return row < 0 ? QVariant() : screen().cards()->index(row).data(role);
    }
    // A server the registry has no status for counts as stopped, so a wait for stopped is also met
    // by a name that is not listed.
    MCPServerStatus status(const QString& server) const { return registry->statuses().value(server, MCPServerStatus::stopped()); }
    bool waitForStatus(const QString& server, Case kind)
    {
        return processEventsUntil([&] { return status(server).kind == kind; });
    }
    // Asks the current page on each turn, so work begun by a page that has since been destroyed is
    // not waited for.
    bool waitIdle() { return processEventsUntil([&] { return !screen().busy(); }); }

    QString root() const { return QDir(folder.path()).canonicalPath(); }
    QString filesystemEntry() const
    {
        // The entry has no outer braces, so the caller can join several with commas. All three
        // values go into one arg call, which replaces the markers in a single pass, so a path that
        // happened to contain %2 would stay intact.
        return QStringLiteral(R"("filesystem":{"command":"%1","args":["%2","%3"]})")
            .arg(test::nodeProgram(), test::filesystemScript(), root());
    }
    QString everythingEntry() const
    {
        // The env value is the secret that the import test later looks for in the saved file.
        return QStringLiteral(R"("everything":{"command":"%1","args":["%2","stdio"],"env":{"API_TOKEN":"t0ken"}})")
            .arg(test::nodeProgram(), test::everythingScript());
    }
    QByteArray savedFile()
    {
        // The flush comes first, so that a write still pending in the registry is on disk before
        // the file is read.
        runTask(registry->flush());
        return readFile(MCPRegistry::defaultFilePath());
    }

    // A remote server that turns every request away until signed in.
    MCPServerConfig remote(const QString& name)
    {
        // The refusing server is made on first need and shared by all later remote configurations.
        // It is a member because the servers' connections may use its address until the test ends.
        if (!refusing) {
            refusing = std::make_unique<test::ProviderTestServer>();
            refusing->setHandler([](const test::ReceivedRequest&) { return test::ScriptedResponse::json(401, "{}"); });
        }
        MCPServerConfig config;
        config.name = name;
        config.url = refusing->url(QStringLiteral("/mcp")).toString();
        return config;
    }
    // Writes a token that runs out in an hour, and a client record, straight into the keyring. The
    // cards are not told, so a test calls reread() afterwards. A failed ASSERT leaves only this
    // helper, not the test that called it.
    static void storeTokens(const QString& server)
    {
        const MCPOAuth::Tokens tokens{QStringLiteral("access"), QStringLiteral("refresh"),
                                      QDateTime::currentDateTimeUtc().addSecs(3600), QStringLiteral("client-0"),
                                      QStringLiteral("http://127.0.0.1"), QUrl(QStringLiteral("http://127.0.0.1/token")),
                                      QStringLiteral("http://127.0.0.1/mcp")};
        ASSERT_TRUE(Keychain::write(MCPOAuth::tokenAccount(server), QString::fromUtf8(tokens.encoded())));
        ASSERT_TRUE(Keychain::write(MCPOAuth::clientAccount(server), QStringLiteral(R"({"clientID":"c"})")));
    }
    // Until the server's last keyring read has ended: a read may end before the wait begins (an
    // import's read during waitIdle), so the cards' own state is asked, not a signal. The reads
    // share the background pool with the registry's own keyring work.
    bool waitForKeyring(const QString& server)
    {
        return processEventsUntil([&] { return screen().cards()->keyringSettled(server); }, std::chrono::minutes(3));
    }
    // Moves the clock a timer at a time until done.
    bool advanceUntil(const std::function<bool()>& done)
    {
        // The condition is tested before the clock moves, so no further timer fires once it holds,
        // and again after, so a timer that settles it ends the wait at once. Between turns the
        // event loop delivers what the timer set off.
        return processEventsUntil([&] {
            if (done())
                return true;
            clock.advanceToNextTimer();
            return done();
        });
    }

    // Declared first, so it is built before the registry and the page and destroyed after them.
    test::ManualClock clock;
    std::unique_ptr<test::ProviderTestServer> refusing;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
    // Shared with the registry, so a test can read what was recorded and change needClientID while
    // the registry is using the object.
    std::shared_ptr<RecordingTokens> tokens = std::make_shared<RecordingTokens>();
    // Members are initialised in the order they are declared, so tokens has to stay above this
    // line.
    std::unique_ptr<MCPRegistry> registry = std::make_unique<MCPRegistry>(MCPRegistry::defaultFilePath(), tokens);
    // Declared after the state and the registry it is built on, so it is destroyed before both.
    std::unique_ptr<MCPView> view;
    QList<MCPConnectionPrompt> prompts;
    QTemporaryDir folder;
};

} // namespace

TEST_F(MCPScreen, PastedServersAreAddedInNameOrderAndRun)
{
    test::requireServers();
    screen().toggleAddForm();
    ASSERT_TRUE(state.mcpAddOpen());
    // In reverse order of their names.
    screen().setDraft(QStringLiteral("{\"mcpServers\":{") + filesystemEntry() + QLatin1Char(',') + everythingEntry() + QStringLiteral("}}"));
    // The spy is in place before the import, so it sees every reset. The cards have to arrive as
    // row changes, because a model reset makes a Qt Quick view build all its delegates anew.
    QSignalSpy resets(screen().cards(), &QAbstractItemModel::modelReset);
    screen().importPasted();
    // No event has been processed yet, so the page must be busy from within the call itself.
    EXPECT_TRUE(screen().busy());
    EXPECT_TRUE(screen().importDisabled()) << "Import pressed again would repeat the sign-ins";
    ASSERT_TRUE(waitIdle());
    // The draft listed filesystem first, so this order comes from sorting by name. The size is
    // asserted because the next lines index the list.
    ASSERT_EQ(registry->servers().size(), 2);
    EXPECT_EQ(registry->servers()[0].name, QStringLiteral("everything"));
    EXPECT_EQ(registry->servers()[1].name, QStringLiteral("filesystem"));
    for (const QString& name : {QStringLiteral("everything"), QStringLiteral("filesystem")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(status(name).kind, Case::running);
        const auto tools = registry->discoveredTools().value(name);
        EXPECT_EQ(status(name).toolCount, tools.size());
        EXPECT_GT(tools.size(), 0);
        EXPECT_EQ(role(name, MCPServerCards::statusTextRole).toString(), QStringLiteral("Running · %1 tools").arg(tools.size()));
    }
    // With every entry added, the form closes and the draft is cleared. Compare the import that
    // skips entries, where both stay.
    EXPECT_FALSE(state.mcpAddOpen());
    EXPECT_TRUE(state.mcpConfigDraft().isEmpty());
    EXPECT_TRUE(screen().importError().isEmpty());
    EXPECT_EQ(resets.size(), 0);
    // The cards' counts are the registry's.
    ASSERT_FALSE(prompts.isEmpty());
    // Each prompt must add up: the tools open already and the ones it lists as closed make up the
    // server's whole count, with none counted twice or left out.
    for (const MCPConnectionPrompt& prompt : prompts) {
        const auto tools = registry->discoveredTools().value(prompt.server);
        const MCPServerConfig& config = *std::find_if(registry->servers().begin(), registry->servers().end(),
                                                      [&](const MCPServerConfig& c) { return c.name == prompt.server; });
        EXPECT_EQ(prompt.toolCount, tools.size());
        EXPECT_EQ(prompt.openCount, MCPServerCards::enabledCount(config, tools));
        EXPECT_EQ(prompt.openCount + prompt.closedTools.size(), prompt.toolCount);
    }
    // The secret went to the keyring, and the card says so once it has read it.
    ASSERT_TRUE(processEventsUntil([&] {
        const QVariantList secrets = role(QStringLiteral("everything"), MCPServerCards::secretsRole).toList();
        return !secrets.isEmpty() && secrets[0].toMap().value(QStringLiteral("stored")).toBool();
    }));
    // t0ken is the plain value from the pasted env. savedFile() flushes first, so this reads the
    // file as it is after the import.
    EXPECT_FALSE(savedFile().contains("t0ken"));
}

TEST_F(MCPScreen, ADraftThatGivesNoServerChangesNothing)
{
    // Taken before the form is touched and compared byte for byte after each draft, so even a
    // rewrite with an extra field would show.
    const QByteArray before = savedFile();
    // This local Case hides the file's alias for the status kinds until the end of the test.
    struct Case {
        const char* what;
        const char* draft;
    };
    // Each draft fails at a later stage: the text does not parse, the top level is an array, no
    // member is an object, an object has neither a url nor a command, and lastly a good command is
    // turned down for the hyphen in its env key.
    const Case cases[] = {
        {"not JSON", "{\"mcpServers\": {"},
        {"an array", "[{\"command\":\"x\"}]"},
        {"no object member", "{\"mcpServers\":{\"a\":1,\"b\":\"x\"}}"},
        {"neither url nor command", "{\"a\":{\"url\":\"\",\"args\":[\"x\"]}}"},
        {"only a bad env key", "{\"a\":{\"command\":\"/bin/true\",\"env\":{\"bad-key\":\"v\"}}}"},
    };
    screen().toggleAddForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen().setDraft(QString::fromUtf8(c.draft));
        screen().importPasted();
        // The refusal happens inside importPasted(), so the page is idle again without the event
        // loop having run.
        EXPECT_FALSE(screen().busy());
        EXPECT_FALSE(screen().importError().isEmpty());
        EXPECT_EQ(state.mcpConfigDraft(), QString::fromUtf8(c.draft));
        EXPECT_TRUE(state.mcpAddOpen());
        EXPECT_TRUE(registry->servers().isEmpty());
        EXPECT_TRUE(registry->statuses().isEmpty()) << "no process was started";
        EXPECT_EQ(savedFile(), before);
    }
    // The last draft did name a server, yet it gets the general text, because nothing was added.
    // The list of skipped names is for an import that added at least one.
    EXPECT_EQ(screen().importError(), Localization::shared().string(QStringLiteral("mcp.paste.error")));
    // Opening or closing the form starts it empty.
    screen().toggleAddForm();
    EXPECT_TRUE(screen().importError().isEmpty());
    EXPECT_TRUE(state.mcpConfigDraft().isEmpty());
}

TEST_F(MCPScreen, OneGoodOneBadAddsTheGoodAndNamesTheBad)
{
    screen().toggleAddForm();
    // One entry can run, one has a dot in its env key and one is a number instead of an object.
    // The servers stand at the top level here, without the mcpServers wrapper, and are found all
    // the same.
    const QString draft = QStringLiteral(R"({"good":{"command":"%1"},"bad":{"command":"x","env":{"a.b":"1"}},"odd":7})")
                              .arg(QStringLiteral(MCP_SCRIPTED_PEER));
    screen().setDraft(draft);
    screen().importPasted();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(registry->servers().size(), 1);
    EXPECT_EQ(registry->servers()[0].name, QStringLiteral("good"));
    EXPECT_TRUE(waitForStatus(QStringLiteral("good"), Case::running));
    // Both kinds of rejected entry are named: the object with the bad key and the value that is no
    // object at all.
    EXPECT_EQ(screen().importError(), MCPView::skippedText({QStringLiteral("bad"), QStringLiteral("odd")}));
    EXPECT_TRUE(screen().importError().contains(QStringLiteral("bad, odd")));
    EXPECT_EQ(state.mcpConfigDraft(), draft) << "the draft stays for the user to mend";
    EXPECT_TRUE(state.mcpAddOpen());
}

TEST_F(MCPScreen, ToolsTicksAndTheTwoShortcuts)
{
    test::requireServers();
    MCPServerConfig config = test::everythingStdio();
    // runTask returns only when the connect has ended, so the status can be asserted right after
    // it.
    runTask(registry->addOrUpdate(config, {}, false));
    ASSERT_EQ(status(QStringLiteral("everything")).kind, Case::running);
    const QString name = QStringLiteral("everything");
    const QList<MCPTool> tools = registry->discoveredTools().value(name);
    // The two shortcuts differ only if the server has both kinds of tool. Without one of them the
    // checks below would prove nothing.
    ASSERT_TRUE(std::any_of(tools.begin(), tools.end(), [](const MCPTool& t) { return t.isMutating; }));
    ASSERT_TRUE(std::any_of(tools.begin(), tools.end(), [](const MCPTool& t) { return !t.isMutating; }));

    EXPECT_FALSE(role(name, MCPServerCards::expandedRole).toBool());
    screen().toggleToolsExpanded(name);
    EXPECT_TRUE(role(name, MCPServerCards::expandedRole).toBool());
    EXPECT_TRUE(role(name, MCPServerCards::mutatingRole).toBool());

    // With true every tool is allowed, so Enable all has nothing left to do and the title counts
    // all of them as open.
    screen().allowTools(name, true);
    EXPECT_TRUE(role(name, MCPServerCards::enableAllDisabledRole).toBool());
    EXPECT_EQ(role(name, MCPServerCards::toolsTitleRole).toString(),
              Localization::shared().format(QStringLiteral("mcp.tools.title"), {int(tools.size()), int(tools.size())}));

    // With false the allowed set is replaced by the tools that do not mutate, so the ones opened a
    // moment ago are closed again.
    screen().allowTools(name, false);
    QSet<QString> readOnly;
    for (const MCPTool& tool : tools)
        if (!tool.isMutating)
            readOnly.insert(tool.name);
    EXPECT_EQ(registry->servers()[0].allowedTools, readOnly);
    EXPECT_FALSE(role(name, MCPServerCards::enableAllDisabledRole).toBool());
    const QVariantList rows = role(name, MCPServerCards::toolsRole).toList();
    ASSERT_EQ(rows.size(), tools.size());
    // The rows keep the order of the discovered tools, which is why the same index can be used for
    // both lists.
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].toMap().value(QStringLiteral("enabled")).toBool(), !tools[i].isMutating) << tools[i].name.toStdString();

    // One tick on, then the header count and the stored file follow.
    const MCPTool mutating = *std::find_if(tools.begin(), tools.end(), [](const MCPTool& t) { return t.isMutating; });
    // A single tick adds to the set and leaves the rest alone, so the title must show one more
    // than the read-only count.
    screen().setTool(name, mutating.name, true);
    EXPECT_EQ(role(name, MCPServerCards::toolsTitleRole).toString(),
              Localization::shared().format(QStringLiteral("mcp.tools.title"), {int(readOnly.size() + 1), int(tools.size())}));
    const QByteArray file = savedFile();
    EXPECT_TRUE(file.contains(mutating.name.toUtf8()));
    screen().toggleToolsExpanded(name);
    EXPECT_FALSE(role(name, MCPServerCards::expandedRole).toBool());

    // A server that dropped keeps its list: an empty one would switch every tool off.
    registry->disconnect(name);
    screen().allowTools(name, false);
    // The count still includes the mutating tool ticked above. Had the shortcut taken effect, the
    // set would be back to the read-only tools, one fewer.
    EXPECT_EQ(registry->servers()[0].allowedTools.size(), readOnly.size() + 1);
}

TEST_F(MCPScreen, AMissingCommandAKilledPeerAndASwitchedOffServer)
{
    // The page first, so its start-up connect has nothing to do.
    screen();
    MCPServerConfig missing = test::localServer(QStringLiteral("missing"), QStringLiteral("/nonexistent/mcp-server"), {});
    runTask(registry->addOrUpdate(missing, {}, false));
    ASSERT_EQ(status(QStringLiteral("missing")).kind, Case::failed);
    EXPECT_FALSE(role(QStringLiteral("missing"), MCPServerCards::failureRole).toString().isEmpty());
    // The hint has to name the command that could not be started, so the user can see which path
    // to correct.
    EXPECT_TRUE(role(QStringLiteral("missing"), MCPServerCards::errorHintRole).toString().contains(QStringLiteral("/nonexistent/mcp-server")));

    runTask(registry->addOrUpdate(test::scriptedPeer(), {}, false));
    const QString peer = QStringLiteral("scripted");
    ASSERT_EQ(status(peer).kind, Case::running);
    // The cast holds because the scripted peer is a local server and so runs over the stdio
    // transport. The number of a process group is also the pid of its leader, and kill with a
    // positive number signals that one process.
    const pid_t group = static_cast<MCPStdioTransport&>(registry->connection(peer)->transport()).processGroup();
    ::kill(group, SIGKILL);
    // Nothing was asked of the peer after the kill, so the change to failed comes from the
    // registry noticing by itself that the process is gone.
    ASSERT_TRUE(waitForStatus(peer, Case::failed));
    EXPECT_EQ(role(peer, MCPServerCards::statusTextRole).toString(), QStringLiteral("Failed"));

    // Switching off turns a failed server into a stopped one, and a server that is off cannot be
    // reconnected from its card.
    screen().setServerEnabled(peer, false);
    ASSERT_TRUE(waitForStatus(peer, Case::stopped));
    EXPECT_FALSE(role(peer, MCPServerCards::enabledRole).toBool());
    EXPECT_TRUE(role(peer, MCPServerCards::reconnectDisabledRole).toBool());
    EXPECT_FALSE(role(peer, MCPServerCards::remoteRole).toBool());
}

TEST_F(MCPScreen, ARegistryThatKeepsAnUnreadableFileSaysChangesAreNotSaved)
{
    EXPECT_FALSE(screen().saveRefused());
    // The page was built on the registry that is about to be replaced, so it goes first. The next
    // screen() makes one for the new registry.
    view.reset();
    // A folder where the file should be: it cannot be read, so nothing is written over it.
    const QString path = MCPRegistry::defaultFilePath();
    // mkpath succeeds only while no ordinary file lies at that path.
    ASSERT_TRUE(QDir().mkpath(path));
    registry = std::make_unique<MCPRegistry>(path, tokens);
    EXPECT_TRUE(screen().saveRefused());
    view.reset();
    registry.reset();
    // The page and the registry are gone by now, so nothing writes here any more. rmdir removes
    // only an empty folder, so its success also shows that nothing was put inside.
    EXPECT_TRUE(QDir().rmdir(path));
}

TEST_F(MCPScreen, BusyHoldsUntilTheLastJobEnds)
{
    runTask(registry->addOrUpdate(test::scriptedPeer(), {}, false));
    ASSERT_EQ(status(QStringLiteral("scripted")).kind, Case::running);
    // sleep starts normally but never answers, so the server stays in starting until its connect
    // times out.
    const MCPServerConfig silent = test::localServer(QStringLiteral("silent"), QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    // Runs as a job because runTask would not return until the connect had ended, and the test
    // needs it still under way. The configuration is captured by value, so the job has its own
    // copy.
    const Job adding = Job::start([this, silent](CancelToken) { return registry->addOrUpdate(silent, {}, false); });
    ASSERT_TRUE(waitForStatus(QStringLiteral("silent"), Case::starting));

    // Two jobs overlap from here: the refresh, which hangs on the silent server, and a reconnect
    // that ends soon. Busy must follow the longer one.
    screen().refreshAll();
    screen().reconnect(QStringLiteral("scripted"));
    EXPECT_TRUE(screen().busy());
    // The reconnect ends; the refresh still waits for the silent server.
    ASSERT_TRUE(waitForStatus(QStringLiteral("scripted"), Case::running));
    ASSERT_TRUE(processEventsUntil([&] { return registry->connection(QStringLiteral("scripted")) != nullptr; }));
    EXPECT_TRUE(screen().busy());
    // The scripted server is running again, yet its Reconnect stays disabled, because the lock
    // belongs to the whole page and not to one card.
    EXPECT_TRUE(role(QStringLiteral("scripted"), MCPServerCards::reconnectDisabledRole).toBool());
    EXPECT_TRUE(screen().importDisabled());
    // Until the clock times the silent server out.
    ASSERT_TRUE(advanceUntil([&] { return !screen().busy(); }));
    EXPECT_EQ(status(QStringLiteral("silent")).kind, Case::failed);
    EXPECT_FALSE(role(QStringLiteral("scripted"), MCPServerCards::reconnectDisabledRole).toBool());
    // The job uses the registry, so it has to end before the test lets go of it.
    ASSERT_TRUE(processEventsUntil([&] { return adding.isFinished(); }));
}

TEST_F(MCPScreen, SignOutForgetsTheSignInBeforeTheNextConnect)
{
    MCPServerConfig config = remote(QStringLiteral("remote"));
    // Added switched off, so nothing connects before the tokens are in the keyring.
    config.enabled = false;
    runTask(registry->addOrUpdate(config, {}, false));
    storeTokens(QStringLiteral("remote"));
    // storeTokens() wrote to the keyring directly, so the card still shows what it read before and
    // has to be told to read again.
    screen().cards()->reread(QStringLiteral("remote"));
    ASSERT_TRUE(waitForKeyring(QStringLiteral("remote")));
    EXPECT_TRUE(role(QStringLiteral("remote"), MCPServerCards::signedInRole).toBool()) << "Sign out is offered";
    EXPECT_TRUE(role(QStringLiteral("remote"), MCPServerCards::remoteRole).toBool());

    screen().signOut(QStringLiteral("remote"));
    // Checked with no event processed since the call, so the status may not wait for the keyring
    // to be cleared.
    EXPECT_EQ(status(QStringLiteral("remote")).kind, Case::needsAuthorization) << "at once";
    EXPECT_TRUE(role(QStringLiteral("remote"), MCPServerCards::signInRole).toBool());
    EXPECT_TRUE(role(QStringLiteral("remote"), MCPServerCards::authHintRole).toBool());
    // An immediate Sign in does not find the old token.
    screen().reconnect(QStringLiteral("remote"));
    ASSERT_TRUE(waitIdle());
    ASSERT_FALSE(tokens->tokenStoredWhenAsked.isEmpty());
    // The front entry belongs to the first request for a token. False means the keyring was
    // already cleared at that moment, which a look at the keyring afterwards could not tell.
    EXPECT_FALSE(tokens->tokenStoredWhenAsked.front());
    EXPECT_FALSE(Keychain::read(MCPOAuth::tokenAccount(QStringLiteral("remote"))));
    // The client record goes along with the tokens, so a later sign-in does not start from the old
    // client.
    EXPECT_FALSE(Keychain::read(MCPOAuth::clientAccount(QStringLiteral("remote"))));
    ASSERT_TRUE(processEventsUntil([&] { return !role(QStringLiteral("remote"), MCPServerCards::signedInRole).toBool(); }));
}

// The whole remote sign-in from the card: the browser (a fetch that follows the redirects) signs
// in at the fake authorization server, whose answer reaches the loopback listener, and the server
// comes back running with its tool, signed in, its tokens in the keyring.
TEST_F(MCPScreen, ASignInThroughTheBrowserComesBackRunning)
{
    test::FakeAuthorizationServer authorization;
    auto oauth = std::make_shared<MCPOAuth>();
    // Keeps a handle on each fetch, so the end of the test can wait for all of them.
    std::vector<Job> browsers;
    QList<QUrl> opened;
    oauth->openBrowser = [&](const QUrl& url) {
        opened.append(url);
        browsers.push_back(fetchInsteadOfBrowser(url));
    };
    // Replaced by an empty function, as there is no application window to bring forward after the
    // sign-in.
    oauth->activateApp = [] {};
    // This registry uses the real MCPOAuth in place of the recording tokens. It is a new object,
    // so the prompt callback from SetUp has to be set again.
    registry = std::make_unique<MCPRegistry>(MCPRegistry::defaultFilePath(), oauth);
    registry->onConnected = [this](const MCPConnectionPrompt& prompt) { prompts.append(prompt); };
    const QString name = QStringLiteral("signin");
    MCPServerConfig config;
    config.name = name;
    config.url = authorization.endpoint().toString();
    // The screen first: its start-up, which connects every server, has none to connect.
    screen();
    runTask(registry->addOrUpdate(config, {}, false));
    ASSERT_EQ(status(name).kind, Case::needsAuthorization);
    EXPECT_TRUE(opened.isEmpty()) << "a connect that is not the user's opens no browser";
    EXPECT_TRUE(role(name, MCPServerCards::signInRole).toBool());

    // A reconnect from the page counts as the user's own, so this one may open the browser, and
    // the checks below expect it to do so exactly once.
    screen().reconnect(name);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(status(name).kind, Case::running) << status(name).message.toStdString();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(authorization.authorizations, 1);
    EXPECT_EQ(status(name).toolCount, 1);
    EXPECT_FALSE(role(name, MCPServerCards::signInRole).toBool());
    // Comparing the stored token with those the fake server has issued shows that the keyring
    // holds the result of this very sign-in.
    const std::optional<MCPOAuth::Tokens> stored = MCPOAuth::storedTokens(name);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(authorization.validAccessTokens.contains(stored->accessToken));
    ASSERT_TRUE(processEventsUntil([&] { return role(name, MCPServerCards::signedInRole).toBool(); }))
        << "Sign out is offered once the keyring has been read";
    // The earlier attempt ended without a connection and so gave no prompt. Only the connect that
    // succeeded did.
    ASSERT_EQ(prompts.size(), 1) << "the first connect asks about the tools";
    EXPECT_EQ(prompts.front().server, name);
    // The status can turn to running before the fetch has received its last page, so the jobs are
    // waited for while their list still exists.
    EXPECT_TRUE(processEventsUntil([&] {
        return std::all_of(browsers.begin(), browsers.end(), [](const Job& job) { return job.isFinished(); });
    }));
}

TEST_F(MCPScreen, AClientIDIsSavedTrimmedAndTheFieldEmpties)
{
    screen();
    tokens->needClientID.insert(QStringLiteral("needsid"));
    // The last argument makes the connect interactive. With false the recording tokens would
    // answer needsAuthorization and the card would offer a sign-in, not the client-id form.
    runTask(registry->addOrUpdate(remote(QStringLiteral("needsid")), {}, true));
    ASSERT_EQ(status(QStringLiteral("needsid")).kind, Case::needsClientID);
    EXPECT_TRUE(role(QStringLiteral("needsid"), MCPServerCards::clientFormRole).toBool());

    screen().setClientIDDraft(QStringLiteral("needsid"), QStringLiteral(" \n \t"));
    EXPECT_TRUE(role(QStringLiteral("needsid"), MCPServerCards::saveDisabledRole).toBool());
    // Called directly, past the disabled pill: the method itself has to turn a blank id away,
    // without starting a job or writing to the keyring.
    screen().saveClientID(QStringLiteral("needsid"));
    EXPECT_FALSE(screen().busy());
    EXPECT_FALSE(Keychain::read(MCPOAuth::clientAccount(QStringLiteral("needsid"))));

    screen().setClientIDDraft(QStringLiteral("needsid"), QStringLiteral(" abc "));
    // The draft keeps its spaces while the user types. They are trimmed only on saving, which is
    // why the keyring ends up with abc.
    EXPECT_EQ(role(QStringLiteral("needsid"), MCPServerCards::clientDraftRole).toString(), QStringLiteral(" abc "));
    EXPECT_FALSE(role(QStringLiteral("needsid"), MCPServerCards::saveDisabledRole).toBool());
    screen().saveClientID(QStringLiteral("needsid"));
    EXPECT_TRUE(screen().busy());
    // Save stays disabled while the job runs, so a second press cannot save the same id twice.
    EXPECT_TRUE(role(QStringLiteral("needsid"), MCPServerCards::saveDisabledRole).toBool());
    ASSERT_TRUE(waitIdle());
    const std::optional<QString> stored = Keychain::read(MCPOAuth::clientAccount(QStringLiteral("needsid")));
    ASSERT_TRUE(stored);
    const std::optional<MCPOAuth::Registration> registration = MCPOAuth::Registration::decode(*stored);
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->clientID, QStringLiteral("abc"));
    EXPECT_EQ(registration->redirectURI, MCPLook::redirectAddress());
    EXPECT_TRUE(registration->manual);
    // The saved draft is removed from the state, not just blanked, so the form starts empty if it
    // is shown again.
    EXPECT_FALSE(state.mcpClientIDDrafts().contains(QStringLiteral("needsid")));
    EXPECT_TRUE(role(QStringLiteral("needsid"), MCPServerCards::clientDraftRole).toString().isEmpty());

    // The copy replaces the whole clipboard with the address.
    Clipboard::shared().setText(QStringLiteral("something else"));
    screen().copyRedirectAddress();
    EXPECT_EQ(Clipboard::shared().text(), QStringLiteral("http://127.0.0.1:51737/callback"));
    // Pasting only fills the draft and does not judge it. An address is no valid configuration,
    // but that comes out on import.
    screen().pasteFromClipboard();
    EXPECT_EQ(state.mcpConfigDraft(), QStringLiteral("http://127.0.0.1:51737/callback"));
}

TEST_F(MCPScreen, AnImportOutlivesItsPage)
{
    screen().toggleAddForm();
    screen().setDraft(QStringLiteral(R"({"silent":{"command":"/bin/sleep","args":["600"]}})"));
    screen().importPasted();
    ASSERT_TRUE(waitForStatus(QStringLiteral("silent"), Case::starting));
    // The import is still waiting for the silent server when its page is destroyed. It has to
    // finish through the state and the registry, without touching the page.
    view.reset();
    // The status and the form are changed in separate steps, so both are waited for. The form
    // closes although the server failed, because the entry itself was added.
    ASSERT_TRUE(advanceUntil([&] { return status(QStringLiteral("silent")).kind == Case::failed && !state.mcpAddOpen(); }));
    EXPECT_TRUE(state.mcpConfigDraft().isEmpty());
    // screen() builds a new page here. Neither the busy state nor the opened tool lists are
    // carried over from the old one.
    EXPECT_FALSE(screen().busy()) << "the next page starts afresh";
    EXPECT_TRUE(screen().expanded().isEmpty());
}

TEST_F(MCPScreen, TheCatalogueHidesWhatIsConfiguredByItsExactName)
{
    const int all = int(MCPCatalogEntry::catalog().size());
    EXPECT_EQ(screen().catalog().size(), all);
    MCPServerConfig config = remote(QStringLiteral("notion"));
    // Being listed is enough to hide the catalogue entry, even for a server that is switched off
    // and never connected.
    config.enabled = false;
    runTask(registry->addOrUpdate(config, {}, false));
    EXPECT_EQ(screen().catalog().size(), all - 1);
    config.name = QStringLiteral("Linear");
    runTask(registry->addOrUpdate(config, {}, false));
    EXPECT_EQ(screen().catalog().size(), all - 1) << "another letter case is another name";
    registry->remove(QStringLiteral("notion"));
    EXPECT_EQ(screen().catalog().size(), all);

    // Connecting one: every pill waits, that one says so, and the entry leaves once listed.
    // Its requests go to the refusing server, not to the provider.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), refusing->port()));
    screen().connectCatalogEntry(QStringLiteral("github"));
    // Read before any event is processed: the entry is listed in the registry at once, so its row
    // has already gone, and the remaining rows must all be locked.
    const QVariantList rows = screen().catalog();
    EXPECT_EQ(rows.size(), all - 1);
    for (const QVariant& row : rows)
        EXPECT_TRUE(row.toMap().value(QStringLiteral("connectDisabled")).toBool());
    ASSERT_TRUE(processEventsUntil([&] { return screen().connecting().isEmpty(); }));
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    EXPECT_EQ(registry->servers().last().url, std::optional<QString>(QStringLiteral("https://api.githubcopilot.com/mcp/")));
    EXPECT_NE(status(QStringLiteral("github")).kind, Case::running);
}

TEST_F(MCPScreen, TheConnectCardAnswers)
{
    runTask(registry->addOrUpdate(test::scriptedPeer(), {}, false));
    NotchActions actions;
    int answers = 0;
    // Stands in for the owner of the card, applying the answer to the registry and then clearing
    // the prompt. The order matters, as the answer needs the prompt's server and tools.
    actions.resolveMCPPrompt = [&](bool accepted) {
        ++answers;
        if (state.mcpPrompt())
            MCPConnectedCard::applyAnswer(*registry, *state.mcpPrompt(), accepted);
        state.setMcpPrompt(std::nullopt);
    };
    MCPConnectedCard card(state, actions);
    // Puts the same question again: one tool, none open, emit closed. The tool is switched off so
    // that Enable all has something to change, and the height is set to 180 so that its return to
    // 0 can be seen.
    const auto offer = [&] {
        state.setMcpPrompt(MCPConnectionPrompt{QStringLiteral("scripted"), QStringLiteral("Scripted"), 1, 0, {QStringLiteral("emit")}});
        state.setMcpPromptContentHeight(180);
        registry->setTool(QStringLiteral("emit"), QStringLiteral("scripted"), false);
    };
    offer();
    EXPECT_EQ(card.closedList(), QStringLiteral("emit"));
    EXPECT_EQ(card.title(), Localization::shared().format(QStringLiteral("mcp.prompt.title"), {QStringLiteral("Scripted")}));
    EXPECT_EQ(card.body(), Localization::shared().format(QStringLiteral("mcp.prompt.body"), {1, 0, 1}));
    card.keepReadOnly();
    EXPECT_TRUE(registry->servers()[0].allowedTools.isEmpty());
    EXPECT_FALSE(state.mcpPrompt());
    // The callback above does not touch the height, so the 0 has to come with the end of the
    // prompt.
    EXPECT_EQ(state.mcpPromptContentHeight(), 0);

    offer();
    card.enableAll();
    EXPECT_EQ(registry->servers()[0].allowedTools, QSet<QString>{QStringLiteral("emit")});
    EXPECT_FALSE(state.mcpPrompt());
    EXPECT_EQ(state.mcpPromptContentHeight(), 0);

    // Answered after its server dropped, Enable all allows the tools the card named.
    offer();
    // Ends the peer while the card is still open, so the answer has to work from the names in the
    // prompt and not from a live connection.
    const pid_t group = static_cast<MCPStdioTransport&>(registry->connection(QStringLiteral("scripted"))->transport()).processGroup();
    ::kill(group, SIGKILL);
    ASSERT_TRUE(waitForStatus(QStringLiteral("scripted"), Case::failed));
    card.enableAll();
    EXPECT_EQ(registry->servers()[0].allowedTools, QSet<QString>{QStringLiteral("emit")});
    // A click after the card went changes nothing.
    card.enableAll();
    // Enable all was pressed three times and Keep read-only once, yet three answers were counted,
    // so the press without a prompt never reached the callback.
    EXPECT_EQ(answers, 3);
}

namespace {

// Draws the same page offscreen at a width of 380. Items are looked up by object name, and their
// sizes and colours are checked beside the saved pictures.
class MCPScreenViews : public MCPScreen {
protected:
    QQuickItem* show()
    {
        return views.loadSource(QStringLiteral("import Vorlex.MCP.Views\nMCPScreen {}\n"),
                                {{QStringLiteral("screen"), QVariant::fromValue(&screen())}}, 380);
    }
    void png(const QString& name)
    {
        // Past the pills' colour fades.
        views.advance(200ms, 50ms);
        // The geometry is checked before the picture is saved. A screen with a pixel ratio above 1
        // gets its own file name, so the two scales do not overwrite each other.
        views.checkGeometry(name);
        views.savePng(qGuiApp->devicePixelRatio() > 1 ? name + QStringLiteral("@2x") : name);
    }
    // Returns the first visible item of that name, or null. EXPECT_FALSE(item(...)) therefore
    // holds both for an item that does not exist and for one that is hidden.
    QQuickItem* item(const char* name) const
    {
        QQuickItem* found = nullptr;
        for (QQuickItem* candidate : views.findAll(QString::fromLatin1(name)))
            if (candidate->isVisible() && !found)
                found = candidate;
        return found;
    }
    // Without an item the size is the invalid -1 by -1, so a comparison fails with a message
    // instead of crashing on a null pointer.
    QSizeF size(QQuickItem* item) const { return item ? QSizeF(item->width(), item->height()) : QSizeF(); }
    // The colour drawn at the centre of an item.
    QColor pixelAt(QQuickItem* item)
    {
        const QImage image = views.grab();
        // Items are placed in view pixels and the picture is in device pixels. At a scale of 2, a
        // centre at (50, 20) is read at (100, 40).
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)) * scaleOf(image);
        return image.pixelColor(centre.toPoint());
    }
    // Image pixels per view pixel.
    qreal scaleOf(const QImage& image) { return qreal(image.width()) / views.window().width(); }
    static void expectNear(const QColor& actual, const QColor& expected, const char* what)
    {
        // Allows 6 steps out of 255 for what blending and rounding change in a drawn picture.
        // Alpha is not compared, because a grabbed pixel is already blended with its background.
        EXPECT_NEAR(actual.red(), expected.red(), 6) << what;
        EXPECT_NEAR(actual.green(), expected.green(), 6) << what;
        EXPECT_NEAR(actual.blue(), expected.blue(), 6) << what;
    }

    // A member of the derived class is destroyed before those of the base, so the window and its
    // items go before the page and the registry they show.
    test::ViewHarness views{&clock};
};

} // namespace

TEST_F(MCPScreenViews, TheScreenInItsStates)
{
    show();
    ASSERT_TRUE(item("emptyBanner"));
    // With no server listed there is nothing to refresh, so the pill is not shown at all.
    EXPECT_FALSE(item("refreshPill"));
    EXPECT_EQ(size(item("addPill")).height(), 22);
    QQuickItem* header = item("headerCard");
    QQuickItem* content = header->findChild<QQuickItem*>(QStringLiteral("cardContent"));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->position(), QPointF(11, 10));
    // The content starts 10 from the top and leaves the same below, which makes up the 20.
    EXPECT_EQ(header->height(), content->height() + 20);
    EXPECT_EQ(size(item("catalogTile")), QSizeF(26, 26));
    png(QStringLiteral("mcp-empty"));

    // The paste form: the sample under an empty editor, the error, what was skipped, busy.
    views.click(item("addPill"));
    EXPECT_TRUE(state.mcpAddOpen());
    EXPECT_FALSE(item("emptyBanner"));
    EXPECT_EQ(size(item("pasteEditor")).height(), 110);
    ASSERT_TRUE(item("pasteSample"));
    png(QStringLiteral("mcp-paste-sample"));
    screen().setDraft(QStringLiteral("   \n  "));
    views.settle();
    EXPECT_FALSE(item("pasteSample")) << "a draft of spaces is not empty";
    EXPECT_TRUE(item("importPill")->property("disabled").toBool());
    screen().setDraft(QStringLiteral("{\"servers\": [1, 2]}"));
    views.click(item("importPill"));
    ASSERT_TRUE(item("importBanner"));
    png(QStringLiteral("mcp-paste-error"));
    // The scripted server's two env names become the two secret rows counted further down,
    // although 5 is not a string. The other entry has no command and no url, so it is skipped.
    screen().setDraft(QStringLiteral(R"({"scripted":{"command":"%1","env":{"API_TOKEN":"x","MISSING":5}},"bad":{"args":[]}})")
                          .arg(QStringLiteral(MCP_SCRIPTED_PEER)));
    views.click(item("importPill"));
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(waitForKeyring(QStringLiteral("scripted")));
    png(QStringLiteral("mcp-paste-skipped"));
    // Holds the page in its busy state, with one server starting, until the clock is advanced near
    // the end of the test. The pictures up to there rely on it.
    screen().setDraft(QStringLiteral(R"({"silent":{"command":"/bin/sleep","args":["600"]}})"));
    views.click(item("importPill"));
    ASSERT_TRUE(waitForStatus(QStringLiteral("silent"), Case::starting));
    ASSERT_TRUE(item("headerSpinner"));
    EXPECT_TRUE(item("refreshPill")->property("disabled").toBool());
    png(QStringLiteral("mcp-paste-busy"));

    // Every status, local and remote, with the secrets of the scripted server.
    runTask(registry->addOrUpdate(test::localServer(QStringLiteral("missing"), QStringLiteral("/nonexistent/mcp-server"), {}), {}, false));
    MCPServerConfig off = test::localServer(QStringLiteral("off"), QStringLiteral("/bin/true"), {});
    off.enabled = false;
    runTask(registry->addOrUpdate(off, {}, false));
    runTask(registry->addOrUpdate(remote(QStringLiteral("remote")), {}, false));
    tokens->needClientID.insert(QStringLiteral("needsid"));
    runTask(registry->addOrUpdate(remote(QStringLiteral("needsid")), {}, true));
    ASSERT_EQ(status(QStringLiteral("remote")).kind, Case::needsAuthorization);
    ASSERT_EQ(status(QStringLiteral("needsid")).kind, Case::needsClientID);
    views.settle();
    EXPECT_TRUE(item("signInPill"));
    EXPECT_EQ(size(item("statusTile")), QSizeF(26, 26));
    EXPECT_EQ(size(item("statusDot")), QSizeF(8, 8));
    EXPECT_EQ(size(item("redirectCapsule")).height(), 22);
    EXPECT_EQ(size(item("clientIDCapsule")).height(), 22);
    EXPECT_EQ(views.findAll(QStringLiteral("secretRow")).size(), 2);
    png(QStringLiteral("mcp-statuses"));
    QList<QQuickItem*> dots = views.findAll(QStringLiteral("statusDot"));
    ASSERT_GE(dots.size(), 1);
    // The scripted server was the first one added, so the first dot is its own.
    expectNear(pixelAt(dots[0]), MCPLook::statusColor(int(Case::running)), "the running server's dot");
    // Lets the silent server time out before the field is used, so the page is no longer busy when
    // the Save pill is checked.
    ASSERT_TRUE(advanceUntil([&] { return !screen().busy(); }));

    // Typing into the client-id field while another card changes keeps text, caret and focus.
    QQuickItem* field = item("clientIDField");
    ASSERT_TRUE(field);
    views.click(field);
    views.type(QStringLiteral("abc"));
    EXPECT_EQ(state.mcpClientIDDrafts().value(QStringLiteral("needsid")), QStringLiteral("abc"));
    // Changes another card while the user is typing. If the list rebuilt its cards, the field
    // would be a new item without focus, so the same one has to keep its text, the caret after the
    // third letter and the focus.
    registry->disconnect(QStringLiteral("scripted"));
    views.settle();
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("abc"));
    EXPECT_EQ(field->property("cursorPosition").toInt(), 3);
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_FALSE(item("savePill")->property("disabled").toBool());
    png(QStringLiteral("mcp-client-form"));
}

TEST_F(MCPScreenViews, ARunningRemoteServerAndTheCatalogueMidConnect)
{
    // Signed in at the fake authorization server: its token stored and accepted.
    test::FakeAuthorizationServer authorization;
    authorization.validAccessTokens.append(QStringLiteral("granted"));
    // Replaced before show() builds the page, so the page is made for this registry from the
    // start.
    registry = std::make_unique<MCPRegistry>(MCPRegistry::defaultFilePath(), std::make_shared<GrantedTokens>());
    MCPServerConfig config;
    config.name = QStringLiteral("remote");
    config.url = authorization.endpoint().toString();
    // These stored tokens only make the card show a signed-in server. The connection gets its
    // token from GrantedTokens, which does not look in the keyring.
    storeTokens(config.name);
    runTask(registry->addOrUpdate(config, {}, false));
    ASSERT_EQ(status(config.name).kind, Case::running) << status(config.name).message.toStdString();
    show();
    screen().cards()->reread(config.name);
    ASSERT_TRUE(waitForKeyring(config.name));
    views.settle();
    QList<QQuickItem*> dots = views.findAll(QStringLiteral("statusDot"));
    ASSERT_EQ(dots.size(), 1);
    expectNear(pixelAt(dots[0]), MCPLook::statusColor(int(Case::running)), "the running server's dot");
    EXPECT_FALSE(item("signInPill"));
    png(QStringLiteral("mcp-remote-running"));

    // A catalogue entry mid-connect: its requests go to a proxy that never answers.
    test::ProviderTestServer silent;
    // A proxy that takes the request and stays silent holds the connect open for as long as the
    // picture needs.
    silent.setHandler([](const test::ReceivedRequest&) { return test::ScriptedResponse::noAnswer(); });
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), silent.port()));
    screen().connectCatalogEntry(QStringLiteral("github"));
    // Once the proxy has the request, the connect is known to be waiting on the network and not
    // still being prepared.
    ASSERT_TRUE(processEventsUntil([&] { return !silent.requests().empty(); }));
    views.settle();
    EXPECT_EQ(screen().connecting(), QStringLiteral("github"));
    png(QStringLiteral("mcp-catalog-connecting"));
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // Advancing the clock makes the connect give up, so it is over before the local proxy server
    // is destroyed.
    ASSERT_TRUE(advanceUntil([&] { return screen().connecting().isEmpty(); }));
}

TEST_F(MCPScreenViews, AnOpenToolList)
{
    test::requireServers();
    runTask(registry->addOrUpdate(test::everythingStdio(), {}, false));
    show();
    views.click(item("toolsHeader"));
    ASSERT_TRUE(item("enableAllPill"));
    EXPECT_GT(views.findAll(QStringLiteral("toolRow")).size(), 3);
    png(QStringLiteral("mcp-tools-open"));
    views.click(item("enableAllPill"));
    // Every tool is open after the click, so the pill has nothing left to do and must lock itself.
    EXPECT_TRUE(item("enableAllPill")->property("disabled").toBool());
    png(QStringLiteral("mcp-tools-all"));
}

TEST_F(MCPScreenViews, ThePillGallery)
{
    views.loadSource(QStringLiteral(R"(import QtQuick
import Vorlex.MCP.Views
Rectangle {
    color: "#141414"
    implicitHeight: column.implicitHeight + 20
    Column {
        id: column
        x: 10
        y: 10
        spacing: 8
        PanelPill { objectName: "plain"; title: "Reconnect"; symbol: "arrow.clockwise" }
        PanelPill { objectName: "hovered"; title: "Hovered" }
        PanelPill { objectName: "prominent"; title: "Import"; prominent: true }
        PanelPill { objectName: "salmon"; title: "Remove"; tint: MCPLook.dangerSalmon }
        PanelPill { objectName: "disabled"; title: "Disabled"; symbol: "plus"; disabled: true }
        PanelPill { objectName: "textOnly"; title: "Text only" }
    }
}
)"));
    for (const char* name : {"plain", "prominent", "salmon", "disabled", "textOnly"})
        EXPECT_EQ(size(item(name)).height(), 22) << name;
    EXPECT_GT(item("plain")->width(), item("textOnly")->width() - 20) << "the symbol adds its width";
    // The fade has to end before the picture is taken. The helper's 200 ms would cover it too, but
    // this one moves the clock in a single step.
    views.hover(item("hovered"));
    views.advance(200ms);
    png(QStringLiteral("mcp-pills"));
    // The accent at 0.88 over the dark ground, beside the label.
    QQuickItem* prominent = item("prominent");
    const QImage image = views.grab();
    // Five pixels in from the left edge at half height there is only fill, with no letter of the
    // label to disturb the colour.
    const QPointF edge = prominent->mapToScene(QPointF(5, prominent->height() / 2)) * scaleOf(image);
    const QColor drawn = image.pixelColor(edge.toPoint());
    const QColor ground(0x14, 0x14, 0x14);
    const QColor accent = MCPLook::accentBlue();
    // The expected colour is the accent over the ground by hand. For red that is 0.45 × 0.88 +
    // 0.078 × 0.12 = 0.405, or about 103 of 255.
    expectNear(drawn, QColor::fromRgbF(float(accent.redF() * 0.88 + ground.redF() * 0.12), float(accent.greenF() * 0.88 + ground.greenF() * 0.12),
                                       float(accent.blueF() * 0.88 + ground.blueF() * 0.12)), "the prominent pill");
    // A disabled pill takes no pointer.
    views.hover(item("disabled"));
    views.advance(200ms);
    EXPECT_FALSE(item("disabled")->property("lit").toBool());
}

TEST_F(MCPScreenViews, TheConnectCardWithOneEightAndNineClosedTools)
{
    NotchActions actions;
    // Only the prompt is cleared here and no answer is applied, as this test is about the drawing.
    actions.resolveMCPPrompt = [&](bool) { state.setMcpPrompt(std::nullopt); };
    MCPConnectedCard card(state, actions);
    QStringList names;
    for (int i = 1; i <= 9; ++i)
        names.append(QStringLiteral("write_tool_%1").arg(i));
    views.loadSource(QStringLiteral("import QtQuick\nimport Vorlex.MCP.Views\nRectangle { color: \"black\"; implicitHeight: card.implicitHeight\n"
                                    "required property MCPConnectedCard model\nMCPConnectedView { id: card; width: parent.width; card: parent.model } }\n"),
                     {{QStringLiteral("model"), QVariant::fromValue(&card)}}, 380);
    // The closed list shows at most eight names, so the counts take a single name, the full list
    // and the first one that ends in an ellipsis.
    for (int count : {1, 8, 9}) {
        state.setMcpPrompt(MCPConnectionPrompt{QStringLiteral("files"), QStringLiteral("Files"), 12, 12 - count, names.mid(0, count)});
        views.settle();
        // The view reports its own height to the state each time the prompt changes, so the two
        // must agree for every length of the list.
        EXPECT_EQ(state.mcpPromptContentHeight(), views.find(QStringLiteral("mcpConnectedCard"))->implicitHeight());
        png(QStringLiteral("mcp-card-%1").arg(count));
    }
    views.hover(item("enableAll"));
    views.advance(200ms);
    png(QStringLiteral("mcp-card-hover"));
    views.click(item("enableAll"));
    EXPECT_FALSE(state.mcpPrompt());
    EXPECT_EQ(state.mcpPromptContentHeight(), 0);
}

TEST_F(MCPScreenViews, InArabic)
{
    runTask(registry->addOrUpdate(test::scriptedPeer(), {}, false));
    // Switched before the scene is loaded, so the mirroring is in force from the first layout.
    Localization::shared().setLanguage(AppLanguage::arabic);
    views.loadSource(QStringLiteral("import QtQuick\nimport Vorlex.Platform.Quick\nimport Vorlex.MCP.Views\n"
                                    "MCPScreen { LayoutMirroring.enabled: Texts.rightToLeft; LayoutMirroring.childrenInherit: true }\n"),
                     {{QStringLiteral("screen"), QVariant::fromValue(&screen())}}, 380);
    views.click(item("toolsHeader"));
    ASSERT_TRUE(item("toolTick"));
    // The items compared have different parents, so each rectangle is mapped into scene
    // coordinates first.
    const auto rect = [](QQuickItem* it) { return it->mapRectToScene(QRectF(0, 0, it->width(), it->height())); };
    const QRectF card = rect(item("serverCard")->findChild<QQuickItem*>(QStringLiteral("cardContent")));
    // Everything starts at the right edge: pills, names and ticks alike.
    EXPECT_NEAR(rect(item("addPill")).right(), rect(item("headerCard")->findChild<QQuickItem*>(QStringLiteral("cardContent"))).right(), 0.5);
    // In the mirrored row the tile stands on the right, and the name ends 9 to the left of it. An
    // unmirrored row would have the name on the other side.
    EXPECT_NEAR(rect(item("serverName")).right(), rect(item("statusTile")).left() - 9, 0.5);
    EXPECT_NEAR(rect(item("statusText")).right(), rect(item("statusTile")).left() - 9, 0.5);
    EXPECT_NEAR(rect(item("toolTick")).right(), card.right(), 0.5);
    EXPECT_NEAR(rect(item("reconnectPill")).right(), card.right(), 0.5);
    EXPECT_NEAR(rect(item("removePill")).left(), card.left(), 0.5);
    // Remove stays at the end opposite to the other pills, so in the mirrored card it lies to the
    // left of Reconnect and must not overlap it.
    EXPECT_LT(rect(item("removePill")).right(), rect(item("reconnectPill")).left());
    png(QStringLiteral("mcp-arabic"));
    // The language is shared by all tests in the process, so it is put back. SetUp sets English as
    // well, which covers a test that stopped at an ASSERT above.
    Localization::shared().setLanguage(AppLanguage::english);
}
