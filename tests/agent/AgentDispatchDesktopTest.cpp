/*
 * Sends tool calls through Agent::executeTool() to real fixture windows and compares three things:
 * the text the model gets, what AppState shows, and what the window reports it received. The
 * windows are static and shared by the suite, while each test has its own clock, settings, state
 * and agent. Element ids come from a snapshot taken first, and typing needs the focus to have
 * arrived. Calls that wait for approval are started in the background so the test can answer them.
 */
#include "agent/Agent.h"
#include "agent/AgentTexts.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "platform/clipboard/Clipboard.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "support/ClockDriver.h"
#include "support/DesktopFixture.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"
#include "voice/Speaker.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using test::DesktopFixture;

class DispatchOnDesktop : public testing::Test {
protected:
    // The windows outlive the single tests, so they are released once, after the last one.
    static void TearDownTestSuite()
    {
        s_qt.reset();
        s_terminal.reset();
    }

    void SetUp() override { test::prepareShared(s_qt, DesktopFixture::Toolkit::qt); }

    // Runs a call to its end while the manual clock is driven, so that its waits do not depend on
    // real time.
    ToolOutcome run(const QString& name, const JSONValue& input)
    {
        return test::driveOnClock(m_clock, m_agent.executeTool(name, input));
    }

    static QString textOf(const ToolOutcome& outcome)
    {
        if (const auto* text = std::get_if<ToolOutcome::Text>(&outcome.value()))
            return text->text;
        // The prefix marks a failure, so a test that expects plain text cannot mistake a refusal
        // for it. An outcome of neither kind makes std::get throw.
        return QStringLiteral("(not a text) ") + std::get<ToolOutcome::Failure>(outcome.value()).text;
    }

    // Runs a call in the background, so a test can answer its approval card.
    struct Pending {
        // Empty while the call is still running, for instance while its card waits for an answer.
        std::optional<ToolOutcome> outcome;
        QCoro::Task<void> task;
    };
    std::unique_ptr<Pending> start(const QString& name, const JSONValue& input)
    {
        // The coroutine writes through a reference to this object, so it needs a fixed address on
        // the heap and has to live until the call is done.
        auto pending = std::make_unique<Pending>();
        // The lambda captures nothing and takes name and input by value. They are then kept in the
        // coroutine's frame, whereas captures would be gone with the temporary lambda at the first
        // suspension.
        pending->task = [](Agent& agent, Pending& into, QString name, JSONValue input) -> QCoro::Task<void> {
            into.outcome = co_await agent.executeTool(name, input);
        }(m_agent, *pending, name, input);
        return pending;
    }
    bool cardShown()
    {
        return test::processEventsUntil([&] { return m_state.approvalRequest().has_value(); });
    }

    static inline std::unique_ptr<DesktopFixture> s_qt;
    static inline std::unique_ptr<DesktopFixture> s_terminal;
    test::ManualClock m_clock;
    // The order of these members matters: the state is built on the settings and the agent on
    // state and speaker. Destruction runs the other way, so the agent goes first.
    SettingsStore m_settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState m_state{m_settings};
    Speaker m_speaker;
    Agent m_agent{m_state, m_speaker};
};

TEST_F(DispatchOnDesktop, EachScreenReadIsRenderedAgainstTheOneBefore)
{
    const QString first = textOf(run(QStringLiteral("read_screen"), JSONValue::object({})));
    ASSERT_TRUE(m_agent.screenDeltaBase.has_value());
    // A copy is needed, because the second read replaces the base with its own snapshot.
    const ScreenSnapshot firstSnapshot = *m_agent.screenDeltaBase;
    EXPECT_EQ(first, AXPerception::render(firstSnapshot));
    EXPECT_EQ(m_state.title(), Localization::shared().string(QStringLiteral("agent.status.readingScreen")));

    const QString second = textOf(run(QStringLiteral("read_screen"), JSONValue::object({})));
    ASSERT_TRUE(m_agent.screenDeltaBase.has_value());
    // The new snapshot is the first argument and the earlier one the second. Swapped, additions
    // would read as removals.
    EXPECT_EQ(second, AXPerception::renderDiff(*m_agent.screenDeltaBase, firstSnapshot));
}

