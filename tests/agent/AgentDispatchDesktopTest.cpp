#include "agent/Agent.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "support/ClockDriver.h"
#include "support/DesktopFixture.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"
#include "voice/Speaker.h"

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using test::DesktopFixture;

class DispatchOnDesktop : public testing::Test {
protected:
    static void TearDownTestSuite() { s_qt.reset(); }

    void SetUp() override { test::prepareShared(s_qt, DesktopFixture::Toolkit::qt); }

    ToolOutcome run(const QString& name, const JSONValue& input)
    {
        return test::driveOnClock(m_clock, m_agent.executeTool(name, input));
    }

    static QString textOf(const ToolOutcome& outcome)
    {
        if (const auto* text = std::get_if<ToolOutcome::Text>(&outcome.value()))
            return text->text;
        return QStringLiteral("(not a text) ") + std::get<ToolOutcome::Failure>(outcome.value()).text;
    }

    static inline std::unique_ptr<DesktopFixture> s_qt;
    test::ManualClock m_clock;
    SettingsStore m_settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState m_state{m_settings};
    Speaker m_speaker;
    Agent m_agent{m_state, m_speaker};
};

TEST_F(DispatchOnDesktop, EachScreenReadIsRenderedAgainstTheOneBefore)
{
    const QString first = textOf(run(QStringLiteral("read_screen"), JSONValue::object({})));
    ASSERT_TRUE(m_agent.screenDeltaBase.has_value());
    const ScreenSnapshot firstSnapshot = *m_agent.screenDeltaBase;
    EXPECT_EQ(first, AXPerception::render(firstSnapshot));
    EXPECT_EQ(m_state.title(), Localization::shared().string(QStringLiteral("agent.status.readingScreen")));

    const QString second = textOf(run(QStringLiteral("read_screen"), JSONValue::object({})));
    ASSERT_TRUE(m_agent.screenDeltaBase.has_value());
    EXPECT_EQ(second, AXPerception::renderDiff(*m_agent.screenDeltaBase, firstSnapshot));
}

TEST_F(DispatchOnDesktop, ClicksTheElementTheModelNamed)
{
    const ScreenSnapshot snapshot = test::runTask(m_agent.perception().snapshot());
    QString saveID;
    for (const UIElementInfo& info : snapshot.elements)
        if (info.label == QStringLiteral("Save"))
            saveID = info.id;
    ASSERT_FALSE(saveID.isEmpty());

    const QString answer = textOf(run(QStringLiteral("click_element"), JSONValue::object({{"element_id", saveID}})));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("Clicked the \"Save\" element."))) << answer.toStdString();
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
    while (m_agent.executor().clipboardRestorePending() && m_clock.advanceToNextTimer()) {
    }
}

} // namespace
} // namespace vorlex
