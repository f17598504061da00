// A background task's run loop over 100 model turns against a local server (99 tool batches of
// a call the dispatch refuses, then the answer), beside the same 100 requests sent bare through
// the same client to the same server, in the same run and alternating. What the loop does around
// its requests (the conversation, the dispatch, the brake, compaction, the store's writes, the log)
// is the difference. Target: at most 1.2 × the bare requests.
#include "agent/AgentTools.h"
#include "foundation/AppSettings.h"
#include "foundation/SettingsStore.h"
#include "llm/ClaudeClient.h"
#include "recall/memory/MemoryCenter.h"
#include "support/BenchSupport.h"
#include "support/ProviderTestServer.h"
#include "support/RunTask.h"
#include "tasks/TaskCenter.h"
#include "tasks/TaskPrompt.h"
#include "tasks/TaskStore.h"
#include "tasks/TaskToolDefinitions.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <cstdio>
#include <vector>

using namespace std::chrono_literals;
using namespace vorlex;

namespace {

constexpr int kTurns = 100;
constexpr int kRounds = 7;

// The reply to turn n of a run: a tool call with its own input until the last turn's answer.
test::ScriptedResponse replyFor(int turn)
{
    JSONValue::Array content;
    if (turn + 1 < kTurns)
        content.push_back(JSONValue::object({{"type", JSONValue("tool_use")},
                                             {"id", JSONValue(QStringLiteral("toolu_%1").arg(turn))},
                                             {"name", JSONValue("count")},
                                             {"input", JSONValue::object({{"n", JSONValue(turn)}})}}));
    else
        content.push_back(JSONValue::object({{"type", JSONValue("text")}, {"text", JSONValue("Counted.")}}));
    const JSONValue body = JSONValue::object(
        {{"id", JSONValue("msg_1")}, {"type", JSONValue("message")}, {"role", JSONValue("assistant")},
         {"model", JSONValue("m")}, {"content", JSONValue(std::move(content))},
         {"stop_reason", JSONValue(turn + 1 < kTurns ? "tool_use" : "end_turn")},
         {"usage", JSONValue::object({{"input_tokens", JSONValue(10)}, {"output_tokens", JSONValue(5)}})}});
    return test::ScriptedResponse::json(200, body.jsonBytes());
}


} // namespace

int main(int argc, char** argv)
{
    bench::ScratchHome home;
    QCoreApplication app(argc, argv);

    test::ProviderTestServer server;
    int turn = 0;
    server.setHandler([&](const test::ReceivedRequest&) { return replyFor(turn++ % kTurns); });
    SettingsStore& settings = SettingsStore::shared();
    settings.set(QStringLiteral("analyticsEnabled"), JSONValue(false));
    settings.set(ClaudeClient::kEndpointSetting, JSONValue(server.url().toString()));
    AppSettings::shared().setProvider(AIProvider::claude);
    auto client = std::make_shared<ClaudeClient>(
        HTTPSession(), [] { return std::optional<QString>(QStringLiteral("sk-ant-bench")); });

    TaskCenter center;
    center.setClient(client);

    std::vector<double> loops, bares;
    // What the loop sends besides its conversation, the same in every request.
    const QString model = AppSettings::shared().textModel();
    const QString system = taskSystemPrompt(center.skills(), MemoryCenter::shared().promptSection(false));
    std::vector<ToolDefinition> tools = taskToolDefinitions();
    for (ToolDefinition& tool : AgentTools::serverTools(AIProvider::claude, model))
        tools.push_back(std::move(tool));
    std::vector<JSONValue::Array> conversations;
    bool failed = false;
    for (int round = 0; round <= kRounds && !failed; ++round) {
        const auto loop = [&] {
            const size_t first = server.requests().size();
            QElapsedTimer timer;
            timer.start();
            const QUuid id = center.createTask(QStringLiteral("Count to one hundred"), std::nullopt);
            test::processEventsUntil([&] { return !center.isRunning(id); }, 120s);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            const std::optional<AgentTask> task = center.store().task(id);
            if (!task || task->status != TaskStatus::done || server.requests().size() != first + kTurns) {
                std::fprintf(stderr, "the loop did not end done after %d requests\n", kTurns);
                failed = true;
            }
            conversations.clear();
            for (size_t i = first; i < server.requests().size(); ++i)
                conversations.push_back(*JSONValue::parse(server.requests()[i].body).member("messages")->arrayValue());
            center.store().remove(id);
            return ms;
        };
        const auto bare = [&] {
            QElapsedTimer timer;
            timer.start();
            for (const JSONValue::Array& messages : conversations)
                test::runTask(client->send(model, QStringLiteral("medium"), system, messages, tools, true, {}, {}), 60s);
            return double(timer.nsecsElapsed()) / 1e6;
        };
        // The first round warms both sides and gives the bare side its requests; then the order
        // alternates, so neither always follows the other on a machine shared with other work.
        double loopMs = 0, bareMs = 0;
        if (round == 0 || round % 2 == 1) {
            loopMs = loop();
            bareMs = bare();
        } else {
            bareMs = bare();
            loopMs = loop();
        }
        if (round > 0) {
            loops.push_back(loopMs);
            bares.push_back(bareMs);
        }
    }
    TaskStore::drain();
    if (failed || loops.empty())
        return 1;
    const double loop = bench::percentile(loops, 0.5);
    const double bareTime = bench::percentile(bares, 0.5);
    std::printf("%d turns, median of %zu rounds\n", kTurns, loops.size());
    std::printf("%-40s %10.2f ms\n", "bare requests", bareTime);
    std::printf("%-40s %10.2f ms\n", "TaskCenter::runTask", loop);
    std::printf("ratio %.2f (target <= 1.2): %s\n", loop / bareTime, loop <= 1.2 * bareTime ? "met" : "missed");
    return 0;
}
