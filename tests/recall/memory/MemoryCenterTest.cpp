// The memory center over the real Anthropic client, against a local server that speaks its
// protocol, with the API key in a keyring of the test's own.

#include "recall/memory/MemoryCenter.h"
#include "foundation/AppSettings.h"
#include "foundation/Keychain.h"
#include "foundation/Localization.h"
#include "llm/ClaudeClient.h"
#include "llm/LocalModel.h"
#include "recall/memory/MemoryTexts.h"
#include "state/chats/ChatStore.h"
#include "support/ClientTestKit.h"
#include "support/PrivateKeyring.h"
#include "support/ProviderTestServer.h"
#include "support/RunTask.h"

#include "MemoryModelFixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace vorlex::test {
namespace {

using namespace std::chrono_literals;

[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new PrivateKeyring);

class Center : public MemoryModelTest {
protected:
    void SetUp() override
    {
        MemoryModelTest::SetUp();
        SettingsStore::shared().set(QStringLiteral("effort"), JSONValue("low"));
    }
    void TearDown() override { m_center.reset(); }

    MemoryCenter& centerWith(const std::vector<MemoryItem>& items, const QStringList& turns = {})
    {
        m_center.reset();
        m_center = std::make_unique<MemoryCenter>(storeWith(items, turns));
        return *m_center;
    }
    MemoryStore& store() const { return m_center->store(); }

    // Records a turn whose user text is long enough to count.
    void say(const QString& user, const QString& assistant = QStringLiteral("Noted."))
    {
        m_center->recordTurn(user, assistant);
    }
    // Waits out the 20 s, then the request; the extraction has ended when this returns.
    void extractWith(ScriptedResponse reply)
    {
        m_server.enqueue(std::move(reply));
        const size_t before = m_server.requests().size();
        m_clock.advance(MemoryCenter::extractionDelay);
        ASSERT_TRUE(m_server.waitForRequests(before + 1));
        ASSERT_TRUE(processEventsUntil([&] { return !m_center->isExtracting(); }));
    }
    QJsonObject body(size_t i) const
    {
        return QJsonDocument::fromJson(m_server.requests().at(i).body).object();
    }
    // The one user text block of request i.
    QString userText(size_t i) const
    {
        return body(i)[QStringLiteral("messages")][0][QStringLiteral("content")][0][QStringLiteral("text")]
            .toString();
    }
    QString systemText(size_t i) const
    {
        return body(i)[QStringLiteral("system")][0][QStringLiteral("text")].toString();
    }
    static QString newLog(const QString& before) { return logText().mid(before.size()); }

    std::unique_ptr<MemoryCenter> m_center;
};

TEST_F(Center, AnExtractionAsksTheSmallModelOnceAndAddsWhatLasts)
{
    centerWith({ item(QStringLiteral("Has a cat named Tom"), MemorySource::user) });
    const QString before = logText();
    say(QStringLiteral("  Please remember that I moved to Hamburg.  "), QStringLiteral(" Noted, Hamburg! "));
    extractWith(
        messagesReply(QStringLiteral("Here is what lasts:\n```json\n{\"add\": [\"The user lives in Hamburg.\"], "
                              "\"remove\": []}\n```\nThat is all.")));

    ASSERT_EQ(m_server.requests().size(), 1u);
    const QJsonObject sent = body(0);
    EXPECT_EQ(sent[QStringLiteral("model")].toString(), QStringLiteral("claude-haiku-5-5"));
    EXPECT_EQ(systemText(0), MemoryTexts::extractionPrompt());
    EXPECT_EQ(
        sent[QStringLiteral("output_config")][QStringLiteral("effort")].toString(), QStringLiteral("low"));
    EXPECT_FALSE(sent.contains(QStringLiteral("tools")));
    EXPECT_FALSE(sent.contains(QStringLiteral("tool_choice")));
    EXPECT_FALSE(sent[QStringLiteral("stream")].toBool());
    const QJsonArray messages = sent[QStringLiteral("messages")].toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][QStringLiteral("role")].toString(), QStringLiteral("user"));
    ASSERT_EQ(messages[0][QStringLiteral("content")].toArray().size(), 1);
    EXPECT_EQ(
        messages[0][QStringLiteral("content")][0][QStringLiteral("type")].toString(), QStringLiteral("text"));
    EXPECT_EQ(userText(0),
        QStringLiteral("What you already know:\n- Has a cat named Tom\n\nNew conversation:\n"
                       "User: Please remember that I moved to Hamburg.\nAssistant: Noted, Hamburg!"));

    EXPECT_EQ(texts(store().items()),
        (QStringList {
            QStringLiteral("Has a cat named Tom"), QStringLiteral("The user lives in Hamburg.") }));
    EXPECT_EQ(store().items().back().source, MemorySource::assistant);
    EXPECT_TRUE(store().pendingTurns().isEmpty());
    EXPECT_TRUE(newLog(before).contains(QStringLiteral("Sohbetten bellek çıkarıldı: +1 / -0")));
    EXPECT_EQ(m_center->itemsSinceConsolidation(), 1);
}

