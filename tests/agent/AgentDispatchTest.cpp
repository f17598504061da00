#include "agent/Agent.h"
#include "agent/AgentTexts.h"
#include "agent/actions/AppleScriptRunner.h"
#include "metrics/Metrics.h"
#include "foundation/CancelToken.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "recall/memory/MemoryStore.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"
#include "tasks/policy/CommandSandbox.h"
#include "voice/Speaker.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

// A desktop with no front application and no elements: the send guard finds nothing to hold
// back unless the tool's name itself sends.
class EmptyScreen final : public SendGuard::Screen {
public:
    std::optional<RunningApplication> frontTargetApp() override { return std::nullopt; }
    QString focusedWindowTitle(const RunningApplication&) override { return QString(); }
    QCoro::Task<std::optional<SendGuard::ElementFacts>> element(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<SendGuard::ElementFacts>> elementAt(QPointF) override { co_return std::nullopt; }
    QCoro::Task<std::optional<SendGuard::ElementFacts>> focusedElement() override { co_return std::nullopt; }
};

struct DispatchFixture {
    test::ManualClock clock;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
    Speaker speaker;
    Agent agent{state, speaker};

    DispatchFixture() { agent.setGuardScreen(std::make_unique<EmptyScreen>()); }

    ToolOutcome run(const QString& name, const JSONValue& input)
    {
        return test::runTask(agent.executeTool(name, input));
    }
};

QString textOf(const ToolOutcome& outcome)
{
    if (const auto* text = std::get_if<ToolOutcome::Text>(&outcome.value()))
        return QStringLiteral("text: ") + text->text;
    if (const auto* failure = std::get_if<ToolOutcome::Failure>(&outcome.value()))
        return QStringLiteral("failure: ") + failure->text;
    const auto& image = std::get<ToolOutcome::Image>(outcome.value());
    return QStringLiteral("image: ") + image.mediaType + QStringLiteral(" ") + image.note;
}

JSONValue parsed(const char* json) { return JSONValue::parse(std::string_view(json)); }

TEST(AgentDispatchTest, RefusesMissingOrMistypedArguments)
{
    DispatchFixture f;
    struct Case {
        const char* tool;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"read_attachment", R"({})", "failure: file_name parametresi eksik."},
        {"open_app", R"({"name": 3})", "failure: name parametresi eksik."},
        {"click_element", R"({})", "failure: element_id parametresi eksik."},
        {"click_at", R"({"x": "10", "y": 20})", "failure: x ve y parametreleri gerekli."},
        {"click_at", R"({"x": 10})", "failure: x ve y parametreleri gerekli."},
        {"focus_element", R"({"element_id": null})", "failure: element_id parametresi eksik."},
        {"type_text", R"({"mode": "paste"})", "failure: text parametresi eksik."},
        {"press_keys", R"({"keys": ["ctrl", "s"]})", "failure: keys parametresi eksik."},
        {"run_script", R"({})", "failure: script parametresi eksik."},
        {"create_reminder", R"({"title": " \n ", "datetime": "2026-02-01T10:00:00Z"})",
         "failure: title parametresi eksik."},
        {"create_reminder", R"({"title": "Call", "datetime": "tomorrow"})",
         "failure: datetime could not be parsed. Give it in ISO 8601 form with a time-zone offset (e.g. "
         "2026-08-05T14:00:00+03:00)."},
        {"create_reminder", R"({"title": "Call", "datetime": "2026-02-01T10:00:00Z", "repeat": "hourly"})",
         "failure: The repeat value \"hourly\" was not recognised. Valid forms: none, daily, weekdays, weekly, "
         "monthly, or every:<n>:<day|week|month|year> (e.g. every:2:week)."},
        {"create_reminder", R"({"title": "Call", "datetime": "2026-02-01T10:00:00Z"})",
         "failure: The reminder system is unavailable right now."},
        {"paste_clipboard", R"({"index": "2"})", "failure: index is required; take it from clipboard_history."},
        {"paste_clipboard", R"({"index": 2})", "failure: Clipboard history is unavailable right now."},
        {"clipboard_history", R"({})", "failure: Clipboard history is unavailable right now."},
        {"list_reminders", R"({})", "failure: The reminder system is unavailable right now."},
        {"cancel_reminder", R"({"id": "not-a-uuid"})",
         "failure: A valid id is required; take the id from the list_reminders output."},
        {"cancel_reminder", R"({"id": "7b0c3a52-5d1e-4f0b-9a43-2f5de1c07a11"})",
         "failure: The reminder system is unavailable right now."},
        {"search_meetings", R"({"query": "budget"})", "failure: Meeting recordings are unavailable right now."},
        {"forget", R"({"text": 1})", "failure: text parametresi eksik."},
        {"start_background_task", R"({"prompt": "  "})", "failure: prompt parametresi eksik."},
        {"start_background_task", R"({"prompt": "Sort my files"})",
         "failure: The task system is unavailable right now."},
        {"files__read", R"({})", "failure: There is no tool called files__read."},
        {"Read_Screen", R"({})", "failure: There is no tool called Read_Screen."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(f.run(QString::fromLatin1(c.tool), parsed(c.input))), QString::fromUtf8(c.expected))
            << c.tool << " " << c.input;
}

TEST(AgentDispatchTest, ForgetHandsTheTextToMemory)
{
    DispatchFixture f;
    SettingsStore::shared().set(QStringLiteral("memoryEnabled"), JSONValue(true));
    MemoryStore& memory = MemoryStore::shared();
    memory.deleteAll();
    memory.add(QStringLiteral("Lives in Berlin"), MemorySource::user);
    EXPECT_EQ(textOf(f.run(QStringLiteral("forget"), parsed(R"({"text": "LIVES IN BERLIN!"})"))),
              QStringLiteral("text: Deleted from memory: \"Lives in Berlin\". Tell the user in one sentence."));
    EXPECT_TRUE(memory.items().empty());
    EXPECT_EQ(f.state.title(), Localization::shared().string(QStringLiteral("agent.status.forgetting")));
}

TEST(AgentDispatchTest, WaitClampsItsSecondsAndSleepsOnTheClock)
{
    struct Case {
        const char* input;
        std::chrono::milliseconds slept;
        const char* answer;
    };
    const Case cases[] = {
        {R"({"seconds": 12})", 5000ms, "text: 5.0 saniye beklendi."},
        {R"({"seconds": 0})", 100ms, "text: 0.1 saniye beklendi."},
        {R"({"seconds": -3})", 100ms, "text: 0.1 saniye beklendi."},
        {R"({})", 1000ms, "text: 1.0 saniye beklendi."},
        {R"({"seconds": "4"})", 1000ms, "text: 1.0 saniye beklendi."},
        {R"({"seconds": 2.5})", 2500ms, "text: 2.5 saniye beklendi."},
    };
    for (const Case& c : cases) {
        DispatchFixture f;
        std::optional<ToolOutcome> outcome;
        auto waiting = [&]() -> QCoro::Task<void> {
            outcome = co_await f.agent.executeTool(QStringLiteral("wait"), parsed(c.input));
        };
        auto task = waiting();
        ASSERT_TRUE(test::processEventsUntil([&] { return f.clock.pendingTimers(c.slept) == 1; })) << c.input;
        EXPECT_EQ(f.state.phase(), AppState::Phase::acting);
        EXPECT_EQ(f.state.title(), Localization::shared().string(QStringLiteral("agent.status.waiting")));
        f.clock.advance(c.slept);
        ASSERT_TRUE(test::processEventsUntil([&] { return outcome.has_value(); })) << c.input;
        EXPECT_EQ(textOf(*outcome), QString::fromLatin1(c.answer)) << c.input;
    }
}

TEST(AgentDispatchTest, CancellingAWaitOrACountdownGivesTheCancellationText)
{
    struct Case {
        const char* tool;
        const char* input;
        // The step's timer, armed before the cancel.
        std::chrono::milliseconds timer;
    };
    // A server tool whose name posts is held back by the send guard's countdown.
    const Case cases[] = {
        {"wait", R"({"seconds": 3})", 3000ms},
        {"slack__post_message", R"({"text": "hi"})", 1000ms},
    };
    for (const Case& c : cases) {
        DispatchFixture f;
        CancelSource source;
        f.agent.setCancelToken(source.token());
        std::optional<ToolOutcome> outcome;
        auto running = [&]() -> QCoro::Task<void> {
            outcome = co_await f.agent.executeTool(QString::fromLatin1(c.tool), parsed(c.input));
        };
        auto task = running();
        ASSERT_TRUE(test::processEventsUntil([&] { return f.clock.pendingTimers(c.timer) >= 1; })) << c.tool;
        source.cancel();
        ASSERT_TRUE(test::processEventsUntil([&] { return outcome.has_value(); })) << c.tool;
        EXPECT_EQ(textOf(*outcome), QStringLiteral("failure: The user cancelled the operation.")) << c.tool;
        EXPECT_FALSE(QFile::exists(QDir::home().filePath(QStringLiteral("ran")))) << c.tool;
    }
}

// Runs one script call in the background: the answer lands in outcome.
struct PendingScript {
    DispatchFixture& f;
    std::optional<ToolOutcome> outcome;
    QCoro::Task<void> task;

