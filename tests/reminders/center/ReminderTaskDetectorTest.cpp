// The title classifier over the real Anthropic and xAI clients, against a local server that
// speaks their protocols, with the API keys in a keyring of the test's own.

#include "reminders/center/ReminderTaskDetector.h"
#include "reminders/center/ReminderCenter.h"
#include "reminders/views/RemindersPageModel.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "support/ViewHarness.h"
#include "foundation/AppSettings.h"
#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "llm/ClaudeClient.h"
#include "llm/LocalModel.h"
#include "llm/ResponsesClient.h"
#include "support/ClientTestKit.h"
#include "support/ManualClock.h"
#include "support/PrivateKeyring.h"
#include "support/ProviderTestServer.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace vorlex::test {
namespace {

using namespace std::chrono_literals;

[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new PrivateKeyring);

QString logText()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class Detector : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PrivateKeyring::failure, nullptr) << PrivateKeyring::failure;
        ASSERT_TRUE(Keychain::write(QStringLiteral("anthropic-api-key"), QStringLiteral("sk-ant-test")));
        ASSERT_TRUE(Keychain::write(QStringLiteral("xai-api-key"), QStringLiteral("xai-test")));
        SettingsStore& settings = SettingsStore::shared();
        settings.set(QStringLiteral("analyticsEnabled"), JSONValue(false));
        settings.set(ClaudeClient::kEndpointSetting, JSONValue(m_server.url().toString()));
        settings.set(ResponsesClient::kXAIEndpointSetting, JSONValue(m_server.url().toString()));
        settings.remove(QStringLiteral("effort"));
        AppSettings::shared().setProvider(AIProvider::claude);
    }

    // Runs detect to its end, stepping the clock over the retries' waits (never the
    // requests' own time-outs, which are minutes away).
    std::optional<QString> detect(const QString& title)
    {
        auto outcome = std::make_shared<std::optional<std::optional<QString>>>();
        [](ReminderTaskDetector& detector, QString t,
            std::shared_ptr<std::optional<std::optional<QString>>> out) -> QCoro::Task<void> {
            *out = co_await detector.detect(std::move(t));
        }(m_detector, title, outcome);
        while (!*outcome) {
            EXPECT_TRUE(processEventsUntil([&] {
                return outcome->has_value() || m_clock.nextTimer().value_or(1h) <= 4s;
            }));
            if (!*outcome && m_clock.nextTimer())
                m_clock.advance(*m_clock.nextTimer());
        }
        return **outcome;
    }

    QJsonObject body(size_t i) const { return QJsonDocument::fromJson(m_server.requests().at(i).body).object(); }

    ManualClock m_clock;
    ProviderTestServer m_server;
    ReminderTaskDetector m_detector;
};

TEST_F(Detector, ShortTitlesAskNothingAndTheRequestCarriesTheTrimmedTitle)
{
    EXPECT_EQ(detect(QStringLiteral("ab")), std::nullopt);
    EXPECT_EQ(detect(QStringLiteral("  \u00e7a \n")), std::nullopt);
    EXPECT_EQ(detect(QStringLiteral(" e\u0301e\u0301 ")), std::nullopt) << "two user-perceived characters";
    EXPECT_TRUE(m_server.requests().empty());

    m_server.enqueue(messagesReply(QStringLiteral("NONE")));
    EXPECT_EQ(detect(QStringLiteral("  abc\n")), std::nullopt);
    ASSERT_EQ(m_server.requests().size(), 1u);
    const QJsonObject sent = body(0);
    EXPECT_EQ(sent[QStringLiteral("model")].toString(), QStringLiteral("claude-haiku-5-5"));
    EXPECT_EQ(sent[QStringLiteral("system")][0][QStringLiteral("text")].toString(), ReminderTaskDetector::prompt());
    EXPECT_EQ(sent[QStringLiteral("output_config")][QStringLiteral("effort")].toString(), QStringLiteral("medium"));
    EXPECT_FALSE(sent.contains(QStringLiteral("tools")));
    const QJsonObject message = sent[QStringLiteral("messages")][0].toObject();
    EXPECT_EQ(message[QStringLiteral("role")].toString(), QStringLiteral("user"));
    EXPECT_EQ(message[QStringLiteral("content")][0][QStringLiteral("type")].toString(), QStringLiteral("text"));
    EXPECT_EQ(message[QStringLiteral("content")][0][QStringLiteral("text")].toString(), QStringLiteral("abc"));
}

TEST_F(Detector, TheReplyRules)
{
    const QString exactly300 = QString(300, QLatin1Char('x'));
    const struct {
        QString reply;
        std::optional<QString> result;
    } cases[] = {
        { QStringLiteral("none"), std::nullopt },
        { QStringLiteral(" None \n"), std::nullopt },
        { QString(), std::nullopt },
        { QStringLiteral("  \n Summarize the AI news \n"), QStringLiteral("Summarize the AI news") },
        { QStringLiteral("summarize the news\nand mail it"), std::nullopt },
        { exactly300, exactly300 },
        { exactly300 + QLatin1Char('x'), std::nullopt },
    };
    const QString before = logText();
    for (const auto& c : cases) {
        m_server.enqueue(messagesReply(c.reply));
        EXPECT_EQ(detect(QStringLiteral("summarize the news every morning")), c.result) << c.reply.toStdString();
    }
    EXPECT_EQ(logText(), before) << "a refused reply is not logged";
}