TEST_F(Center, TurnsAreCutAndShortRequestsAreNotRecorded)
{
    centerWith({});
    say(QStringLiteral("  twelve chars "));
    EXPECT_TRUE(store().pendingTurns().isEmpty()) << "12 characters after trimming";
    EXPECT_EQ(m_clock.pendingTimers(), 0);
    say(QStringLiteral("thirteen char"), QString(5000, QLatin1Char('a')));
    ASSERT_EQ(store().pendingTurns().size(), 1);
    EXPECT_EQ(store().pendingTurns()[0],
        QStringLiteral("User: thirteen char\nAssistant: ") + QString(4000, QLatin1Char('a')));

    SettingsStore::shared().set(QStringLiteral("memoryEnabled"), JSONValue(false));
    say(QStringLiteral("nothing is kept while memory is off"));
    EXPECT_EQ(store().pendingTurns().size(), 1);
    m_clock.advance(MemoryCenter::extractionDelay);
    ASSERT_TRUE(
        processEventsUntil([&] { return m_clock.pendingTimers() == 0 && !m_center->isExtracting(); }));
    EXPECT_TRUE(m_server.requests().empty()) << "memory off: the turns stay for later";
    store().flush();
    EXPECT_EQ(MemoryStore(path()).pendingTurns().size(), 1);
}

TEST_F(Center, ABurstOfTurnsGoesOut20SecondsAfterTheLast)
{
    centerWith({});
    say(QStringLiteral("first turn of the burst"));
    m_clock.advance(10s);
    say(QStringLiteral("second turn of the burst"));
    m_clock.advance(19s);
    say(QStringLiteral("third turn of the burst"));
    EXPECT_EQ(m_clock.pendingTimers(MemoryCenter::extractionDelay), 1);
    m_clock.advance(19s);
    EXPECT_EQ(m_clock.pendingTimers(1s), 1) << "still waiting";
    EXPECT_TRUE(m_server.requests().empty());
    m_server.enqueue(messagesReply(QStringLiteral("{\"add\": [], \"remove\": []}")));
    m_clock.advance(1s);
    ASSERT_TRUE(m_server.waitForRequests(1));
    ASSERT_TRUE(
        processEventsUntil([&] { return !m_center->isExtracting() && store().pendingTurns().isEmpty(); }));
    EXPECT_TRUE(
        userText(0).endsWith(QStringLiteral("User: first turn of the burst\nAssistant: Noted.\n\nUser: "
                                            "second turn of the burst\nAssistant: Noted.\n\n"
                                            "User: third turn of the burst\nAssistant: Noted.")));
    EXPECT_TRUE(userText(0).startsWith(QStringLiteral("What you already know:\n(no entries yet)\n\n")));
    EXPECT_EQ(m_server.requests().size(), 1u);
}