    PendingScript(DispatchFixture& fixture, const char* input)
        : f(fixture), task([](PendingScript* self, JSONValue in) -> QCoro::Task<void> {
              self->outcome = co_await self->f.agent.executeTool(QStringLiteral("run_script"), in);
          }(this, parsed(input)))
    {
    }
    bool cardShown()
    {
        return test::processEventsUntil([&] { return f.state.approvalRequest().has_value(); });
    }
    bool answered() { return test::processEventsUntil([&] { return outcome.has_value(); }); }
};

// Writing into the home folder is what the policy does not allow a script by itself.
TEST(AgentDispatchTest, AScriptWaitsForAllowOnTheCardWithItsWholeText)
{
    // A padded first line hides nothing: the card holds the script exactly as it would run.
    const QString script = QStringLiteral("echo Checking;") + QString(40, QLatin1Char(' ')) + QStringLiteral("touch ~/ran\necho two");
    const std::string input = "{\"script\": " + JSONValue(script).jsonString() + "}";
    DispatchFixture f;
    PendingScript pending(f, input.c_str());
    ASSERT_TRUE(pending.cardShown());
    const ApprovalRequest request = *f.state.approvalRequest();
    EXPECT_EQ(request.command, script);
    EXPECT_EQ(request.heading, Localization::shared().string(QStringLiteral("agent.approval.script.title")));
    // No timer lets it run: only the answer does.
    EXPECT_EQ(f.clock.pendingTimers(), 0);
    f.clock.advance(60s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(pending.outcome.has_value());
    EXPECT_FALSE(QFile::exists(QDir::home().filePath(QStringLiteral("ran"))));
    // An answer for another request is not this one's.
    EXPECT_FALSE(f.agent.resolveApproval(QUuid::createUuid(), true));
    EXPECT_TRUE(f.agent.resolveApproval(request.taskID, true));
    ASSERT_TRUE(pending.answered());
    EXPECT_EQ(textOf(*pending.outcome), QStringLiteral("text: Checking\ntwo"));
    EXPECT_TRUE(QFile::exists(QDir::home().filePath(QStringLiteral("ran"))));
    EXPECT_FALSE(f.state.approvalRequest().has_value());
    EXPECT_EQ(f.state.phase(), AppState::Phase::acting);
}

TEST(AgentDispatchTest, AnAllowedScriptRunsInTheSandboxWithoutTheCard)
{
    if (!CommandSandbox::shared().available())
        GTEST_SKIP() << "bwrap: " << CommandSandbox::shared().unavailableReason().toStdString();
    DispatchFixture f;
    // Inside, the network is its own loopback alone: two header lines and lo.
    PendingScript pending(f, R"({"script": "pwd; cat /proc/net/dev | wc -l"})");
    ASSERT_TRUE(pending.answered());
    EXPECT_EQ(textOf(*pending.outcome), QStringLiteral("text: ") + QDir::homePath() + QStringLiteral("\n3"));
    EXPECT_FALSE(f.state.approvalRequest().has_value());
}

TEST(AgentDispatchTest, DenyOrCancelOnTheCardRunsNothing)
{
    for (const bool cancel : {false, true}) {
        DispatchFixture f;
        CancelSource source;
        f.agent.setCancelToken(source.token());
        // A script that looks like it sends goes to the card alone, with no countdown before it.
        QStringList titles;
        QObject::connect(&f.state, &AppState::titleChanged, [&] { titles.append(f.state.title()); });
        PendingScript pending(f, R"({"script": "touch ~/ran; echo send"})");
        ASSERT_TRUE(pending.cardShown()) << cancel;
        if (cancel)
            source.cancel();
        else
            f.agent.resolveApproval(f.state.approvalRequest()->taskID, false);
        ASSERT_TRUE(pending.answered()) << cancel;
        EXPECT_EQ(textOf(*pending.outcome), cancel ? QStringLiteral("failure: The user cancelled the operation.")
                                                   : QStringLiteral("failure: ") + AgentTexts::scriptDenied());
        EXPECT_FALSE(f.state.approvalRequest().has_value()) << cancel;
        EXPECT_FALSE(QFile::exists(QDir::home().filePath(QStringLiteral("ran")))) << cancel;
        EXPECT_TRUE(titles.isEmpty()) << titles.join(QStringLiteral(", ")).toStdString();
    }
}

TEST(AgentDispatchTest, CancellingARunningScriptAnswersAtOnce)
{
    DispatchFixture f;
    CancelSource source;
    f.agent.setCancelToken(source.token());
    const QString started = QDir::home().filePath(QStringLiteral("started"));
    PendingScript pending(f, R"({"script": "touch ~/started; sleep 30; touch ~/ran"})");
    ASSERT_TRUE(pending.cardShown());
    f.agent.resolveApproval(f.state.approvalRequest()->taskID, true);
    ASSERT_TRUE(test::processEventsUntil([&] { return QFile::exists(started); }));
    source.cancel();
    ASSERT_TRUE(pending.answered());
    EXPECT_EQ(textOf(*pending.outcome), QStringLiteral("failure: The user cancelled the operation."));
    // The group went with the SIGTERM; the SIGKILL's timer has nothing left to do.
    f.clock.advance(AppleScriptRunner::killGrace);
    EXPECT_EQ(test::runTask(AppleScriptRunner::shared().run(QStringLiteral("echo free"))), QStringLiteral("free"));
    EXPECT_FALSE(QFile::exists(QDir::home().filePath(QStringLiteral("ran"))));
}

TEST(AgentDispatchTest, CountsEveryCallAndEveryFailure)
{
    DispatchFixture f;
    const Metrics::Bucket& bucket = Metrics::shared().bucket();
    const auto count = [](const std::map<QString, int64_t>& counts, const char* key) {
        const auto it = counts.find(QString::fromLatin1(key));
        return it == counts.end() ? int64_t(0) : it->second;
    };
    const int64_t mcpUses = count(bucket.tools, "mcp");
    const int64_t mcpFailures = count(bucket.errors, "tool_fail_mcp");
    const int64_t forgetUses = count(bucket.tools, "forget");
    const int64_t forgetFailures = count(bucket.errors, "tool_fail_forget");
    f.run(QStringLiteral("nobody__read"), parsed(R"({})"));
    f.run(QStringLiteral("forget"), parsed(R"({"text": "x"})"));
    f.run(QStringLiteral("forget"), parsed(R"({})"));
    ASSERT_TRUE(test::processEventsUntil([&] { return count(bucket.tools, "forget") == forgetUses + 2; }));
    EXPECT_EQ(count(bucket.tools, "mcp"), mcpUses + 1);
    EXPECT_EQ(count(bucket.errors, "tool_fail_mcp"), mcpFailures + 1);
    EXPECT_EQ(count(bucket.errors, "tool_fail_forget"), forgetFailures + 1);
}

TEST(AgentDispatchTest, CreatesRemindersOnlyForTheFuture)
{
    // The manual clock reads 2026-01-31 09:15 UTC.
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"title": " Call Ada ", "datetime": "2026-01-31T09:14:30Z", "note": "about the lease"})",
         "text: made  Call Ada  at 2026-01-31T09:14:30Z none note about the lease"},
        {R"({"title": "Call Ada", "datetime": "2026-01-31T12:13:00+03:00"})",
         "failure: The time given is in the past (2026-01-31T12:13:00+03:00). Give a moment in the future, relative "
         "to the current local time in the system prompt."},
        {R"({"title": "Call Ada", "datetime": "2026-01-31T12:13:00+03:00", "repeat": "daily"})",
         "text: made Call Ada at 2026-01-31T09:13:00Z daily"},
        {R"({"title": "Stand-up", "datetime": "2026-02-02T09:30:00.250Z", "repeat": "every:2:week"})",
         "text: made Stand-up at 2026-02-02T09:30:00Z every:2:week"},
    };
    for (const Case& c : cases) {
        DispatchFixture f;
        f.agent.onCreateReminder = [](ReminderDraft draft) {
            QString made = QStringLiteral("made %1 at %2 %3")
                               .arg(draft.title, draft.fireDate.toUTC().toString(Qt::ISODate),
                                    draft.repeatRule.rawValue());
            if (draft.note)
                made += QStringLiteral(" note ") + *draft.note;
            return made;
        };
        EXPECT_EQ(textOf(f.run(QStringLiteral("create_reminder"), parsed(c.input))), QString::fromUtf8(c.expected))
            << c.input;
    }
}

