#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Clock.h"
#include "foundation/JSONValue.h"
#include "foundation/SettingsStore.h"
#include "llm/ClaudeClient.h"
#include "meetings/MeetingCenter.h"
#include "meetings/MeetingSummarizer.h"
#include "support/ManualClock.h"
#include "support/PrivateKeyring.h"
#include "support/ProviderTestServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace vorlex;
using namespace vorlex::test;

namespace {

[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new PrivateKeyring);

const QDateTime t0 = QDateTime(QDate(2025, 3, 4), QTime(9, 30), Qt::UTC);

QUuid uuid(int n) { return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// A meeting whose transcript has exactly these lines' texts (each line is "[00:00] Me: " + text).
Meeting meetingOf(const QStringList& texts)
{
    Meeting m;
    m.id = uuid(1);
    m.title = QStringLiteral("Plan");
    m.startedAt = t0;
    m.endedAt = t0.addSecs(125);
    m.state = MeetingState::ready;
    for (const QString& text : texts)
        m.segments.push_back({uuid(2), TranscriptSegment::Speaker::me, std::nullopt, std::nullopt, 0, 1, text});
    return m;
}

const int prefix = int(QStringLiteral("[00:00] Me: ").size());

ScriptedResponse reply(const QString& text)
{
    const JSONValue body = JSONValue::object(
        {{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"}, {"model", "m"},
         {"content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", text}})})},
         {"stop_reason", "end_turn"}});
    return ScriptedResponse::json(200, QByteArray::fromStdString(body.jsonString()));
}

const QString goodReply = QStringLiteral(
    R"(Here it is: {"overview":"Short.","decisions":["a","",3,"b"],"actionItems":[{"text":"Send","owner":"","due":"2025-03-14"},)"
    R"({"text":"Call","owner":"Bo","due":"next week"},{"owner":"x"},7],"openQuestions":["q"]} Done.)");

class MeetingSummarizerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PrivateKeyring::failure, nullptr) << PrivateKeyring::failure;
        SettingsStore::shared().set(QStringLiteral("analyticsEnabled"), JSONValue(false));
        SettingsStore::shared().set(ClaudeClient::kEndpointSetting, JSONValue(server.url().toString()));
        ASSERT_TRUE(AppSettings::shared().setAPIKey(AIProvider::claude, QStringLiteral("sk-ant-test")));
        clock.setNow(t0.addDays(1));
        Clock::setShared(&clock);
    }
    void TearDown() override { Clock::setShared(nullptr); }

    JSONValue body(std::size_t i) const { return JSONValue::parse(server.requests().at(i).body); }
    // The system text, which the Anthropic body carries as a list of text blocks.
    QString systemText(std::size_t i) const
    {
        const JSONValue system = *body(i).member("system");
        if (!system.isArray())
            return system.toQString();
        QStringList texts;
        for (const JSONValue& block : *system.arrayValue())
            texts.append(block.member("text")->toQString());
        return texts.join(QString());
    }
    QString userText(std::size_t i) const
    {
        return (*body(i).member("messages")->arrayValue())[0].member("content")->toQString();
    }

    ManualClock clock;
    ProviderTestServer server;
    MeetingSummarizer summarizer{std::make_shared<LLMClientSet>(std::chrono::seconds(600), std::chrono::seconds(900))};
};

} // namespace

