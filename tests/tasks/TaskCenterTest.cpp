// The task center against the real Anthropic client and a local server that speaks its stream,
// a real tasks.json in the test's own home, real bash and a private session bus without a
// notification service (so notifications are log lines). The manual clock moves only once the
// run has armed the timer it waits on.
#include "tasks/TaskCenter.h"

#include "foundation/AppSettings.h"
#include "foundation/DBusCall.h"
#include "foundation/Localization.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "llm/ClaudeClient.h"
#include "llm/URLError.h"
#include "metrics/Metrics.h"
#include "notch/actions/NotchActions.h"
#include "state/AppState.h"
#include "state/views/ApprovalCardModel.h"
#include "support/ClientTestKit.h"
#include "support/ManualClock.h"
#include "support/PrivateBus.h"
#include "support/ProviderTestServer.h"
#include "support/RunTask.h"
#include "support/ScopedTimeZone.h"
#include "support/TestEnvironment.h"
#include "tasks/NotificationRoutesRecorder.h"
#include "tasks/TaskToolExecutor.h"
#include "tasks/policy/CommandSandbox.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

#include <csignal>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

[[maybe_unused]] testing::Environment* const g_bus = testing::AddGlobalTestEnvironment(new test::PrivateSessionBus);

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }
QString format(const char* key, const QVariantList& args)
{
    return Localization::shared().format(QString::fromLatin1(key), args);
}

const QString kWarning = QStringLiteral(
    "You have now made the exact same tool call(s) with the same arguments several times in a row and the result is "
    "not changing. Do not repeat them again: either change your approach (a different tool, different arguments, a "
    "different target) or stop and summarise where things stand.");
const QString kLoopStop = QStringLiteral(
    "The operation was stopped because the same tool call kept repeating without progress; you cannot call tools in "
    "this turn. Looking at the tool results above, tell the user in one or two sentences where the task actually "
    "stands and what still needs to be done.");
const QString kStepLimit = QStringLiteral(
    "The task hit the step limit; you cannot call tools in this turn. Looking at the tool results above, summarise "
    "where the task actually stands: what was completed, what is left over, and what was left in the working folder.");

// One reply as the Messages API answers a request that does not stream (the runs pass no text
// callback): its text (no text block when empty), then each tool use ("toolu_1", ...).
test::ScriptedResponse reply(const QString& text, const char* stop,
                             const std::vector<std::pair<const char*, QByteArray>>& toolUses = {}, int in = 10,
                             int out = 5)
{
    JSONValue::Array content;
    if (!text.isEmpty())
        content.push_back(JSONValue::object({{"type", JSONValue("text")}, {"text", JSONValue(text)}}));
    int n = 0;
    for (const auto& [name, input] : toolUses)
        content.push_back(JSONValue::object({{"type", JSONValue("tool_use")},
                                             {"id", JSONValue(QStringLiteral("toolu_%1").arg(++n))},
                                             {"name", JSONValue(name)},
                                             {"input", JSONValue::parse(input)}}));
    const JSONValue body = JSONValue::object(
        {{"id", JSONValue("msg_1")}, {"type", JSONValue("message")}, {"role", JSONValue("assistant")},
         {"model", JSONValue("m")}, {"content", JSONValue(std::move(content))}, {"stop_reason", JSONValue(stop)},
         {"usage", JSONValue::object({{"input_tokens", JSONValue(in)}, {"output_tokens", JSONValue(out)}})}});
    return test::ScriptedResponse::json(200, body.jsonBytes());
}

test::ScriptedResponse textReply(const QString& text, const char* stop = "end_turn", int in = 10, int out = 5)
{
    return reply(text, stop, {}, in, out);
}

test::ScriptedResponse toolReply(const char* name, const char* input) { return reply({}, "tool_use", {{name, input}}); }

test::ScriptedResponse badRequest()
{
    return test::ScriptedResponse::json(400, R"({"type":"error","error":{"type":"invalid_request_error","message":"no"}})");
}

QString describe(const ToolOutcome& outcome)
{
    if (const auto* t = std::get_if<ToolOutcome::Text>(&outcome.value()))
        return QStringLiteral("text ") + t->text;
    if (const auto* f = std::get_if<ToolOutcome::Failure>(&outcome.value()))
        return QStringLiteral("failure ") + f->text;
    return QStringLiteral("image");
}

// A model client whose every request ends as the transport's own cancel.
class CutShortClient : public LLMClient {
public:
    QCoro::Task<AssistantTurn> send(QString, QString, QString, JSONValue::Array, std::vector<ToolDefinition>, bool,
                                    TextCallback, CancelToken) override
    {
        throw URLError(URLError::Code::cancelled);
        co_return AssistantTurn();
    }
};