TEST(AgentDispatchTest, PassesCallbackAnswersOn)
{
    DispatchFixture f;
    std::vector<QString> calls;
    f.agent.onClipboardHistory = [&](std::optional<int> index, std::optional<int> limit) {
        calls.push_back(QStringLiteral("history %1 %2").arg(index.value_or(-1)).arg(limit.value_or(-1)));
        return ToolOutcome::failure(QStringLiteral("empty"));
    };
    f.agent.onPasteClipboard = [&](int index) {
        calls.push_back(QStringLiteral("paste %1").arg(index));
        return ToolOutcome::text(QStringLiteral("pasted"));
    };
    f.agent.onListReminders = [] { return QStringLiteral("no reminders"); };
    f.agent.onCancelReminder = [](QUuid id) { return id == QUuid::fromString(u"7b0c3a52-5d1e-4f0b-9a43-2f5de1c07a11"); };
    f.agent.onSearchMeetings = [](JSONValue input) { return QString::fromStdString(input.jsonString()); };
    f.agent.onStartTask = [&](QString prompt, std::optional<QString> title) {
        calls.push_back(QStringLiteral("task [%1] %2").arg(prompt, title.value_or(QStringLiteral("-"))));
    };
    struct Case {
        const char* tool;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"clipboard_history", R"({"index": 2.9, "limit": "5"})", "failure: empty"},
        {"paste_clipboard", R"({"index": 2.9})", "text: pasted"},
        {"list_reminders", R"({})", "text: no reminders"},
        {"cancel_reminder", R"({"id": "7b0c3a52-5d1e-4f0b-9a43-2f5de1c07a11"})",
         "text: Reminder deleted. Tell the user in one sentence."},
        {"cancel_reminder", R"({"id": "{00000000-0000-4000-8000-000000000001}"})",
         "failure: There is no reminder with that id; check the current list with list_reminders."},
        {"search_meetings", R"({"query":"budget"})", R"(text: {"query":"budget"})"},
        {"start_background_task", R"({"prompt": " Sort my files ", "title": 7})",
         "text: The task has been started in the background. Tell the user in one sentence that it is running in "
         "the background and that they will be notified when it finishes; do not call any other tool."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(f.run(QString::fromLatin1(c.tool), parsed(c.input))), QString::fromUtf8(c.expected))
            << c.tool << " " << c.input;
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("history 2 -1"), QStringLiteral("paste 2"),
                                           QStringLiteral("task [ Sort my files ] -")}));
}