TEST_F(DispatchOnDesktop, ClicksTheElementTheModelNamed)
{
    const ScreenSnapshot snapshot = test::runTask(m_agent.perception().snapshot());
    QString saveID;
    // Ids belong to a snapshot, so the button is looked up by its label and not by a fixed id.
    for (const UIElementInfo& info : snapshot.elements)
        if (info.label == QStringLiteral("Save"))
            saveID = info.id;
    ASSERT_FALSE(saveID.isEmpty());

    const QString answer = textOf(run(QStringLiteral("click_element"), JSONValue::object({{"element_id", saveID}})));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("Clicked the \"Save\" element."))) << answer.toStdString();
    // The answer alone shows what the agent claims; the window's own report shows that the click
    // arrived.
    EXPECT_TRUE(s_qt->waitForReport(QStringLiteral("click"), QStringLiteral("Save")));
    EXPECT_EQ(m_state.phase(), AppState::Phase::acting);
    EXPECT_EQ(m_state.title(), Localization::shared().string(QStringLiteral("agent.status.clicking")));

    // A stale id is the executor's refusal, passed to the model as a failure.
    EXPECT_EQ(textOf(run(QStringLiteral("click_element"), JSONValue::object({{"element_id", "e9999"}}))),
              QStringLiteral("(not a text) The element with id e9999 is no longer valid. Call read_screen first."));
}

TEST_F(DispatchOnDesktop, PastesUnlessTheModeIsExactlyKeystroke)
{
    // "Keystroke" is not the key-by-key mode: the text is pasted, and the paste leaves it on the
    // clipboard until the restore.
    const QString answer = textOf(run(QStringLiteral("type_text"),
                                      JSONValue::object({{"text", "hello"}, {"mode", "Keystroke"}})));
    EXPECT_EQ(answer, QStringLiteral("Text typed (5 characters): \"hello\" The field now contains: \"hello\""));
    EXPECT_TRUE(m_agent.executor().clipboardRestorePending());
    EXPECT_EQ(m_state.detail(), QStringLiteral("hello"));
    // Fires the remaining timers until the clipboard is restored, so that no restore is left over
    // when the test ends. It also stops if no timer is left.
    while (m_agent.executor().clipboardRestorePending() && m_clock.advanceToNextTimer()) {
    }
}