class TaskCenterTest : public testing::Test {
protected:
    void SetUp() override
    {
        SettingsStore& shared = SettingsStore::shared();
        shared.set(QStringLiteral("analyticsEnabled"), JSONValue(false));
        shared.set(ClaudeClient::kEndpointSetting, JSONValue(server.url().toString()));
        shared.remove(QStringLiteral("effort"));
        AppSettings::shared().setProvider(AIProvider::claude);
        center.setClient(client);
        log.take();
    }
    void TearDown() override
    {
        for (const AgentTask& task : center.store().tasks())
            center.cancelTask(task.id);
        EXPECT_TRUE(test::processEventsUntil([&] {
            return std::none_of(center.store().tasks().begin(), center.store().tasks().end(),
                                [&](const AgentTask& task) { return center.isRunning(task.id); });
        }));
        TaskStore::drain();
        // No notification of a run is still on its way to the bus when the center goes.
        EXPECT_TRUE(test::processEventsUntil([] { return dbusCallsInFlight() == 0; }));
    }

    AgentTask finished(const QUuid& id)
    {
        EXPECT_TRUE(test::processEventsUntil([&] { return !center.isRunning(id); }));
        return center.store().task(id).value_or(AgentTask());
    }
    QStringList steps(const QUuid& id)
    {
        QStringList texts;
        if (const std::optional<AgentTask> task = center.store().task(id))
            for (const TaskStep& step : task->steps)
                texts.push_back(step.text);
        return texts;
    }
    bool waitFor(const std::function<bool()>& condition) { return test::processEventsUntil(condition); }
    // Waits for a log line; returns every line taken meanwhile.
    QStringList logUntil(const QString& line)
    {
        QStringList lines;
        test::processEventsUntil([&] {
            lines += log.take();
            return lines.contains(line);
        });
        return lines;
    }
    QJsonObject body(size_t i) const { return QJsonDocument::fromJson(server.requests().at(i).body).object(); }
    QJsonArray messages(size_t i) const { return body(i)[QStringLiteral("messages")].toArray(); }
    QJsonArray lastContent(size_t i) const
    {
        return messages(i).last().toObject()[QStringLiteral("content")].toArray();
    }
    static QString blockText(const QJsonValue& block) { return block[QStringLiteral("text")].toString(); }
    bool withoutTools(size_t i) const
    {
        return body(i)[QStringLiteral("tool_choice")].toObject()[QStringLiteral("type")].toString() == "none";
    }

    // A task in the store that nothing runs, for the dispatch and the strip.
    QUuid addTask(TaskStatus status, const QString& prompt = QStringLiteral("Tidy the folder"),
                  std::optional<QString> pending = std::nullopt)
    {
        AgentTask task;
        task.id = QUuid::createUuid();
        task.prompt = prompt;
        task.status = status;
        task.createdAt = task.updatedAt = clock.now();
        task.workspacePath = workspace.path();
        task.pendingCommand = std::move(pending);
        center.store().add(task);
        return task.id;
    }
    ToolOutcome call(const QUuid& id, const char* name, const char* input, CancelToken token = {})
    {
        return test::runTask(center.executeTool(QString::fromLatin1(name), test::json(input), id, executor, token));
    }
    // Starts a tool call that waits for the user; returns its outcome once it ends.
    std::shared_ptr<test::detail::Outcome<ToolOutcome>> startCall(const QUuid& id, const char* name, const QString& input)
    {
        auto outcome = std::make_shared<test::detail::Outcome<ToolOutcome>>();
        test::detail::drive(center.executeTool(QString::fromLatin1(name), JSONValue::parse(input), id, executor, {}), outcome);
        EXPECT_TRUE(waitFor([&] { return center.awaitsApproval(id); }));
        return outcome;
    }
    // Moves the clock past the strip's debounce and runs the refresh it queued.
    void settle()
    {
        clock.advance(TaskCenter::stripDebounce);
        QCoreApplication::processEvents();
    }

    test::ScopedTimeZone zone{"UTC"};
    test::ManualClock clock;
    test::ProviderTestServer server;
    std::shared_ptr<ClaudeClient> client = std::make_shared<ClaudeClient>(
        HTTPSession(), [] { return std::optional<QString>(QStringLiteral("sk-ant-test")); });
    test::LogLines log;
    TaskCenter center;
    QTemporaryDir workspace;
    TaskToolExecutor executor{workspace.path()};
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/state-settings.json")};
    AppState state{settings};
};

} // namespace