TEST(AgentDispatchTest, ReadsTheConversationsAttachments)
{
    DispatchFixture f;
    const QString folder = test::TemporaryHome::path();
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    EXPECT_EQ(textOf(f.run(QStringLiteral("read_attachment"), parsed(R"({"file_name": "notes"})"))),
              QStringLiteral("failure: There are no attachments in this conversation."));

    const auto attach = [&](const QString& name, const QString& path) {
        ChatAttachment attachment;
        attachment.fileName = name;
        attachment.path = path;
        f.agent.attachmentsInScope.push_back(attachment);
    };
    attach(QStringLiteral("Quarterly notes.txt"), write(QStringLiteral("Quarterly notes.txt"), "first"));
    attach(QStringLiteral("notes.TXT"), write(QStringLiteral("notes.TXT"), "exact"));
    attach(QStringLiteral("more notes.txt"), write(QStringLiteral("more notes.txt"), "third"));
    attach(QStringLiteral("archive.zip"), write(QStringLiteral("archive.zip"), "PK"));
    attach(QStringLiteral("gone.txt"), folder + QStringLiteral("/gone.txt"));
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"file_name": "NOTES.txt"})", "text: Full content of notes.TXT:\nexact"},
        {R"({"file_name": "notes"})", "text: Full content of Quarterly notes.txt:\nfirst"},
        {R"({"file_name": "archive.zip"})",
         "failure: 'archive.zip' is of an unsupported type; its content cannot be shown."},
        {R"({"file_name": "gone"})",
         "failure: 'gone.txt' could not be opened — the file may have been moved or deleted."},
        {R"({"file_name": "plan.pdf"})",
         "failure: There is no attachment called 'plan.pdf'. Available attachments: Quarterly notes.txt, notes.TXT, "
         "more notes.txt, archive.zip, gone.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(f.run(QStringLiteral("read_attachment"), parsed(c.input))), QString::fromUtf8(c.expected))
            << c.input;
    EXPECT_EQ(f.state.title(), Localization::shared().string(QStringLiteral("agent.status.readingFile")));
    EXPECT_EQ(f.state.detail(), QStringLiteral("plan.pdf"));
    // A step without a detail of its own leaves the file name on screen.
    f.run(QStringLiteral("forget"), parsed(R"({"text": "x"})"));
    EXPECT_EQ(f.state.detail(), QStringLiteral("plan.pdf"));
}

TEST(AgentDispatchTest, ShortensForDisplayAndWritesSeconds)
{
    EXPECT_EQ(Agent::shortened(QStringLiteral("a\nb\tc"), 50), QStringLiteral("a \u23CE b c"));
    EXPECT_EQ(Agent::shortened(QStringLiteral("abcdef"), 4), QStringLiteral("abcd\u2026"));
    EXPECT_EQ(Agent::shortened(QStringLiteral("abcd"), 4), QStringLiteral("abcd"));
    EXPECT_EQ(Agent::secondsText(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(Agent::secondsText(5), QStringLiteral("5.0"));
    EXPECT_EQ(Agent::secondsText(1.25), QStringLiteral("1.25"));
}

} // namespace
} // namespace vorlex