TEST_F(Detector, EachProviderItsSmallModel)
{
    AppSettings::shared().setProvider(AIProvider::grok);
    SettingsStore::shared().set(QStringLiteral("effort"), JSONValue("low"));
    m_server.enqueue(ScriptedResponse::json(200,
        R"({"id":"resp_1","status":"completed","output":[{"type":"message","role":"assistant",)"
        R"("content":[{"type":"output_text","text":"check the dollar rate"}]}]})"));
    EXPECT_EQ(detect(QStringLiteral("check the dollar rate at 9")), QStringLiteral("check the dollar rate"));
    ASSERT_EQ(m_server.requests().size(), 1u);
    EXPECT_EQ(m_server.requests()[0].path, "/v1/responses");
    EXPECT_EQ(m_server.requests()[0].header("authorization"), "Bearer xai-test");
    EXPECT_EQ(body(0)[QStringLiteral("model")].toString(), QStringLiteral("grok-4.3"));

    // The local client answers without a server: the chosen text model is not on disk.
    AppSettings::shared().setProvider(AIProvider::local);
    const QString before = logText();
    EXPECT_EQ(detect(QStringLiteral("summarize my newsletters")), std::nullopt);
    EXPECT_EQ(m_server.requests().size(), 1u);
    EXPECT_TRUE(logText().mid(before.size()).contains(
        format("error.local.notDownloaded", { LocalModel::find(AppSettings::shared().textModel())->name })));
}

TEST_F(Detector, AFailedRequestIsOneInfoLine)
{
    for (int i = 0; i < 3; ++i)
        m_server.enqueue(ScriptedResponse::json(500, R"({"type":"error","error":{"type":"api_error","message":"x"}})"));
    const QString before = logText();
    EXPECT_EQ(detect(QStringLiteral("summarize the news")), std::nullopt);
    EXPECT_EQ(m_server.requests().size(), 3u) << "the transport's retries";
    const QStringList lines = logText().mid(before.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString expected = QStringLiteral("[INFO] Hatırlatıcı görev algılama atlandı: ")
        + format("error.api.serverIssue", { QStringLiteral("Claude") });
    ASSERT_EQ(lines.filter(QStringLiteral("Hatırlatıcı")).size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("Hatırlatıcı")).front().endsWith(expected))
        << lines.join('\n').toStdString();
}

// From the panel to the model and back: a title typed into the composer becomes a reminder in
// the store, which the classifier's answer gives its task prompt. The actions do what the
// application's createReminder does.
TEST_F(Detector, ATitleTypedInThePanelGetsTheInstructionItHolds)
{
    ReminderCenter center;
    SettingsStore settings { TemporaryHome::path() + QStringLiteral("/settings.json") };
    AppState state { settings };
    NotchActions actions;
    bool classified = false;
    actions.createReminder = [&](const QString& title, const QDateTime& date, const ReminderRepeat& rule,
                                 const std::optional<QString>& task) {
        const Reminder made = center.add(ReminderDraft { title, date, std::nullopt, rule, task });
        [](ReminderTaskDetector& detector, ReminderCenter& c, QUuid id, QString t, bool& done) -> QCoro::Task<void> {
            if (const std::optional<QString> prompt = co_await detector.detect(t))
                c.applyDetectedTask(id, *prompt);
            done = true;
        }(m_detector, center, made.id, title, classified);
    };
    RemindersPageModel page(state, center.store(), actions);
    ViewHarness views(&m_clock);
    views.loadSource(QStringLiteral("import Vorlex.Reminders\nRemindersView { implicitHeight: 380 }\n"),
                     { { QStringLiteral("page"), QVariant::fromValue(&page) } }, 380);
    views.advance(96ms);
    m_server.enqueue(messagesReply(QStringLiteral("summarize my unread AI newsletters")));
    views.type(QStringLiteral("summarize my unread AI newsletters tomorrow at 8"));
    views.key(Qt::Key_Return);

    ASSERT_EQ(center.store().count(), 1);
    EXPECT_EQ(center.store().reminders().front().title, QStringLiteral("summarize my unread AI newsletters tomorrow at 8"));
    ASSERT_TRUE(processEventsUntil([&] { return classified; }));
    ASSERT_EQ(m_server.requests().size(), 1u);
    EXPECT_EQ(body(0)[QStringLiteral("messages")][0][QStringLiteral("content")][0][QStringLiteral("text")].toString(),
              QStringLiteral("summarize my unread AI newsletters tomorrow at 8"));
    EXPECT_EQ(center.store().reminders().front().taskPrompt, QStringLiteral("summarize my unread AI newsletters"));
    views.settle();
    EXPECT_FALSE(views.findAll(QStringLiteral("chip")).isEmpty()) << "the row shows its task chip";
    views.unload();
}

} // namespace
} // namespace vorlex::test