TEST_F(TaskCenterTest, AFirstReplyWithoutToolsEndsTheTask)
{
    struct Case {
        QString reply;
        int in, out;
        QString result;
        std::optional<int64_t> total;
    };
    const Case cases[] = {
        {QStringLiteral("All six files are summed up."), 10, 5, QStringLiteral("All six files are summed up."), 15},
        {QString(), 10, 5, text("tasks.result.completed"), 15},
        {QStringLiteral("Fine."), 0, 0, QStringLiteral("Fine."), std::nullopt},
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        server.enqueue(textReply(c.reply, "end_turn", c.in, c.out));
        const QUuid id = center.createTask(QStringLiteral("Sum up the files"), std::nullopt);
        const AgentTask task = finished(id);
        EXPECT_EQ(task.status, TaskStatus::done);
        EXPECT_EQ(task.resultText, c.result);
        EXPECT_EQ(task.tokenTotal, c.total);
        EXPECT_EQ(steps(id), (QStringList{text("tasks.step.started"), text("tasks.step.completed")}));
        ASSERT_EQ(server.requests().size(), ++sent);
        const QStringList lines = logUntil("INFO Bildirim (paketsiz mod): Task finished — Sum up the files");
        EXPECT_TRUE(lines.contains("INFO Görev Sum up the files… adım 1/100")) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains("INFO Görev tamamlandı: Sum up the files"));
        EXPECT_TRUE(lines.contains("INFO Görev oluşturuldu: \"Sum up the files\" — klasör: " + task.workspacePath));
    }

    // The first message names the task, its folder and the day in the interface language.
    const QJsonArray first = messages(0);
    ASSERT_EQ(first.size(), 1);
    const AgentTask task = center.store().tasks().back();
    EXPECT_EQ(blockText(first[0].toObject()[QStringLiteral("content")].toArray()[0]),
              "# TASK\nSum up the files\n\n# WORKSPACE\n" + task.workspacePath +
                  "\n\nToday's date: 31 January 2026 Saturday");
    QStringList tools;
    for (const QJsonValue& tool : body(0)[QStringLiteral("tools")].toArray())
        tools.push_back(tool[QStringLiteral("name")].toString());
    EXPECT_EQ(tools, (QStringList{"run_shell", "read_file", "write_file", "render_pdf", "run_script", "web_search",
                                  "web_fetch"}));
    EXPECT_TRUE(task.workspacePath.startsWith(Paths::documentsDir() + "/Vorlex Tasks/2026-01-31 09.15 — Sum up the files · "));
    EXPECT_TRUE(QFileInfo(task.workspacePath).isDir());
}

TEST_F(TaskCenterTest, FiveIdenticalBatchesBrakeTheLoopAndOneRequestWithoutToolsClosesIt)
{
    SettingsStore::shared().set(QStringLiteral("analyticsEnabled"), JSONValue(true));
    struct Case {
        test::ScriptedResponse closing;
        QString result;
    };
    Case cases[] = {
        {textReply(QStringLiteral("It kept failing.")), QStringLiteral("It kept failing.")},
        // A closing request that fails still ends the task done.
        {badRequest(), text("tasks.result.stepLimit")},
    };
    for (Case& c : cases) {
        const size_t first = server.requests().size();
        const int64_t brakes = Metrics::shared().bucket().runs.count("task_loop_brake")
            ? Metrics::shared().bucket().runs.at("task_loop_brake") : 0;
        for (int i = 0; i < 5; ++i)
            server.enqueue(toolReply("list_things", "{}"));
        server.enqueue(c.closing);
        const QUuid id = center.createTask(QStringLiteral("Loop"), std::nullopt);
        const AgentTask task = finished(id);
        EXPECT_EQ(task.status, TaskStatus::done);
        EXPECT_EQ(task.resultText, c.result);
        ASSERT_EQ(server.requests().size(), first + 6);
        for (size_t batch = 1; batch <= 5; ++batch) {
            const QJsonArray content = lastContent(first + batch);
            QStringList notices;
            for (qsizetype i = 1; i < content.size(); ++i)
                notices.push_back(blockText(content[i]));
            const QStringList expected = batch == 5 ? QStringList{kLoopStop}
                : batch >= 3                         ? QStringList{kWarning}
                                                     : QStringList{};
            EXPECT_EQ(notices, expected) << batch;
            EXPECT_EQ(content[0][QStringLiteral("content")].toArray()[0][QStringLiteral("text")].toString(),
                      "There is no tool called list_things.");
            EXPECT_EQ(withoutTools(first + batch), batch == 5) << batch;
        }
        EXPECT_EQ(steps(id), (QStringList{text("tasks.step.started"), text("tasks.step.loopStop"),
                                          text("tasks.step.completed")}));
        const QStringList lines = logUntil("INFO Görev tamamlandı: Loop");
        for (const char* line : {"INFO Görevde döngü freni: aynı araç çağrıları 3. kez — modele uyarı düşüldü.",
                                 "INFO Görevde döngü freni: aynı araç çağrıları 4. kez — modele uyarı düşüldü.",
                                 "HATA Görevde döngü freni: aynı araç çağrıları 5 kez tekrarlandı, tur kapatılıyor."})
            EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const QString& l) { return l.startsWith("HATA Görev kapanış özeti alınamadı: "); }),
                  c.result == text("tasks.result.stepLimit") ? 1 : 0);
        EXPECT_TRUE(waitFor([&] { return Metrics::shared().bucket().runs.count("task_loop_brake") &&
                                         Metrics::shared().bucket().runs.at("task_loop_brake") == brakes + 1; }));
    }
}