TEST_F(MeetingSummarizerTest, OneRequestUpToTheLimitWithThePromptsByteForByte)
{
    // An unknown provider is answered by the Anthropic client; no effort setting sends medium.
    SettingsStore::shared().set(QStringLiteral("provider"), JSONValue("nobody"));
    server.enqueue(reply(goodReply));
    const QString text = QString(MeetingSummarizer::singlePassLimit - prefix, QLatin1Char('w'));
    const MeetingSummary summary = runTask(summarizer.summarize(meetingOf({text})));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(systemText(0), MeetingSummarizer::secretaryPrompt());
    EXPECT_EQ(MeetingSummarizer::secretaryPrompt().count(QLatin1Char('\n')), 15);
    EXPECT_TRUE(MeetingSummarizer::secretaryPrompt().endsWith(QStringLiteral("...]\n}")));
    EXPECT_EQ(userText(0),
              QStringLiteral("Meeting: Plan\nDate: 2025-03-04\nDuration: 2 minutes\n\nConvert relative dates (\"by "
                             "Thursday\", \"next week\") into real dates relative to the meeting date above.\n\n"
                             "Transcript:\n[00:00] Me: ")
                  + text);

    EXPECT_EQ(summary.overview, QStringLiteral("Short."));
    EXPECT_EQ(summary.decisions, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(summary.openQuestions, QStringList{QStringLiteral("q")});
    ASSERT_EQ(summary.actionItems.size(), 2u);
    EXPECT_FALSE(summary.actionItems[0].owner);
    EXPECT_EQ(summary.actionItems[0].dueDate, QDateTime(QDate(2025, 3, 14), QTime(9, 0), Qt::LocalTime));
    EXPECT_EQ(summary.actionItems[1].owner, QStringLiteral("Bo"));
    EXPECT_FALSE(summary.actionItems[1].dueDate);
    SettingsStore::shared().remove(QStringLiteral("provider"));
}

TEST_F(MeetingSummarizerTest, ALongTranscriptGoesInSectionsAndThenOnce)
{
    server.setHandler([n = 0](const ReceivedRequest&) mutable {
        ++n;
        return reply(n < 3 ? QStringLiteral("notes %1").arg(n) : goodReply);
    });
    const QString text = QString(MeetingSummarizer::singlePassLimit - prefix + 1, QLatin1Char('w'));
    // Two lines: the first one alone, the second one ("[00:00] Me: x") a section of its own.
    runTask(summarizer.summarize(meetingOf({text, QStringLiteral("x")})));
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(systemText(0), QStringLiteral("You are summarising one section of a meeting transcript."));
    EXPECT_TRUE(userText(0).startsWith(QStringLiteral("Below is section 1/2 of a meeting transcript. Write out,")));
    EXPECT_TRUE(userText(1).endsWith(QStringLiteral("Keep the timestamps.\n\n[00:00] Me: x\n")));
    EXPECT_TRUE(userText(2).endsWith(QStringLiteral("Transcript:\n--- Section 1 ---\nnotes 1\n\n--- Section 2 ---\nnotes 2")));
}

TEST(MeetingSummarizerSections, CutsAtLineEndsByCharacters)
{
    const auto sizes = [](const QStringList& lines) {
        std::vector<qsizetype> out;
        for (const QString& section : MeetingSummarizer::sections(lines.join(QLatin1Char('\n'))))
            out.push_back(section.size());
        return out;
    };
    const QString base(39990, QLatin1Char('a'));
    EXPECT_EQ(sizes({base, QString(10, QLatin1Char('b'))}), (std::vector<qsizetype>{40002}));
    EXPECT_EQ(sizes({base, QString(11, QLatin1Char('b'))}), (std::vector<qsizetype>{39991, 12}));
    EXPECT_EQ(sizes({QStringLiteral("x"), QString(50000, QLatin1Char('c')), QStringLiteral("y")}),
              (std::vector<qsizetype>{2, 50001, 2}));
    // A flag is one character of four code units: 40,000 of them fill a section.
    const QString flags = QString(QStringLiteral("\U0001F1F9\U0001F1F7")).repeated(40000);
    EXPECT_EQ(MeetingSummarizer::sections(flags + QStringLiteral("\nz")).size(), 2);
}

TEST(MeetingSummarizerParse, RejectsWhatHasNoUsableOverview)
{
    const char* rejected[] = {"no json", "} {", R"({"overview":""})", R"({"overview":3})", R"({"overview":"x")",
                              R"({"decisions":[]})"};
    for (const char* text : rejected) {
        try {
            MeetingSummarizer::parseSummary(QString::fromUtf8(text));
            ADD_FAILURE() << text;
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("The model's summary could not be read.")) << text;
        }
    }
    EXPECT_EQ(MeetingSummarizer::parseSummary(QStringLiteral("```json\n{\"overview\":\" x \"}\n```")).overview,
              QStringLiteral(" x "));
}

TEST_F(MeetingSummarizerTest, TheCenterKeepsTheOldSummaryAndPassesTheClientsErrorOn)
{
    server.enqueue(ScriptedResponse::json(400, R"({"type":"error","error":{"type":"invalid_request_error","message":"bad"}})"));
    MeetingCenter center(std::make_shared<LLMClientSet>(std::chrono::seconds(600), std::chrono::seconds(900)));
    Meeting m = meetingOf({QStringLiteral("hello")});
    m.summary = MeetingSummary{QStringLiteral("old"), {}, {}, {}};
    center.store().insert(m);
    runTask(center.summarize(m.id));
    const Meeting after = *center.store().meeting(m.id);
    EXPECT_EQ(after.state, MeetingState::ready);
    EXPECT_EQ(after.summary->overview, QStringLiteral("old"));
    ASSERT_TRUE(center.lastErrorMessage());
    EXPECT_EQ(after.errorMessage, QStringLiteral("The summary could not be made: ") + *center.lastErrorMessage());

    server.enqueue(reply(goodReply));
    runTask(center.summarize(m.id));
    EXPECT_EQ(center.store().meeting(m.id)->summary->overview, QStringLiteral("Short."));

    Meeting empty = meetingOf({});
    empty.id = uuid(7);
    empty.state = MeetingState::summarizing;
    center.store().insert(empty);
    runTask(center.summarize(empty.id));
    EXPECT_EQ(center.store().meeting(empty.id)->state, MeetingState::ready);
    EXPECT_EQ(server.requests().size(), 2u);
    MeetingStore::drain();
}