TEST_F(Center, RepliesThatCannotBeUsedKeepTheTurns)
{
    struct Case {
        const char* name;
        std::vector<ScriptedResponse> replies;
        const char* logged;
    };
    const QString failed = QStringLiteral("Bellek çıkarımı başarısız: ");
    Case cases[] = {
        { "no braces", { messagesReply(QStringLiteral("Nothing lasting here.")) },
            "Bellek çıkarımı ayrıştırılabilir JSON döndürmedi; tampon korunuyor, sonra tekrar denenecek." },
        { "braces around no JSON", { messagesReply(QStringLiteral("{add: nothing}")) }, "tampon korunuyor" },
        { "HTTP 500", {}, "Bellek çıkarımı başarısız: " },
    };
    for (int i = 0; i < 3; ++i)
        cases[2].replies.push_back(
            ScriptedResponse::json(500, R"({"type":"error","error":{"type":"api_error","message":"boom"}})"));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        centerWith({}, { QStringLiteral("User: I moved to Hamburg\nAssistant: Noted.") });
        EXPECT_EQ(m_clock.pendingTimers(MemoryCenter::extractionDelay), 1)
            << "turns left from before are picked up";
        const QString before = logText();
        const size_t first = m_server.requests().size();
        for (ScriptedResponse& reply : c.replies)
            m_server.enqueue(std::move(reply));
        m_clock.advance(MemoryCenter::extractionDelay);
        // The transport tries a failing status three times, 1 s and 3 s apart (and some jitter).
        for (size_t attempt = 1; attempt <= c.replies.size(); ++attempt) {
            ASSERT_TRUE(m_server.waitForRequests(first + attempt));
            if (attempt < c.replies.size())
                ASSERT_TRUE(processEventsUntil([&] {
                    return m_clock.nextTimer() && *m_clock.nextTimer() <= 4s && *m_clock.nextTimer() >= 1s;
                }));
            m_clock.advance(4s);
        }
        ASSERT_TRUE(processEventsUntil([&] { return newLog(before).contains(QString::fromUtf8(c.logged)); }));
        ASSERT_TRUE(processEventsUntil([&] { return !m_center->isExtracting(); }));
        EXPECT_EQ(store().pendingTurns().size(), 1);
        EXPECT_TRUE(store().items().empty());
    }
    EXPECT_TRUE(newLog(QString()).contains(failed));
}