TEST_F(TaskCenterTest, TheTurnLimitClosesWithAStepLimitNoticeAfterABatchOrAPause)
{
    // One hundred batches of different calls, or 99 and then a paused reply in the last turn.
    for (const bool pausedLast : {false, true}) {
        const size_t first = server.requests().size();
        server.setHandler([&, first](const test::ReceivedRequest&) {
            const size_t n = server.requests().size() - 1 - first;
            if (n == 100)
                return textReply(QStringLiteral("Half of it is done."));
            if (n == 99 && pausedLast)
                return textReply(QString(), "pause_turn");
            return reply({}, "tool_use", {{"count", "{\"n\":" + QByteArray::number(qulonglong(n)) + "}"}});
        });
        const QUuid id = center.createTask(QStringLiteral("Count"), std::nullopt);
        const AgentTask task = finished(id);
        server.setHandler({});
        EXPECT_EQ(task.status, TaskStatus::done);
        EXPECT_EQ(task.resultText, QStringLiteral("Half of it is done."));
        ASSERT_EQ(server.requests().size(), first + 101);
        EXPECT_FALSE(withoutTools(first + 99));
        EXPECT_TRUE(withoutTools(first + 100));
        const QJsonArray closing = messages(first + 100);
        if (pausedLast) {
            // The paused reply is last: the notice comes in a message of its own.
            EXPECT_EQ(closing[closing.size() - 2][QStringLiteral("role")].toString(), "assistant");
            EXPECT_EQ(lastContent(first + 100).size(), 1);
        }
        EXPECT_EQ(blockText(lastContent(first + 100).last()), kStepLimit);
        EXPECT_EQ(steps(id), (QStringList{text("tasks.step.started"), text("tasks.step.stepLimit"),
                                          text("tasks.step.completed")}));
        EXPECT_TRUE(logUntil("INFO Görev tamamlandı: Count").contains("INFO Görev Count… adım 100/100"));
    }
}

TEST_F(TaskCenterTest, PausedRepliesGoOnForClaudeAndOnceForOtherProviders)
{
    struct Case {
        AIProvider provider;
        QStringList replies;
        QString result;
    };
    const Case cases[] = {
        {AIProvider::claude, {"", "still searching", "Found it."}, QStringLiteral("Found it.")},
        {AIProvider::openai, {"first", "second"}, QStringLiteral("second")},
    };
    for (const Case& c : cases) {
        AppSettings::shared().setProvider(c.provider);
        const size_t first = server.requests().size();
        for (qsizetype i = 0; i < c.replies.size(); ++i)
            server.enqueue(textReply(c.replies[i], i + 1 < c.replies.size() || c.provider != AIProvider::claude
                                                       ? "pause_turn" : "end_turn"));
        const AgentTask task = finished(center.createTask(QStringLiteral("Search"), std::nullopt));
        EXPECT_EQ(task.resultText, c.result);
        ASSERT_EQ(server.requests().size(), first + size_t(c.replies.size()));
        // A paused reply is continued without a user message of ours.
        EXPECT_EQ(messages(first + 1).last()[QStringLiteral("role")].toString(), "assistant");
    }
}

TEST_F(TaskCenterTest, OnlyTheThreeNewestToolResultsKeepLongOutput)
{
    server.enqueue(reply({}, "tool_use", {{"read_file", R"({"path":"a.txt"})"}, {"read_file", R"({"path":"b.txt"})"}}));
    for (const char* input : {R"({"n":1})", R"({"n":2})", R"({"n":3})"})
        server.enqueue(toolReply("count", input));
    server.enqueue(textReply(QStringLiteral("Read.")));
    const QUuid id = center.createTask(QStringLiteral("Read both"), std::nullopt);
    // The run waits for its first reply; the files are there before the model asks for them.
    const QString folder = center.store().task(id)->workspacePath;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("a.txt", QByteArray(1500, 'a'));
    write("b.txt", QByteArray(1501, 'b'));
    EXPECT_EQ(finished(id).status, TaskStatus::done);
    ASSERT_EQ(server.requests().size(), 5u);
    const auto outputs = [&](size_t request) {
        QStringList texts;
        for (const QJsonValue& result : messages(request)[2][QStringLiteral("content")].toArray())
            texts.push_back(result[QStringLiteral("content")].toArray()[0][QStringLiteral("text")].toString());
        return texts;
    };
    EXPECT_EQ(outputs(3), (QStringList{QString(1500, 'a'), QString(1501, 'b')})) << "three tool results";
    EXPECT_EQ(outputs(4), (QStringList{QString(1500, 'a'),
                                       QString(600, 'b') + QStringLiteral("\n…[output of an earlier step was shortened]")}));
    EXPECT_EQ(steps(id).mid(1, 2), (QStringList{format("tasks.step.read", {"a.txt"}), format("tasks.step.read", {"b.txt"})}));
}