TEST_F(DispatchOnDesktop, APasswordTypedByTheModelStaysOffTheLogTheStatusLineAndTheClipboardHistory)
{
    const ScreenSnapshot snapshot = test::runTask(m_agent.perception().snapshot());
    QString passwordID;
    for (const UIElementInfo& info : snapshot.elements)
        if (info.label == QStringLiteral("password"))
            passwordID = info.id;
    ASSERT_FALSE(passwordID.isEmpty());
    run(QStringLiteral("focus_element"), JSONValue::object({{"element_id", passwordID}}));
    // type_text is given no element and writes where the focus is, so the focus must have reached
    // the password field first.
    ASSERT_TRUE(s_qt->waitForReport(QStringLiteral("focus"), QStringLiteral("password")));

    const QString secret = QStringLiteral("hunter2-SECRET-PASSWORD");
    const QString answer = textOf(run(QStringLiteral("type_text"), JSONValue::object({{"text", secret}})));
    // The length, 23 characters, may be told to the model; the text itself may not.
    EXPECT_TRUE(answer.startsWith(QStringLiteral("Text typed into a password field (23 characters)."))) << answer.toStdString();
    EXPECT_FALSE(answer.contains(secret));
    EXPECT_FALSE(m_state.detail().contains(QStringLiteral("hunter2"))) << m_state.detail().toStdString();
    // This has to be read before the loop at the end lets the restore replace the clipboard's
    // content.
    EXPECT_EQ(Clipboard::shared().data(QString::fromLatin1(Clipboard::kPasswordHint)), QByteArrayLiteral("secret"));
    // Log lines may still be waiting to be written, and the file is read directly below.
    flushLog();
    QFile log(Paths::logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    // Shows that the call was logged at all, with its length. Without this the check for the
    // missing text would also pass on an empty log.
    EXPECT_TRUE(logged.contains("Araç çağrısı: type_text (23 karakter metin)"));
    EXPECT_FALSE(logged.contains("hunter2"));
    while (m_agent.executor().clipboardRestorePending() && m_clock.advanceToNextTimer()) {
    }
}

TEST_F(DispatchOnDesktop, ReturnIntoATerminalWaitsForAllowWithTheTypedLine)
{
    // Just this test needs the terminal window, so it is started here and not in SetUp().
    if (!s_terminal)
        s_terminal = DesktopFixture::start(DesktopFixture::Toolkit::gtk, {QStringLiteral("--terminal")});
    ASSERT_NE(s_terminal, nullptr);
    ASSERT_TRUE(s_terminal->activate());
    const ScreenSnapshot snapshot = test::runTask(m_agent.perception().snapshot());
    QString terminalID;
    for (const UIElementInfo& info : snapshot.elements)
        if (info.label == QStringLiteral("terminal"))
            terminalID = info.id;
    ASSERT_FALSE(terminalID.isEmpty());
    run(QStringLiteral("focus_element"), JSONValue::object({{"element_id", terminalID}}));
    ASSERT_TRUE(s_terminal->waitForReport(QStringLiteral("focus"), QStringLiteral("terminal")));

    const QString typed = textOf(run(QStringLiteral("type_text"), JSONValue::object({{"text", "touch x"}, {"mode", "keystroke"}})));
    EXPECT_TRUE(typed.startsWith(QStringLiteral("Text typed (7 characters)"))) << typed.toStdString();
    // Waiting for the last letter means that the whole line has arrived, so no late key report can
    // turn up after the reports are cleared below.
    ASSERT_TRUE(s_terminal->waitForReport(QStringLiteral("key"), QStringLiteral("terminal"), QStringLiteral("x")));
    // Typing without Return runs nothing in a terminal and must not ask.
    EXPECT_FALSE(m_state.approvalRequest().has_value());

    struct Case {
        const char* keys;
        bool allow;
        QString shown;
    };
    // The order matters. The first case shows the typed line and is allowed, which uses that line
    // up; the second therefore finds nothing typed and shows the text for that.
    const Case cases[] = {
        {"return", true, QStringLiteral("touch x")},
        // Ctrl+M is Return to a terminal; nothing was typed since the last Allow.
        {"ctrl+m", false, Localization::shared().string(QStringLiteral("agent.approval.terminal.nothingTyped"))},
    };
    for (const Case& c : cases) {
        s_terminal->clearReports();
        // The call cannot finish before the card is answered, so waiting for it here would block
        // the test.
        const auto pending = start(QStringLiteral("press_keys"), JSONValue::object({{"keys", c.keys}}));
        ASSERT_TRUE(cardShown()) << c.keys;
        EXPECT_EQ(m_state.approvalRequest()->command, c.shown) << c.keys;
        EXPECT_EQ(m_state.approvalRequest()->heading,
                  Localization::shared().string(QStringLiteral("agent.approval.terminal.title")));
        EXPECT_TRUE(m_state.approvalRequest()->taskTitle.contains(s_terminal->appName()))
            << m_state.approvalRequest()->taskTitle.toStdString();
        // The reports were cleared before the call, so an empty list proves that no key went out
        // while the card was open.
        EXPECT_TRUE(s_terminal->reports().empty()) << c.keys;
        m_agent.resolveApproval(m_state.approvalRequest()->taskID, c.allow);
        // After the answer the call may still wait on timers. Each round fires the next one, but
        // none once the outcome is there.
        ASSERT_TRUE(test::processEventsUntil([&] {
            if (const auto next = m_clock.nextTimer(); next && !pending->outcome)
                m_clock.advanceToNextTimer();
            return pending->outcome.has_value();
        })) << c.keys;
        if (c.allow) {
            EXPECT_TRUE(textOf(*pending->outcome).startsWith(QStringLiteral("return was pressed.")))
                << textOf(*pending->outcome).toStdString();
            EXPECT_TRUE(s_terminal->waitForReport(QStringLiteral("key"), QStringLiteral("terminal"), QStringLiteral("Return")));
        } else {
            // A refusal reaches the model as a failure with the fixed denial text, hence the
            // prefix.
            EXPECT_EQ(textOf(*pending->outcome), QStringLiteral("(not a text) ") + AgentTexts::terminalDenied());
        }
    }
    // Brings the shared Qt window back to the front, since the terminal took its place.
    EXPECT_TRUE(s_qt->activate());
}

} // namespace
} // namespace vorlex