TEST_F(Center, RemoveTakesOnlyTheAssistantsOwnEntries)
{
    centerWith(
        { item(QStringLiteral("Works at Acme"), MemorySource::user), item(QStringLiteral("Lives in Bonn")) });
    const QString before = logText();
    say(QStringLiteral("I changed jobs and moved away"));
    extractWith(messagesReply(
        QStringLiteral(R"({"add": [], "remove": ["Works at Acme", "lives in bonn", "Never saved"]})")));
    EXPECT_EQ(texts(store().items()), QStringList { QStringLiteral("Works at Acme") });
    const QString log = newLog(before);
    EXPECT_TRUE(log.contains(QStringLiteral("Bellekten silindi (çıkarım): \"Lives in Bonn\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("Sohbetten bellek çıkarıldı: +0 / -3"))) << "the reply's counts";
    EXPECT_TRUE(store().pendingTurns().isEmpty());

    say(QStringLiteral("Only the user's own entry is named"));
    const QString again = logText();
    extractWith(messagesReply(QStringLiteral(R"({"add": [], "remove": ["Works at Acme"]})")));
    EXPECT_EQ(store().items().size(), 1u);
    EXPECT_FALSE(newLog(again).contains(QStringLiteral("Sohbetten bellek")))
        << "nothing changed, nothing logged";
}

TEST_F(Center, FifteenProposedFactsStartAConsolidation)
{
    for (const int adds : { 4, 5 }) {
        SCOPED_TRACE(adds);
        centerWith({});
        m_center->setItemsSinceConsolidation(10);
        QStringList facts;
        for (int i = 0; i < adds; ++i)
            facts.append(QStringLiteral("\"The user knows language number %1.\"").arg(i));
        const size_t first = m_server.requests().size();
        say(QStringLiteral("I speak many languages, you know"));
        m_server.enqueue(
            messagesReply(QStringLiteral("{\"add\": [") + facts.join(QLatin1Char(',')) + QStringLiteral("]}")));
        if (adds == 5)
            m_server.enqueue(messagesReply(QStringLiteral(R"({"merge": [], "drop": []})")));
        m_clock.advance(MemoryCenter::extractionDelay);
        ASSERT_TRUE(m_server.waitForRequests(first + (adds == 5 ? 2 : 1)));
        ASSERT_TRUE(processEventsUntil([&] { return !m_center->isExtracting(); }));
        EXPECT_EQ(store().items().size(), size_t(adds));
        if (adds == 4) {
            EXPECT_EQ(m_server.requests().size(), first + 1);
            EXPECT_EQ(m_center->itemsSinceConsolidation(), 14);
            continue;
        }
        ASSERT_EQ(m_server.requests().size(), first + 2);
        EXPECT_EQ(systemText(first + 1), MemoryTexts::consolidationPrompt());
        EXPECT_TRUE(userText(first + 1).startsWith(
            QStringLiteral("Entries (newest first):\n- The user knows language")));
        EXPECT_EQ(body(first + 1)[QStringLiteral("model")].toString(), QStringLiteral("claude-haiku-5-5"));
        EXPECT_EQ(m_center->itemsSinceConsolidation(), 0);
        EXPECT_FALSE(m_center->isWorking());
    }
}

TEST_F(Center, AWipeWhileTheReplyIsHeldLeavesTheStoreEmpty)
{
    centerWith({ item(QStringLiteral("Likes tea")) });
    say(QStringLiteral("Remember that I love green tea"));
    m_server.hold();
    m_server.enqueue(messagesReply(QStringLiteral(R"({"add": ["The user loves green tea."]})")));
    m_clock.advance(MemoryCenter::extractionDelay);
    ASSERT_TRUE(m_server.waitForRequests(1));
    store().deleteAll();
    m_server.release();
    ASSERT_TRUE(processEventsUntil([&] { return !m_center->isExtracting(); }));
    EXPECT_TRUE(store().items().empty());
    EXPECT_TRUE(store().pendingTurns().isEmpty());
    store().flush();
    EXPECT_TRUE(MemoryStore(path()).items().empty());
}

TEST_F(Center, TheLocalProviderUsesTheModelChosenForText)
{
    AppSettings::shared().setProvider(AIProvider::local);
    centerWith({}, { QStringLiteral("User: I moved to Hamburg\nAssistant: Noted.") });
    const QString before = logText();
    m_clock.advance(MemoryCenter::extractionDelay);
    const QString expected = QStringLiteral("Bellek çıkarımı başarısız: ")
        + format("error.local.notDownloaded", { LocalModel::find(AppSettings::shared().textModel())->name });
    ASSERT_TRUE(processEventsUntil([&] { return newLog(before).contains(expected); }))
        << newLog(before).toStdString();
    EXPECT_TRUE(m_server.requests().empty());
    EXPECT_EQ(store().pendingTurns().size(), 1);
}

TEST_F(Center, PanelJobs)
{
    const QString summaryEmpty = text("error.memory.summaryEmpty");
    const QString replyOK = text("memory.reply.ok");
    const MemorySummary old { QStringLiteral("## Old"), m_clock.now(), 1, m_clock.now() };
    struct Case {
        const char* name;
        std::vector<MemoryItem> items;
        std::function<QCoro::Task<void>(MemoryCenter&)> job;
        std::optional<QString> reply; // none: no request
        QStringList after;
        std::optional<QString> lastError = std::nullopt;
        std::optional<QString> lastReply = std::nullopt;
        std::optional<QString> overview = std::nullopt;
        const char* logged = nullptr;
    };
    const auto consolidate = [](MemoryCenter& c) { return c.consolidate(); };
    const auto summarise = [](MemoryCenter& c) { return c.regenerateSummary(); };
    const auto ask = [](const char* message) {
        return [message](MemoryCenter& c) { return c.ask(QString::fromUtf8(message)); };
    };
    const std::vector<MemoryItem> three
        = { item(QStringLiteral("Lives in Ankara"), MemorySource::assistant, 3),
              item(QStringLiteral("Moved to Istanbul"), MemorySource::assistant, 2),
              item(QStringLiteral("Likes tea"), MemorySource::user, 1) };
    const Case cases[] = {
        { "two entries: nothing to consolidate", { three[0], three[1] }, consolidate, std::nullopt,
            { QStringLiteral("Lives in Ankara"), QStringLiteral("Moved to Istanbul") } },
        { "replaces that find one entry", three, consolidate,
            QStringLiteral(
                R"({"merge":[{"text":"Lives in Istanbul","replaces":["Lives in Ankara","lives in ankara!"]}]})"),
            texts(three) },
        { "replaces that find three", three, consolidate,
            QStringLiteral(
                R"({"merge":[{"text":"Lives in Istanbul, likes tea","replaces":["Lives in Ankara","Moved to Istanbul","Likes tea"]}]})"),
            { QStringLiteral("Lives in Istanbul, likes tea") }, std::nullopt, std::nullopt, std::nullopt,
            "Bellek birleştirildi (3 → 1): \"Lives in Istanbul, likes tea\"" },
        { "a drop of the user's own", three, consolidate,
            QStringLiteral(R"({"merge":[],"drop":["Likes tea","Lives in Ankara"]})"),
            { QStringLiteral("Moved to Istanbul"), QStringLiteral("Likes tea") }, std::nullopt, std::nullopt,
            std::nullopt, "Bellek derlendi: 0 birleştirme, 1 silme." },
        { "a blank overview", three, summarise, QStringLiteral(" \n\n "), texts(three), summaryEmpty,
            std::nullopt, QStringLiteral("## Old") },
        { "an overview", three, summarise, QStringLiteral("\n## You\nYou like tea.\n"), texts(three),
            std::nullopt, std::nullopt, QStringLiteral("## You\nYou like tea."),
            "Bellek özeti güncellendi (3 kayıt)." },
        { "an empty store clears the overview", {}, summarise, std::nullopt, {}, std::nullopt, std::nullopt,
            std::nullopt },
        { "a plain-text answer", three, ask("Where do I live?"), QStringLiteral(" In Istanbul, it seems. "),
            texts(three), std::nullopt, QStringLiteral("In Istanbul, it seems.") },
        { "an empty answer with one add", three, ask("Remember my dog Rex"),
            QStringLiteral(R"({"reply":"","add":["The user has a dog named Rex."],"remove":[]})"),
            texts(three) << QStringLiteral("The user has a dog named Rex."), std::nullopt, replyOK,
            std::nullopt, "Bellek panelden güncellendi: +1 / -0" },
        { "a removal by shared words", three, ask("Forget where I moved"),
            QStringLiteral(R"({"reply":"Done.","add":[],"remove":["moved to Istanbul last year"]})"),
            { QStringLiteral("Lives in Ankara"), QStringLiteral("Likes tea") }, std::nullopt,
            QStringLiteral("Done.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryCenter& center = centerWith(c.items);
        center.store().setSummary(old);
        const size_t first = m_server.requests().size();
        if (c.reply)
            m_server.enqueue(messagesReply(*c.reply));
        const QString before = logText();
        runTask(c.job(center));
        EXPECT_EQ(m_server.requests().size(), first + (c.reply ? 1 : 0));
        EXPECT_EQ(texts(center.store().items()), c.after);
        EXPECT_EQ(center.lastError(), c.lastError);
        EXPECT_EQ(center.lastReply(), c.lastReply);
        EXPECT_FALSE(center.isWorking());
        if (c.items.empty())
            EXPECT_FALSE(center.store().summary());
        else if (c.overview)
            EXPECT_EQ(center.store().summary()->text, *c.overview);
        if (c.logged)
            EXPECT_TRUE(newLog(before).contains(QString::fromUtf8(c.logged))) << newLog(before).toStdString();
    }
    // The panel's jobs ask the model the user chose for text.
    EXPECT_EQ(body(m_server.requests().size() - 1)[QStringLiteral("model")].toString(),
        AppSettings::shared().textModel());
    EXPECT_EQ(systemText(m_server.requests().size() - 1), MemoryTexts::questionPrompt());
}

TEST_F(Center, TheOverviewNamesRecentConversationsWithMoreThanOneMessage)
{
    ChatSession chat = ChatSession::fresh();
    chat.messages.push_back(
        ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Plan the Hamburg move")));
    chat.messages.push_back(ChatMessage::make(ChatMessage::Role::assistant, QStringLiteral("Sure.")));
    chat.title = QStringLiteral("Hamburg move");
    chat.updatedAt = QDateTime(QDate(2026, 1, 5), QTime(12, 0), QTimeZone::utc());
    ChatStore::save(chat);
    ChatSession single = ChatSession::fresh();
    single.messages.push_back(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Hi there")));
    ChatStore::save(single);
    ChatStore::drain();
    EXPECT_EQ(MemoryCenter::recentConversationTitles(), QStringLiteral("- 5 Jan: Hamburg move"));

    MemoryCenter& center = centerWith({ item(QStringLiteral("Likes tea")) });
    m_server.enqueue(messagesReply(QStringLiteral("## You\nYou like tea.")));
    runTask(center.refresh());
    ASSERT_EQ(m_server.requests().size(), 1u);
    EXPECT_EQ(systemText(0), MemoryTexts::overviewPrompt());
    EXPECT_EQ(userText(0),
        QStringLiteral("Saved entries:\n- Likes tea\n\nTitles of recent conversations (only to show "
                       "which subjects came up):\n- 5 Jan: Hamburg move"));
    EXPECT_FALSE(center.store().isSummaryStale());
    runTask(center.refresh());
    EXPECT_EQ(m_server.requests().size(), 1u) << "fresh: no request";
}

} // namespace
} // namespace vorlex::test