TEST_F(TaskCenterTest, ProviderHostedSearchesAndPageReadsBecomeSteps)
{
    const QUuid id = addTask(TaskStatus::running);
    const QString url = "https://example.org/" + QString(61, 'p');
    ASSERT_EQ(url.size(), 81);
    center.logServerToolSteps(*test::json(QStringLiteral(R"([
        {"type":"text","text":"Looking."},
        {"type":"server_tool_use","id":"s1","name":"web_search","input":{"query":"tide tables"}},
        {"type":"server_tool_use","id":"s2","name":"web_search","input":{}},
        {"type":"server_tool_use","id":"s3","name":"web_fetch","input":{"url":"%1"}},
        {"type":"server_tool_use","id":"s4","name":"web_fetch","input":{}},
        {"type":"server_tool_use","id":"s5","name":"code_execution","input":{"code":"1"}},
        {"type":"web_search_tool_result","tool_use_id":"s1","content":[]}
    ])").arg(url).toUtf8().constData()).arrayValue(), id);
    EXPECT_EQ(steps(id), (QStringList{format("tasks.step.webSearch", {"tide tables"}), format("tasks.step.webSearch", {"…"}),
                                      format("tasks.step.pageRead", {url.left(80) + "…"})}));
}

TEST_F(TaskCenterTest, EndingsOfACancelledOrFailedRun)
{
    // Cancelled while the request is under way: stopped by the user.
    server.enqueue(test::ScriptedResponse::noAnswer());
    QUuid id = center.createTask(QStringLiteral("Wait for it"), std::nullopt);
    ASSERT_TRUE(server.waitForRequests(1));
    center.cancelTask(id);
    AgentTask task = finished(id);
    EXPECT_EQ(task.status, TaskStatus::cancelled);
    EXPECT_EQ(task.resultText, text("tasks.result.stoppedByUser"));
    EXPECT_EQ(steps(id), (QStringList{text("tasks.step.started"), text("tasks.step.stopped")}));
    QStringList lines = logUntil("INFO Görev iptal edildi: Wait for it");
    EXPECT_TRUE(lines.filter("Bildirim (paketsiz mod)").isEmpty()) << "no notification";

    // Cancelled while it waits for the user: neither answer is written, the model hears nothing.
    server.enqueue(toolReply("run_shell", R"({"command":"mv a.txt b.txt"})"));
    id = center.createTask(QStringLiteral("Move it"), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return center.awaitsApproval(id); }));
    EXPECT_EQ(center.store().task(id)->status, TaskStatus::waitingApproval);
    const size_t sent = server.requests().size();
    center.cancelTask(id);
    task = finished(id);
    EXPECT_EQ(task.status, TaskStatus::cancelled);
    EXPECT_EQ(task.pendingCommand, std::nullopt);
    EXPECT_EQ(steps(id), (QStringList{text("tasks.step.started"), text("tasks.step.stopped")}));
    EXPECT_EQ(server.requests().size(), sent);

    // Cancelled while the allowed command runs: its process is stopped with the task.
    server.enqueue(toolReply("run_shell", R"({"command":"echo $$ > pid; sleep 600"})"));
    id = center.createTask(QStringLiteral("Sleep"), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return center.awaitsApproval(id); }));
    const QString pidFile = center.store().task(id)->workspacePath + "/pid";
    center.resolveApproval(id, true);
    ASSERT_TRUE(waitFor([&] { return QFile(pidFile).size() > 0; }));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = file.readAll().trimmed().toInt();
    ASSERT_GT(pid, 0);
    center.cancelTask(id);
    task = finished(id);
    EXPECT_EQ(task.status, TaskStatus::cancelled);
    EXPECT_EQ(steps(id), (QStringList{text("tasks.step.started"), text("tasks.step.approved"),
                                      format("tasks.step.command", {"echo $$ > pid; sleep 600"}),
                                      text("tasks.step.stopped")}));
    EXPECT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0; })) << "the command's process is gone";

    // A request cut short by the transport: cancelled, without a result, step or log line.
    center.setClient(std::make_shared<CutShortClient>());
    log.take();
    id = center.createTask(QStringLiteral("Cut"), std::nullopt);
    task = finished(id);
    EXPECT_EQ(task.status, TaskStatus::cancelled);
    EXPECT_EQ(task.resultText, QString());
    EXPECT_EQ(steps(id), QStringList{text("tasks.step.started")});
    EXPECT_TRUE(log.take().filter("Görev iptal edildi").isEmpty());
    center.setClient(client);

    // A failing request: failed, with the error as result, step and notification.
    server.enqueue(badRequest());
    id = center.createTask(QStringLiteral("Fail"), std::nullopt);
    task = finished(id);
    EXPECT_EQ(task.status, TaskStatus::failed);
    EXPECT_FALSE(task.resultText.isEmpty());
    EXPECT_EQ(steps(id), (QStringList{text("tasks.step.started"), format("tasks.step.error", {task.resultText})}));
    lines = logUntil("INFO Bildirim (paketsiz mod): Task failed — Fail");
    EXPECT_TRUE(lines.contains("HATA Görev hatası (Fail): " + task.resultText));
}

