/*
 * Runs a scripted conversation with one on-device model and reports each step as text.
 * runLocalModelSelfTest() wraps steps() and turns any exception from it into a printed line and
 * exit code 1. steps() first makes sure the model is on disk, then sends up to three requests that
 * share one growing message list, so each later request carries the whole conversation so far. The
 * order matters: the tool result of the third request answers the call made in the second.
 */
#include "llm/LocalModelSelfTest.h"

#include "outcome/ToolOutcome.h"
#include "foundation/AppError.h"
#include "llm/LocalClient.h"
#include "llm/LocalModelManager.h"
#include "llm/ModelHub.h"

namespace vorlex {
namespace {

const QString kSystem = QStringLiteral("You are an assistant that gives short, clear answers.");

ToolDefinition timeTool()
{
    ToolDefinition tool;
    tool.name = QStringLiteral("get_time");
    // The name stands both in the struct and in the payload, so a rename has to change the two
    // together.
    tool.payload.insert_or_assign("name", JSONValue("get_time"));
    tool.payload.insert_or_assign("description", JSONValue("Returns the current time."));
    // An object schema without properties: the tool takes no arguments.
    tool.payload.insert_or_assign("input_schema", JSONValue::parse(std::string_view(R"({"type":"object","properties":{},"required":[]})")));
    return tool;
}

JSONValue message(const char* role, JSONValue::Array content)
{
    return JSONValue::object({{"role", JSONValue(role)}, {"content", JSONValue(std::move(content))}});
}

JSONValue userText(const char* text)
{
    return message("user", {JSONValue::object({{"type", JSONValue("text")}, {"text", JSONValue(text)}})});
}

QCoro::Task<void> steps(QString modelID, LocalClient& client, std::function<void(const QString&)> line,
                        std::function<void(const QString&)> write)
{
    // A complete snapshot skips the network altogether; otherwise the download continues from
    // whatever parts are there.
    if (LocalModelManager::modelDirectory(modelID)) {
        line(QStringLiteral("▸ Model diskte hazır: ") + modelID);
    } else {
        line(QStringLiteral("▸ Model indiriliyor: ") + modelID);
        const std::optional<ModelHub::RepoID> repo = ModelHub::parse(modelID);
        if (!repo)
            throw AppError(QStringLiteral("Invalid repository id: ") + modelID);
        auto printDownloadProgress = [write](double fraction) {
            // Progress is cut to whole percents and written at multiples of ten: 0.304 gives 30
            // and is written, 0.31 gives 31 and is not. The carriage return lets the next value
            // overwrite this one, which is why the line after the download starts with a line
            // break.
            const int percent = int(fraction * 100);
            if (percent % 10 == 0)
                write(QStringLiteral("  indirme: %") + QString::number(percent) + QLatin1Char('\r'));
        };
        auto fetching = LocalModelManager::hub().snapshotDownload(*repo, ModelHub::DownloadOptions{}, printDownloadProgress, {});
        co_await std::move(fetching);
        line(QStringLiteral("\n▸ İndirme tamam."));
    }

    line(QStringLiteral("▸ Üretim testi…"));
    const std::vector<ToolDefinition> tools{timeTool()};
    JSONValue::Array messages{userText("Hello! Introduce yourself in one sentence.")};
    auto first = client.send(modelID, {}, kSystem, messages, tools, true, {}, {});
    const AssistantTurn reply1 = co_await std::move(first);
    line(QStringLiteral("  yanıt: ") + reply1.text);
    line(QStringLiteral("  durak: %1, token: %2/%3").arg(reply1.stopReason).arg(reply1.inputTokens).arg(reply1.outputTokens));
    // A turn that holds just a tool call has no text but is still an answer; the test fails when
    // both are missing.
    if (reply1.text.isEmpty() && reply1.toolUses.empty())
        throw AppError(QStringLiteral("The model returned an empty response."));

    line(QStringLiteral("▸ Araç çağrısı testi…"));
    // The model's own turn goes back as it came, so that user and assistant turns alternate and
    // the next request has the full context.
    messages.push_back(message("assistant", reply1.rawContent));
    messages.push_back(userText("What time is it? Use the get_time tool."));
    auto second = client.send(modelID, {}, kSystem, messages, tools, true, {}, {});
    const AssistantTurn reply2 = co_await std::move(second);
    if (!reply2.toolUses.empty()) {
        const ToolUse& use = reply2.toolUses.front();
        line(QStringLiteral("  araç çağrıldı: ") + use.name + QStringLiteral(" (id: ") + use.id + QLatin1Char(')'));
        messages.push_back(message("assistant", reply2.rawContent));
        // The result carries the id of the call, which ties it to the tool use in the assistant
        // turn just added. The list now holds five messages: question, answer, question, tool
        // call, tool result.
        messages.push_back(message("user", {ToolOutcome::text(QStringLiteral("It is 14:30.")).toolResultBlock(use.id)}));
        auto third = client.send(modelID, {}, kSystem, messages, tools, true, {}, {});
        const AssistantTurn reply3 = co_await std::move(third);
        line(QStringLiteral("  araç sonrası yanıt: ") + reply3.text);
    } else {
        // Not calling the tool is reported but is no failure: the run still ends with exit code 0.
        line(QStringLiteral("  model araç çağırmadı (küçük modellerde normal); yanıt: ") + reply2.text);
    }
    line(QStringLiteral("✅ Offline model doğrulaması tamam."));
}

} // namespace

// The client is held by reference across every suspension, so it must outlive the returned task;
// the id and the writer are taken by value.
QCoro::Task<int> runLocalModelSelfTest(QString modelID, LocalClient& client, std::function<void(const QString&)> write)
{
    auto line = [write](const QString& text) { write(text + QLatin1Char('\n')); };
    try {
        auto running = steps(modelID, client, line, write);
        co_await std::move(running);
    } catch (...) {
        line(QStringLiteral("HATA: ") + errorDescription(std::current_exception()));
        co_return 1;
    }
    co_return 0;
}

} // namespace vorlex