TEST_F(TaskCenterTest, MissingOrMistypedArgumentsAreRefusedWithoutAStep)
{
    const QUuid id = addTask(TaskStatus::running);
    struct Case {
        const char* name;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"run_shell", "{}", "failure command parametresi eksik."},
        {"run_shell", R"({"command":5})", "failure command parametresi eksik."},
        {"read_file", R"({"path":1})", "failure path parametresi eksik."},
        {"write_file", R"({"path":"a.txt"})", "failure The path and content parameters are required."},
        {"render_pdf", R"({"html":"<p>x</p>","file_name":7})", "failure The html and file_name parameters are required."},
        {"run_script", R"({"source":"ls"})", "failure The script parameter is missing."},
        {"Run_shell", R"({"command":"ls"})", "failure There is no tool called Run_shell."},
        {"run_applescript", R"({"script":"ls"})", "failure There is no tool called run_applescript."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(call(id, c.name, c.input)), QString::fromUtf8(c.expected)) << c.name << " " << c.input;
    EXPECT_EQ(steps(id), QStringList());
    const QStringList lines = log.take();
    EXPECT_TRUE(lines.contains(R"(INFO Görev aracı: run_shell {"command":5})"));

    // Only a JSON true overwrites.
    QFile existing(workspace.filePath("a.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    EXPECT_EQ(describe(call(id, "write_file", R"({"path":"a.txt","content":"new","overwrite":"true"})")),
              "failure " + format("tasks.tool.error.exists", {"a.txt"}));
    EXPECT_EQ(steps(id), QStringList{format("tasks.step.wrote", {"a.txt"})});
}

TEST_F(TaskCenterTest, CommandsRunByTheirVerdictAndWaitForTheUsersAnswer)
{
    const QUuid id = addTask(TaskStatus::running, QStringLiteral("Tidy the folder"));
    center.attachState(state);
    settle();
    ApprovalCardModel card(state, NotchActions());

    // Blocked: a step, nothing runs.
    EXPECT_TRUE(describe(call(id, "run_shell", R"({"command":"sudo touch made.txt"})"))
                    .startsWith("failure This command was not run because of policy: "));
    EXPECT_FALSE(QFile::exists(workspace.filePath("made.txt")));
    EXPECT_EQ(steps(id), QStringList{format("tasks.step.commandBlocked", {"sudo touch made.txt"})});

    // Needs approval: the card comes with the strip's refresh, Allow runs it, a second answer
    // changes nothing.
    QFile made(workspace.filePath("a.txt"));
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    auto pending = startCall(id, "run_shell", R"({"command":"mv a.txt b.txt"})");
    EXPECT_EQ(center.store().task(id)->pendingCommand, QStringLiteral("mv a.txt b.txt"));
    clock.advance(TaskCenter::stripDebounce - 1ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(card.present());
    clock.advance(1ms);
    QCoreApplication::processEvents();
    ASSERT_TRUE(card.present());
    EXPECT_EQ(state.approvalRequest()->taskID, id);
    EXPECT_EQ(card.taskTitle(), QStringLiteral("Tidy the folder"));
    EXPECT_EQ(card.command(), QStringLiteral("mv a.txt b.txt"));
    EXPECT_EQ(state.title(), text("tasks.strip.waiting"));
    center.resolveApproval(id, true);
    ASSERT_TRUE(waitFor([&] { return pending->done; }));
    EXPECT_TRUE(describe(*pending->value).startsWith("text ")) << describe(*pending->value).toStdString();
    EXPECT_TRUE(QFile::exists(workspace.filePath("b.txt")));
    center.resolveApproval(id, false);
    EXPECT_EQ(steps(id).mid(1), (QStringList{text("tasks.step.approved"), format("tasks.step.command", {"mv a.txt b.txt"})}));
    EXPECT_EQ(center.store().task(id)->status, TaskStatus::running);
    settle();
    EXPECT_FALSE(card.present());

    // Denied.
    pending = startCall(id, "run_shell", R"({"command":"mv b.txt c.txt"})");
    center.resolveApproval(id, false);
    ASSERT_TRUE(waitFor([&] { return pending->done; }));
    EXPECT_EQ(describe(*pending->value),
              "failure The user did not allow this command. Try another way or skip this step.");
    EXPECT_TRUE(QFile::exists(workspace.filePath("b.txt")));
    EXPECT_EQ(steps(id).last(), text("tasks.step.denied"));

    // A long command, and one with a direction override: whole and exact in the record, whole on
    // the card with the override shown, cut in the step and the notification.
    const QString command = "mv b.txt \u202Etxt.d" + QString(291, 'x');
    log.take();
    pending = startCall(id, "run_shell", QString::fromStdString(JSONValue::object({{"command", JSONValue(command)}}).jsonString()));
    EXPECT_EQ(center.store().task(id)->pendingCommand, command);
    settle();
    EXPECT_EQ(card.command(), "mv b.txt \u27E8U+202E\u27E9txt.d" + QString(291, 'x'));
    const QString shown = "mv b.txt \u27E8U+202E\u27E9txt.d" + QString(45, 'x') + "…";
    logUntil("INFO Bildirim (paketsiz mod): A task needs your approval — " + format("tasks.notify.approval.body", {shown}));
    center.resolveApproval(id, false);
    ASSERT_TRUE(waitFor([&] { return pending->done; }));

    // Cancelled while it waits: stopped, and neither answer is written.
    const int before = int(steps(id).size());
    CancelSource source;
    auto outcome = std::make_shared<test::detail::Outcome<ToolOutcome>>();
    test::detail::drive(center.executeTool("run_shell", test::json(R"({"command":"mv b.txt c.txt"})"), id, executor,
                                           source.token()),
                        outcome);
    ASSERT_TRUE(center.awaitsApproval(id));
    source.cancel();
    EXPECT_FALSE(center.awaitsApproval(id));
    ASSERT_TRUE(waitFor([&] { return outcome->done; }));
    EXPECT_EQ(describe(*outcome->value), "failure The task was stopped.");
    EXPECT_EQ(int(steps(id).size()), before);
}

TEST_F(TaskCenterTest, ScriptsTheyAllowRunInTheSandboxWithTheFolderWritableAndTheRestWait)
{
    const QUuid id = addTask(TaskStatus::running);
    // Allowed and acting for nobody: in the sandbox, where only the working folder is writable.
    if (CommandSandbox::shared().available()) {
        EXPECT_EQ(describe(call(id, "run_script", R"({"script":"echo made > made.txt"})")),
                  "text The script ran successfully.");
        QFile made(workspace.filePath("made.txt"));
        ASSERT_TRUE(made.open(QIODevice::ReadOnly));
        EXPECT_EQ(made.readAll(), "made\n");
        EXPECT_EQ(steps(id), QStringList{text("tasks.step.appleScript")});
    }
    // One that types for the user, or that the policy holds, waits for the answer.
    for (const char* script : {R"({"script":"xdotool type hello"})", R"({"script":"mv made.txt other.txt"})"}) {
        auto pending = startCall(id, "run_script", QString::fromUtf8(script));
        EXPECT_EQ(center.store().task(id)->status, TaskStatus::waitingApproval);
        center.resolveApproval(id, false);
        ASSERT_TRUE(waitFor([&] { return pending->done; }));
        EXPECT_EQ(describe(*pending->value),
                  "failure The user did not allow this script. Try another way or skip this step.");
    }
    EXPECT_TRUE(describe(call(id, "run_script", R"({"script":"sudo ls"})"))
                    .startsWith("failure This script was not run because of policy: "));
    EXPECT_EQ(steps(id).last(), format("tasks.step.commandBlocked", {"sudo ls"}));
}

TEST_F(TaskCenterTest, TheStripCountsActiveTasksAndTheCardShowsTheNewestWaitingOne)
{
    const QUuid older = addTask(TaskStatus::running, QStringLiteral("Older"));
    const QUuid newer = addTask(TaskStatus::running, QStringLiteral("Newer"));
    center.attachState(state);
    EXPECT_FALSE(state.visible()) << "the first refresh comes after the debounce";
    settle();
    EXPECT_EQ(state.phase(), AppState::Phase::task);
    EXPECT_EQ(state.title(), format("tasks.strip.runningMany", {2}));

    const auto wait = [&](const QUuid& id, const QString& command) {
        AgentTask* task = center.store().find(id);
        task->status = TaskStatus::waitingApproval;
        task->pendingCommand = command;
        center.store().save();
    };
    wait(older, QStringLiteral("mv a b"));
    wait(newer, QStringLiteral("mv c d"));
    settle();
    EXPECT_EQ(state.title(), text("tasks.strip.waiting"));
    EXPECT_EQ(state.approvalRequest(), (ApprovalRequest{newer, QStringLiteral("Newer"), QStringLiteral("mv c d"), {}}));
    center.store().find(newer)->status = TaskStatus::done;
    center.store().save();
    settle();
    EXPECT_EQ(state.approvalRequest()->taskID, older);

    // While the user talks with the assistant the card waits.
    center.store().find(older)->status = TaskStatus::done;
    center.store().save();
    settle();
    EXPECT_FALSE(state.approvalRequest());
    EXPECT_FALSE(state.visible()) << "the last active task ended while the strip showed";
    state.setPhase(AppState::Phase::listening);
    wait(older, QStringLiteral("mv e f"));
    settle();
    EXPECT_FALSE(state.approvalRequest());
    state.setPhase(AppState::Phase::idle);
    settle();
    EXPECT_EQ(state.approvalRequest()->command, QStringLiteral("mv e f"));

    // The agent's own question stays when no task waits.
    center.store().find(older)->status = TaskStatus::done;
    center.store().save();
    settle();
    const ApprovalRequest agents{QUuid::createUuid(), QStringLiteral("Terminal"), QStringLiteral("ls"), QStringLiteral("Run?")};
    state.setApprovalRequest(agents);
    center.store().save();
    settle();
    EXPECT_EQ(state.approvalRequest(), agents);
}

TEST_F(TaskCenterTest, WorkingFolderNames)
{
    const QDateTime at(QDate(2025, 3, 14), QTime(9, 30));
    const QString stamp = QStringLiteral("2025-03-14 09.30");
    struct Case {
        QString title;
        QString name;
    };
    const Case cases[] = {
        {QStringLiteral("Quarterly report"), stamp + " — Quarterly report · 1F3A9C2B"},
        {QString(60, 'r'), stamp + " — " + QString(40, 'r') + " · 1F3A9C2B"},
        {QStringLiteral("!!! ?? 🎉 …"), stamp + " · 1F3A9C2B"},
        {QStringLiteral("a/b\nc\t d  "), stamp + " — abc\t d · 1F3A9C2B"},
        {QString(), stamp + " · 1F3A9C2B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TaskCenter::workingFolderName(c.title, at, QStringLiteral("1F3A9C2B")), c.name) << c.title.toStdString();

    // Forty characters of Devanagari, or of stacked marks, pass 255 bytes: whole characters go.
    for (const QString& character : {QStringLiteral("क्षि"), QStringLiteral("a") + QString(12, QChar(0x0301))}) {
        const QString title = character.repeated(40);
        const QString name = TaskCenter::workingFolderName(title, at, QStringLiteral("1F3A9C2B"));
        EXPECT_LE(name.toUtf8().size(), 255);
        const QString kept = name.mid(stamp.size() + 3).chopped(11);
        EXPECT_GT(kept.size(), 0);
        EXPECT_EQ(kept.size() % character.size(), 0) << "cut at a character's end";
        EXPECT_TRUE(title.startsWith(kept));
    }

    // Two in the same minute differ; a documents folder that cannot hold them gives way to the
    // data folder.
    const QString first = TaskCenter::makeWorkingFolder(QStringLiteral("Report"));
    const QString second = TaskCenter::makeWorkingFolder(QStringLiteral("Report"));
    EXPECT_NE(first, second);
    EXPECT_TRUE(QFileInfo(first).isDir() && QFileInfo(second).isDir());
    QDir(Paths::documentsDir() + "/Vorlex Tasks").removeRecursively();
    QFile blocker(Paths::documentsDir() + "/Vorlex Tasks");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    log.take();
    const QString fallback = TaskCenter::makeWorkingFolder(QStringLiteral("Report"));
    EXPECT_TRUE(fallback.startsWith(Paths::dataDir() + "/gorevler/")) << fallback.toStdString();
    EXPECT_TRUE(QFileInfo(fallback).isDir());
    const QStringList lines = log.take();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("HATA Belgeler'de çalışma klasörü açılamadı ("));
}

TEST_F(TaskCenterTest, CreatedTasksKeepATrimmedTitleAndAWaitingOneIsInterruptedAtTheNextLoad)
{
    server.enqueue(textReply(QStringLiteral("ok")));
    server.enqueue(textReply(QStringLiteral("ok")));
    const QUuid titled = center.createTask(QStringLiteral("Write the summary"), QStringLiteral("  Summary \n"));
    const QUuid untitled = center.createTask(QStringLiteral("Write the summary"), QString());
    EXPECT_EQ(center.store().task(titled)->customTitle, QStringLiteral("Summary"));
    EXPECT_EQ(center.store().task(untitled)->customTitle, std::nullopt);
    EXPECT_TRUE(QFileInfo(center.store().task(titled)->workspacePath).fileName().contains(" — Summary · "));
    EXPECT_FALSE(QFileInfo(center.store().task(untitled)->workspacePath).fileName().contains("—"));
    finished(titled);
    finished(untitled);

    const QUuid waiting = addTask(TaskStatus::waitingApproval, QStringLiteral("Left waiting"), QStringLiteral("mv a b"));
    TaskStore::drain();
    TaskStore reloaded;
    EXPECT_EQ(reloaded.task(waiting)->status, TaskStatus::interrupted);
}

TEST_F(TaskCenterTest, TheApprovalDrillAsksOnceAndRunsNothing)
{
    for (const int answer : {1, 0, -1}) {
        center.startApprovalDrill();
        const AgentTask started = center.store().tasks().front();
        const QUuid id = started.id;
        EXPECT_EQ(started.prompt, text("tasks.drill.prompt"));
        EXPECT_EQ(started.workspacePath, QDir::tempPath());
        ASSERT_TRUE(waitFor([&] { return clock.pendingTimers(TaskCenter::drillWait) > 0; }));
        ASSERT_EQ(steps(id).size(), 2);
        EXPECT_TRUE(steps(id)[1].startsWith(format("tasks.drill.notification", {""})));
        if (answer < 0) {
            center.cancelTask(id);
        } else {
            clock.advance(TaskCenter::drillWait);
            ASSERT_TRUE(waitFor([&] { return center.awaitsApproval(id); }));
            EXPECT_EQ(center.store().task(id)->pendingCommand, text("tasks.drill.command"));
            center.resolveApproval(id, answer == 1);
        }
        const AgentTask task = finished(id);
        if (answer < 0) {
            EXPECT_EQ(task.status, TaskStatus::cancelled);
            EXPECT_EQ(task.resultText, QStringLiteral("Test durduruldu."));
            EXPECT_EQ(task.pendingCommand, std::nullopt);
            EXPECT_EQ(task.steps.size(), 2u);
        } else {
            EXPECT_EQ(task.status, TaskStatus::done);
            EXPECT_EQ(task.resultText, text(answer == 1 ? "tasks.drill.allowed" : "tasks.drill.denied"));
            EXPECT_EQ(steps(id).mid(2), (QStringList{text(answer == 1 ? "tasks.step.approved" : "tasks.step.denied"),
                                                     text("tasks.drill.done")}));
        }
    }
    EXPECT_TRUE(server.requests().empty());
}
