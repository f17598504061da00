// The memory page of the settings, drawn offscreen over the real store on a private data folder
// and the real memory center, whose Anthropic client a local server answers.

#include "recall/memory/MemoryCenter.h"
#include "recall/memory/MemoryTexts.h"
#include "recall/memory/MemoryViewModel.h"
#include "foundation/Localization.h"
#include "state/AppState.h"
#include "support/ClientTestKit.h"
#include "support/PrivateKeyring.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ViewHarness.h"

#include "MemoryModelFixture.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>

#include <functional>

namespace vorlex::test {
namespace {

using namespace std::chrono_literals;

[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new PrivateKeyring);

QString string(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

QString counted(const char* key, qlonglong n)
{
    return Localization::shared().format(QString::fromLatin1(key), {QVariant(n)});
}

class MemoryViewTest : public MemoryModelTest {
protected:
    void SetUp() override
    {
        MemoryModelTest::SetUp();
        Localization::shared().setLanguage(AppLanguage::english);
    }
    void TearDown() override
    {
        views.unload();
        model.reset();
        // A job still waiting on a held reply ends with its request.
        m_server.release();
        processEventsUntil([&] { return !center || !center->isWorking(); });
        center.reset();
    }

    // The store loads items (and then holds summary); the center and the model over it.
    void make(const std::vector<MemoryItem>& items, std::optional<MemorySummary> summary = std::nullopt)
    {
        MemoryStore& store = storeWith(items);
        if (summary)
            store.setSummary(std::move(summary));
        center = std::make_unique<MemoryCenter>(store);
        model = std::make_unique<MemoryViewModel>(state, *center);
    }
    // An overview written that long ago over the store's entries: up to date.
    MemorySummary overview(const QString& text = QStringLiteral("## Work\nBuilds **bridges**.\n\nLikes green tea."),
                           std::chrono::seconds age = 0s) const
    {
        return MemorySummary{text, m_clock.now().addSecs(-age.count()), int64_t(m_store->items().size()),
                             m_store->latestItemChange()};
    }
    QQuickItem* show()
    {
        QQuickItem* root = views.load(QStringLiteral("Vorlex.Recall"), QStringLiteral("MemoryView"),
                                      {{QStringLiteral("model"), QVariant::fromValue(model.get())}}, 420);
        for (QObject* tip : root->findChildren<QObject*>(QStringLiteral("toolTip")))
            tip->setProperty("delay", 1'000'000);
        return root;
    }
    static QString png(const QString& name)
    {
        return qGuiApp->devicePixelRatio() > 1 ? name + QStringLiteral("@2x") : name;
    }
    bool shows(const QString& name) const
    {
        QQuickItem* item = views.find(name);
        if (!item)
            return false;
        for (QQuickItem* up = item; up; up = up->parentItem())
            if (!up->isVisible() || up->opacity() == 0)
                return false;
        return true;
    }
    QString text(const QString& name) const
    {
        QQuickItem* item = views.find(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    using MemoryTest::texts;
    QStringList texts(const QString& name) const
    {
        QStringList list;
        for (QQuickItem* item : views.findAll(name))
            if (item->isVisible())
                list << item->property("text").toString();
        return list;
    }
    // The input inside one of the page's fields.
    QQuickItem* input(const QString& field) const
    {
        QQuickItem* outer = views.find(field);
        for (QQuickItem* item : views.findAll(QStringLiteral("settingsTextInput")))
            for (QQuickItem* up = item; up; up = up->parentItem())
                if (up == outer)
                    return item;
        ADD_FAILURE() << "no input in " << field.toStdString();
        return nullptr;
    }
    void typeInto(const QString& field, const QString& typed)
    {
        views.click(input(field));
        views.type(typed);
    }
    // Runs until the center's job has ended and the view drew what it left.
    void finishJob()
    {
        ASSERT_TRUE(processEventsUntil([&] { return !center->isWorking(); }));
        views.settle();
    }
    QString systemOf(size_t request) const
    {
        return QJsonDocument::fromJson(m_server.requests().at(request).body)
            .object()[QStringLiteral("system")][0][QStringLiteral("text")]
            .toString();
    }
    // Items anywhere in the window, the popups' overlay included.
    QList<QQuickItem*> inWindow(const QString& name)
    {
        QList<QQuickItem*> found;
        QList<QQuickItem*> next{views.window().contentItem()};
        while (!next.isEmpty()) {
            QQuickItem* item = next.takeFirst();
            if (item->objectName() == name)
                found << item;
            next << item->childItems();
        }
        return found;
    }
    qreal symbolOpacity(const QString& name) const { return views.find(name)->opacity(); }

    AppState state{SettingsStore::shared()};
    std::unique_ptr<MemoryCenter> center;
    std::unique_ptr<MemoryViewModel> model;
    ViewHarness views{&m_clock};
};

TEST_F(MemoryViewTest, MemoryOffShowsOnlyTheHeaderWithTheCountAndKeepsTheEntries)
{
    SettingsStore::shared().set(QStringLiteral("memoryEnabled"), JSONValue(false));
    make({item(QStringLiteral("Lives in Hamburg")), item(QStringLiteral("Has a cat named Tom"), MemorySource::user),
          item(QStringLiteral("Works on bridges"))});
    state.setMemoryManaging(true);
    show();
    EXPECT_TRUE(shows(QStringLiteral("memoryHeaderCard")));
    for (const char* hidden : {"memoryRetentionCard", "memoryOverviewCard", "memoryManagement"})
        EXPECT_FALSE(shows(QString::fromLatin1(hidden))) << hidden;
    EXPECT_EQ(text(QStringLiteral("memoryDisabledCaption")), counted("memory.disabled.count", 3));
    EXPECT_EQ(text(QStringLiteral("memoryDisabledCaption")),
              QStringLiteral("Memory is off: 3 saved entries are kept but not used."));
    EXPECT_EQ(m_store->items().size(), 3u);
    EXPECT_TRUE(m_server.requests().empty()) << "the area is open, but memory is off";
    views.checkGeometry(QStringLiteral("off"));
    views.savePng(png(QStringLiteral("memory-off")));

    // Turning it on shows the area as it was left, without a new refresh.
    views.click(views.find(QStringLiteral("memorySwitch")));
    EXPECT_TRUE(model->enabled());
    EXPECT_TRUE(shows(QStringLiteral("memoryManagement")));
    views.settle();
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(MemoryViewTest, TheOverviewStatusFollowsTheStore)
{
    // Memory on, no entries: the empty status; the open area has no create button and no box.
    make({});
    show();
    EXPECT_FALSE(shows(QStringLiteral("memoryDisabledCaption")));
    EXPECT_TRUE(shows(QStringLiteral("memoryRetentionCard")));
    EXPECT_EQ(text(QStringLiteral("memoryStatus")), string("memory.summary.empty"));
    EXPECT_EQ(text(QStringLiteral("memoryManage")), string("memory.summary.manage"));
    views.click(views.find(QStringLiteral("memoryManage")));
    EXPECT_EQ(text(QStringLiteral("memoryManage")), string("memory.summary.close"));
    EXPECT_FALSE(shows(QStringLiteral("memoryCreate")));
    EXPECT_FALSE(shows(QStringLiteral("memoryOverviewBox")));
    EXPECT_TRUE(shows(QStringLiteral("memoryListEmpty")));
    views.checkGeometry(QStringLiteral("empty"));
    views.savePng(png(QStringLiteral("memory-empty")));

    // Entries without an overview: pending with the count, and the create button.
    m_store->add(QStringLiteral("Lives in Hamburg"), MemorySource::assistant);
    m_store->add(QStringLiteral("Has a cat named Tom"), MemorySource::user);
    views.settle();
    EXPECT_EQ(text(QStringLiteral("memoryStatus")), QStringLiteral("2 entries, no overview yet"));
    EXPECT_TRUE(shows(QStringLiteral("memoryCreate")));
    views.checkGeometry(QStringLiteral("pending"));
    views.savePng(png(QStringLiteral("memory-pending")));

    // An overview written a day ago over these entries: up to date, its sections in the box.
    m_store->setSummary(overview(QStringLiteral("Short note without a heading.\n## Work\nBuilds **bridges**."), 24h));
    views.settle();
    EXPECT_EQ(text(QStringLiteral("memoryStatus")), QStringLiteral("Entries: 2 · updated 1 day ago"));
    EXPECT_FALSE(shows(QStringLiteral("memoryCreate")));
    EXPECT_TRUE(shows(QStringLiteral("memoryOverviewBox")));
    EXPECT_EQ(texts(QStringLiteral("memorySectionTitle")), QStringList{QStringLiteral("Work")});
    EXPECT_EQ(texts(QStringLiteral("memorySectionBody")),
              (QStringList{QStringLiteral("Short note without a heading."), QStringLiteral("Builds **bridges**.")}));
    EXPECT_EQ(views.find(QStringLiteral("memoryOverviewScroll"))->height(), 190);
    EXPECT_EQ(views.find(QStringLiteral("memoryOverviewBox"))->property("radius").toReal(), 8);
    views.checkGeometry(QStringLiteral("overview"));
    views.savePng(png(QStringLiteral("memory-overview")));

    // A new entry makes it stale: the marker joins the status with its own separator.
    m_store->add(QStringLiteral("Drinks green tea"), MemorySource::user);
    views.settle();
    EXPECT_EQ(text(QStringLiteral("memoryStatus")), QStringLiteral("Entries: 3 · updated 1 day ago · out of date"));
    EXPECT_TRUE(m_server.requests().empty()) << "only a change of the area starts the refresh";
}

TEST_F(MemoryViewTest, OpeningAStaleOverviewSendsOneRequestAndClosingCancelsIt)
{
    make({item(QStringLiteral("Lives in Hamburg"), MemorySource::assistant, 2)});
    MemorySummary old = overview();
    old.itemCount = 0;
    m_store->setSummary(old);
    show();
    EXPECT_TRUE(m_server.requests().empty()) << "the area is closed";

    m_server.hold();
    views.click(views.find(QStringLiteral("memoryManage")));
    ASSERT_TRUE(m_server.waitForRequests(1));
    EXPECT_EQ(systemOf(0), MemoryTexts::overviewPrompt());
    EXPECT_TRUE(center->isWorking());
    views.settle();
    EXPECT_FALSE(shows(QStringLiteral("memoryPreparing"))) << "an overview is there";
    EXPECT_FALSE(views.find(QStringLiteral("memoryRefresh"))->isEnabled());
    EXPECT_TRUE(shows(QStringLiteral("memoryRefreshSpinner")));

    // Closing the area cancels the refresh task and the request it awaits.
    views.click(views.find(QStringLiteral("memoryManage")));
    ASSERT_TRUE(processEventsUntil([&] { return !center->isWorking(); }));
    EXPECT_EQ(m_store->summary()->itemCount, 0) << "the cancelled overview wrote nothing";
    EXPECT_TRUE(center->lastError() == std::nullopt) << "a cancellation is no failure";
    EXPECT_EQ(m_server.requests().size(), 1u);

    // Reopened, it runs again; answered, the overview is current.
    m_server.release();
    m_server.enqueue(messagesReply(QStringLiteral("## Home\nLives in Hamburg.")));
    views.click(views.find(QStringLiteral("memoryManage")));
    ASSERT_TRUE(m_server.waitForRequests(2));
    finishJob();
    EXPECT_EQ(texts(QStringLiteral("memorySectionTitle")), QStringList{QStringLiteral("Home")});
    EXPECT_FALSE(m_store->isSummaryStale());

    // Leaving the page cancels it too.
    m_store->add(QStringLiteral("Drinks green tea"), MemorySource::user);
    m_server.hold();
    views.unload();
    model = std::make_unique<MemoryViewModel>(state, *center);
    show();
    ASSERT_TRUE(m_server.waitForRequests(3)) << "the area was left open: the task runs at once";
    views.unload();
    ASSERT_TRUE(processEventsUntil([&] { return !center->isWorking(); }));
    EXPECT_TRUE(m_store->isSummaryStale());
}

TEST_F(MemoryViewTest, JobsShowTheirStateAndButtonJobsOutliveThePage)
{
    make({item(QStringLiteral("Lives in Hamburg")), item(QStringLiteral("Has a cat named Tom"), MemorySource::user)});
    show();

    // Entries without an overview: opening the area makes the first one. Meanwhile the
    // preparing row shows, and neither the create button nor a box.
    m_server.hold();
    views.click(views.find(QStringLiteral("memoryManage")));
    ASSERT_TRUE(m_server.waitForRequests(1));
    EXPECT_EQ(systemOf(0), MemoryTexts::overviewPrompt());
    views.settle();
    EXPECT_TRUE(shows(QStringLiteral("memoryPreparing")));
    EXPECT_FALSE(shows(QStringLiteral("memoryCreate")));
    EXPECT_FALSE(shows(QStringLiteral("memoryOverviewBox")));
    views.checkGeometry(QStringLiteral("preparing"));
    views.savePng(png(QStringLiteral("memory-preparing")));

    // A failed job: the error row, and the create button is back.
    views.click(views.find(QStringLiteral("memoryManage")));
    ASSERT_TRUE(processEventsUntil([&] { return !center->isWorking(); }));
    m_server.release();
    m_server.enqueue(ScriptedResponse::json(
        400, R"({"type":"error","error":{"type":"invalid_request_error","message":"The key was refused."}})"));
    views.click(views.find(QStringLiteral("memoryManage")));
    ASSERT_TRUE(m_server.waitForRequests(2));
    finishJob();
    EXPECT_TRUE(shows(QStringLiteral("memoryError")));
    EXPECT_EQ(text(QStringLiteral("memoryErrorText")), center->lastErrorText());
    EXPECT_TRUE(center->lastErrorText().contains(QStringLiteral("The key was refused.")));
    EXPECT_TRUE(shows(QStringLiteral("memoryCreate")));
    EXPECT_FALSE(shows(QStringLiteral("memoryPreparing")));
    views.checkGeometry(QStringLiteral("error"));
    views.savePng(png(QStringLiteral("memory-error")));

    // Leaving the page does not cancel a job that a button started.
    m_server.hold();
    views.click(views.find(QStringLiteral("memoryCreate")));
    ASSERT_TRUE(m_server.waitForRequests(3));
    EXPECT_FALSE(center->lastError()) << "the next job clears the error";
    views.unload();
    model.reset();
    m_server.enqueue(messagesReply(QStringLiteral("## Home\nLives in Hamburg.")));
    m_server.release();
    ASSERT_TRUE(processEventsUntil([&] { return !center->isWorking(); }));
    ASSERT_TRUE(m_store->summary());
    EXPECT_EQ(m_store->summary()->text, QStringLiteral("## Home\nLives in Hamburg."));
    EXPECT_EQ(m_server.requests().size(), 3u);
}

TEST_F(MemoryViewTest, SendingAQuestion)
{
    make({item(QStringLiteral("Lives in Hamburg"))}, std::nullopt);
    m_store->setSummary(overview());
    state.setMemoryManaging(true);
    show();
    QQuickItem* send = views.find(QStringLiteral("memorySend"));

    // Blanks only: dimmed and disabled, Return does nothing, the text stays.
    state.setMemoryAskDraft(QStringLiteral("  \n "));
    views.click(input(QStringLiteral("memoryAskField")));
    views.key(Qt::Key_Return);
    views.click(send);
    views.settle();
    EXPECT_FALSE(send->isEnabled());
    EXPECT_NEAR(symbolOpacity(QStringLiteral("memorySendSymbol")), 0.3, 0.003);
    EXPECT_EQ(state.memoryAskDraft(), QStringLiteral("  \n "));
    EXPECT_TRUE(m_server.requests().empty());

    // Sent: the field empties at once; while the answer is awaited the button stays dimmed.
    state.setMemoryAskDraft(QString());
    typeInto(QStringLiteral("memoryAskField"), QStringLiteral(" Where do I live? "));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_NEAR(symbolOpacity(QStringLiteral("memorySendSymbol")), 0.85, 0.003);
    m_server.hold();
    views.key(Qt::Key_Return);
    EXPECT_TRUE(state.memoryAskDraft().isEmpty());
    EXPECT_TRUE(input(QStringLiteral("memoryAskField"))->property("text").toString().isEmpty());
    ASSERT_TRUE(m_server.waitForRequests(1));
    EXPECT_EQ(systemOf(0), MemoryTexts::questionPrompt());
    EXPECT_TRUE(QString::fromUtf8(m_server.requests()[0].body).contains(QStringLiteral("Where do I live?")));
    views.type(QStringLiteral("And my cat?"));
    views.settle();
    EXPECT_FALSE(send->isEnabled());
    EXPECT_NEAR(symbolOpacity(QStringLiteral("memorySendSymbol")), 0.3, 0.003);
    views.key(Qt::Key_Return);
    EXPECT_EQ(state.memoryAskDraft(), QStringLiteral("And my cat?")) << "Return does nothing while a job runs";

    m_server.enqueue(messagesReply(QStringLiteral("{\"reply\": \"You live in Hamburg.\", \"add\": [], \"remove\": []}")));
    m_server.release();
    finishJob();
    EXPECT_TRUE(shows(QStringLiteral("memoryReply")));
    EXPECT_EQ(text(QStringLiteral("memoryReplyText")), QStringLiteral("You live in Hamburg."));
    EXPECT_EQ(views.find(QStringLiteral("memoryReply"))->property("radius").toReal(), 7);
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(m_server.requests().size(), 1u);
    views.checkGeometry(QStringLiteral("reply"));
    views.savePng(png(QStringLiteral("memory-reply")));

    // Closing and reopening the area clears the reply and keeps both drafts.
    state.setMemoryAddDraft(QStringLiteral("Half typed fact"));
    views.click(views.find(QStringLiteral("memoryManage")));
    views.click(views.find(QStringLiteral("memoryManage")));
    EXPECT_FALSE(center->lastReply());
    EXPECT_FALSE(shows(QStringLiteral("memoryReply")));
    EXPECT_EQ(input(QStringLiteral("memoryAskField"))->property("text").toString(), QStringLiteral("And my cat?"));
    EXPECT_EQ(input(QStringLiteral("memoryAddField"))->property("text").toString(), QStringLiteral("Half typed fact"));
}

TEST_F(MemoryViewTest, TheSwitchAndTheRetentionWriteOnlyOnTheUsersChange)
{
    make({item(QStringLiteral("Old note"), MemorySource::assistant, 91), item(QStringLiteral("Recent note"), MemorySource::assistant, 89),
          item(QStringLiteral("Ancient own fact"), MemorySource::user, 364)});
    SettingsStore& settings = SettingsStore::shared();
    QSignalSpy writes(&settings, &SettingsStore::valueChanged);
    const auto writesOf = [&](const char* key) {
        return std::count_if(writes.begin(), writes.end(),
                             [&](const QList<QVariant>& args) { return args[0].toString() == QLatin1String(key); });
    };
    show();
    views.settle();
    EXPECT_EQ(writes.size(), 0) << "showing the view writes nothing";
    QQuickItem* picker = views.find(QStringLiteral("memoryRetention"));
    EXPECT_EQ(picker->property("currentIndex").toInt(), 1);

    views.click(views.find(QStringLiteral("memorySwitch")));
    EXPECT_EQ(writesOf("memoryEnabled"), 1);
    EXPECT_FALSE(settings.boolean(QStringLiteral("memoryEnabled")));
    EXPECT_EQ(m_store->items().size(), 3u) << "nothing is deleted";
    views.click(views.find(QStringLiteral("memorySwitch")));
    EXPECT_EQ(writesOf("memoryEnabled"), 2);
    EXPECT_TRUE(settings.boolean(QStringLiteral("memoryEnabled")));

    // Picking 90 days drops old assistant-made entries at once and keeps the user's own.
    views.click(picker);
    views.settle();
    QList<QQuickItem*> options = inWindow(QStringLiteral("settingsPickerOption"));
    ASSERT_EQ(options.size(), 3);
    std::sort(options.begin(), options.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->property("index").toInt() < b->property("index").toInt(); });
    EXPECT_EQ(options[0]->property("modelData").toString(), string("memory.retention.90"));
    views.click(options[0]);
    EXPECT_EQ(writesOf("memoryRetentionDays"), 1);
    EXPECT_EQ(settings.integer(QStringLiteral("memoryRetentionDays")), 90);
    EXPECT_EQ(texts(m_store->items()), (QStringList{QStringLiteral("Recent note"), QStringLiteral("Ancient own fact")}));

    // What the picker shows of stored values it has no choice for, read once with the model.
    struct Case {
        int stored;
        int index;
        int days;
    };
    for (const Case c : {Case{-5, 2, 0}, Case{30, -1, 30}, Case{0, 2, 0}}) {
        views.unload();
        settings.set(QStringLiteral("memoryRetentionDays"), JSONValue(int64_t(c.stored)));
        model = std::make_unique<MemoryViewModel>(state, *center);
        show();
        EXPECT_EQ(model->retentionDays(), c.days) << c.stored;
        EXPECT_EQ(views.find(QStringLiteral("memoryRetention"))->property("currentIndex").toInt(), c.index) << c.stored;
        settings.set(QStringLiteral("memoryRetentionDays"), JSONValue(int64_t(365)));
        views.settle();
        EXPECT_EQ(model->retentionDays(), c.days) << "not a live view of the setting";
    }
    EXPECT_EQ(settings.integer(QStringLiteral("memoryRetentionDays")), 365) << "30 stays in force until a pick";
}

TEST_F(MemoryViewTest, TheEntryList)
{
    make({});
    state.setMemoryManaging(true);
    show();
    const auto buttons = [&] {
        return QString::fromLatin1(shows(QStringLiteral("memoryCompact")) ? "compact " : "")
            + QString::fromLatin1(shows(QStringLiteral("memoryDeleteAll")) ? "deleteAll" : "");
    };
    EXPECT_EQ(buttons(), QString());
    EXPECT_TRUE(shows(QStringLiteral("memoryListEmpty")));
    EXPECT_EQ(text(QStringLiteral("memoryListTitle")), QStringLiteral("0 entries"));
    m_store->add(QStringLiteral("Lives in Hamburg"), MemorySource::assistant);
    m_store->add(QStringLiteral("Has a cat named Tom"), MemorySource::user);
    views.settle();
    EXPECT_EQ(buttons(), QStringLiteral("deleteAll"));
    EXPECT_FALSE(shows(QStringLiteral("memoryListEmpty")));
    m_store->add(QStringLiteral("Drinks green tea"), MemorySource::user);
    views.settle();
    EXPECT_EQ(buttons(), QStringLiteral("compact deleteAll"));
    EXPECT_EQ(text(QStringLiteral("memoryListTitle")), QStringLiteral("3 entries"));

    // Delete-all empties the list and clears the reply.
    center->setLastReply(QStringLiteral("You live in Hamburg."));
    views.settle();
    EXPECT_TRUE(shows(QStringLiteral("memoryReply")));
    views.click(views.find(QStringLiteral("memoryDeleteAll")));
    EXPECT_TRUE(m_store->items().empty());
    EXPECT_FALSE(center->lastReply());
    views.settle();
    EXPECT_TRUE(views.findAll(QStringLiteral("memoryEntryRow")).isEmpty());
    EXPECT_FALSE(shows(QStringLiteral("memoryReply")));
    EXPECT_EQ(buttons(), QString());

    // Add trims and empties the field; blanks add nothing and keep the text.
    typeInto(QStringLiteral("memoryAddField"), QStringLiteral("   "));
    EXPECT_FALSE(views.find(QStringLiteral("memoryAdd"))->isEnabled());
    views.key(Qt::Key_Return);
    EXPECT_TRUE(m_store->items().empty());
    EXPECT_EQ(state.memoryAddDraft(), QStringLiteral("   "));
    state.setMemoryAddDraft(QStringLiteral("\n  Plays the cello \n"));
    views.click(views.find(QStringLiteral("memoryAdd")));
    ASSERT_EQ(m_store->items().size(), 1u);
    EXPECT_EQ(m_store->items()[0].text, QStringLiteral("Plays the cello"));
    EXPECT_EQ(m_store->items()[0].source, MemorySource::user);
    EXPECT_TRUE(state.memoryAddDraft().isEmpty());
}

TEST_F(MemoryViewTest, RowsAreNewestFirstWithTheirDetailLines)
{
    const QDateTime now = m_clock.now();
    MemoryItem twinA = item(QStringLiteral("Has a cat named Tom"), MemorySource::user, 3);
    MemoryItem twinB = item(QStringLiteral("Has a cat named Tom"), MemorySource::user, 3);
    twinB.updatedAt = twinA.updatedAt;
    MemoryItem overLimit = item(QStringLiteral("Prefers window seats"), MemorySource::assistant);
    overLimit.updatedAt = now.addSecs(-MemoryViewModel::ageLimitSeconds - 1);
    MemoryItem atLimit = item(QStringLiteral("Takes the train to work"), MemorySource::assistant);
    atLimit.updatedAt = now.addSecs(-MemoryViewModel::ageLimitSeconds);
    MemoryItem ownOld = item(QStringLiteral("Was born in Kiel"), MemorySource::user, 300);
    MemoryItem restated = item(QStringLiteral("Drinks green tea every morning"), MemorySource::assistant, 10, 2);
    make({overLimit, twinA, atLimit, twinB, ownOld, restated});
    m_store->setSummary(overview());
    state.setMemoryManaging(true);
    show();

    EXPECT_EQ(texts(QStringLiteral("memoryEntryText")),
              (QStringList{QStringLiteral("Has a cat named Tom"), QStringLiteral("Has a cat named Tom"),
                           QStringLiteral("Drinks green tea every morning"), QStringLiteral("Takes the train to work"),
                           QStringLiteral("Prefers window seats"), QStringLiteral("Was born in Kiel")}));
    const QList<QQuickItem*> rows = views.findAll(QStringLiteral("memoryEntryRow"));
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0]->property("entryID").toString(), twinA.id.toString(QUuid::WithoutBraces)) << "stored order kept";
    EXPECT_EQ(rows[0]->property("radius").toReal(), 7);
    const QStringList details = texts(QStringLiteral("memoryEntryDetail"));
    ASSERT_EQ(details.size(), 6);
    EXPECT_EQ(details[0], QStringLiteral("Added by you · 3 days ago"));
    EXPECT_EQ(details[2], QStringLiteral("Noted by Vorlex · stated 2 times · 1 week ago"));
    EXPECT_EQ(details[3], QStringLiteral("Noted by Vorlex · 6 months ago"));
    EXPECT_EQ(details[4], QStringLiteral("Noted by Vorlex · 6 months ago · old"));
    EXPECT_EQ(details[5], QStringLiteral("Added by you · 10 months ago"));
    const QList<QQuickItem*> detailItems = views.findAll(QStringLiteral("memoryEntryDetail"));
    const auto opacity = [&](int i) { return detailItems[i]->property("color").value<QColor>().alphaF(); };
    EXPECT_NEAR(opacity(3), 0.4, 0.003);
    EXPECT_NEAR(opacity(4), 0.3, 0.003);
    EXPECT_NEAR(opacity(5), 0.4, 0.003);

    // Forget removes only its own id, beside a twin text.
    views.click(rows[1]->findChild<QQuickItem*>(QStringLiteral("memoryForget")));
    ASSERT_EQ(m_store->items().size(), 5u);
    EXPECT_TRUE(std::any_of(m_store->items().begin(), m_store->items().end(),
                            [&](const MemoryItem& i) { return i.id == twinA.id; }));
    EXPECT_FALSE(std::any_of(m_store->items().begin(), m_store->items().end(),
                             [&](const MemoryItem& i) { return i.id == twinB.id; }));

    // A restated fact moves its row to the top with its new count; no row is added. The clock
    // alone redraws nothing: relative times follow the next change.
    m_clock.advance(1min);
    views.settle();
    EXPECT_EQ(texts(QStringLiteral("memoryEntryDetail"))[0], QStringLiteral("Added by you · 3 days ago"));
    state.setMemoryAddDraft(QStringLiteral("Was born in Kiel"));
    views.click(views.find(QStringLiteral("memoryAdd")));
    views.settle();
    EXPECT_EQ(m_store->items().size(), 5u);
    EXPECT_EQ(texts(QStringLiteral("memoryEntryText")).first(), QStringLiteral("Was born in Kiel"));
    EXPECT_EQ(texts(QStringLiteral("memoryEntryDetail")).first(), QStringLiteral("Added by you · stated 2 times · in 0 seconds"));
    views.checkGeometry(QStringLiteral("entries"));
    views.savePng(png(QStringLiteral("memory-entries")));
}

TEST_F(MemoryViewTest, InTheSettingsScrollAreaRowsAreMadeAsFarAsItShows)
{
    std::vector<MemoryItem> items;
    for (int i = 0; i < 40; ++i)
        items.push_back(item(QStringLiteral("Fact %1 about the user").arg(i), MemorySource::user, i));
    make(items);
    m_store->setSummary(overview());
    state.setMemoryManaging(true);
    QQuickItem* scroll = views.loadSource(
        QStringLiteral("import QtQuick\nimport Vorlex.Recall\n"
                       "Flickable { id: s; required property MemoryViewModel model; implicitHeight: 500;"
                       " contentHeight: v.height; clip: true;"
                       " MemoryView { id: v; width: s.width; model: s.model } }\n"),
        {{QStringLiteral("model"), QVariant::fromValue(model.get())}}, 420);
    views.settle();
    EXPECT_EQ(model->entries()->rowCount(), 0) << "the list starts below what the page shows";
    EXPECT_EQ(model->entries()->hidden(), 40);

    // Scrolled to the list, the rows it shows are made; the rest stand in as space.
    QQuickItem* rows = views.find(QStringLiteral("memoryRows"));
    const qreal listTop = rows->mapToItem(scroll->property("contentItem").value<QQuickItem*>(), QPointF()).y();
    scroll->setProperty("contentY", listTop);
    views.settle();
    const int made = model->entries()->rowCount();
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 40);
    EXPECT_EQ(texts(QStringLiteral("memoryEntryText")).first(), QStringLiteral("Fact 0 about the user"));

    // At the end of the page every row is there, and the add row follows the last.
    for (int step = 0; step < 10 && model->entries()->hidden() > 0; ++step) {
        scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
        views.settle();
    }
    EXPECT_EQ(model->entries()->hidden(), 0);
    EXPECT_EQ(texts(QStringLiteral("memoryEntryText")).last(), QStringLiteral("Fact 39 about the user"));
    QQuickItem* add = views.find(QStringLiteral("memoryAddField"));
    const QList<QQuickItem*> shownRows = views.findAll(QStringLiteral("memoryEntryRow"));
    EXPECT_GT(add->mapToScene(QPointF()).y(), shownRows.last()->mapToScene(QPointF(0, shownRows.last()->height())).y());

    // Closed, the area lets its rows go; opened again at the top, it makes none.
    state.setMemoryManaging(false);
    scroll->setProperty("contentY", 0);
    views.settle();
    // The rows' textures go by deleteLater, which a bare processEvents() never runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.setMemoryManaging(true);
    views.settle();
    EXPECT_EQ(model->entries()->rowCount(), 0);
}

TEST_F(MemoryViewTest, EachControlCallsItsOperation)
{
    make({item(QStringLiteral("Lives in Hamburg")), item(QStringLiteral("Has a cat named Tom"), MemorySource::user),
          item(QStringLiteral("Drinks green tea"))});
    m_store->setSummary(overview());
    state.setMemoryManaging(true);
    show();
    // Each control once, in an order that leaves the next one shown: the model request it makes
    // (by its system prompt; none for the store's own operations) and what it changed.
    struct Case {
        const char* control;
        std::function<void()> before;
        QString reply;
        QString prompt;
        std::function<void()> check;
    };
    const auto noop = [] {};
    const Case cases[] = {
        {"memoryManage", [&] { center->setLastReply(QStringLiteral("Earlier answer.")); }, {}, {}, [&] {
             EXPECT_FALSE(state.memoryManaging());
             EXPECT_FALSE(center->lastReply());
         }},
        {"memoryManage", noop, {}, {}, [&] { EXPECT_TRUE(state.memoryManaging()); }},
        {"memoryRefresh", noop, QStringLiteral("## Home\nLives in Hamburg."), MemoryTexts::overviewPrompt(),
         [&] { EXPECT_EQ(m_store->summary()->text, QStringLiteral("## Home\nLives in Hamburg.")); }},
        {"memoryCompact", noop, QStringLiteral("{\"merge\": [{\"text\": \"Lives in Hamburg with green tea\", "
                                               "\"replaces\": [\"Lives in Hamburg\", \"Drinks green tea\"]}]}"),
         MemoryTexts::consolidationPrompt(), [&] { EXPECT_EQ(m_store->items().size(), 2u); }},
        {"memorySend", [&] { state.setMemoryAskDraft(QStringLiteral("What do you know?")); },
         QStringLiteral("{\"reply\": \"Two things.\"}"), MemoryTexts::questionPrompt(),
         [&] { EXPECT_EQ(center->lastReply(), QStringLiteral("Two things.")); }},
        {"memoryAdd",
         [&] {
             m_clock.advance(1s);
             state.setMemoryAddDraft(QStringLiteral("Plays the cello"));
         }, {}, {},
         [&] { EXPECT_EQ(m_store->items().back().text, QStringLiteral("Plays the cello")); }},
        {"memoryForget", noop, {}, {}, [&] { EXPECT_EQ(texts(m_store->items()).count(QStringLiteral("Plays the cello")), 0); }},
        {"memoryDeleteAll", [&] { center->setLastReply(QStringLiteral("Two things.")); }, {}, {}, [&] {
             EXPECT_TRUE(m_store->items().empty());
             EXPECT_FALSE(center->lastReply());
         }},
        {"memoryCreate", [&] { m_store->add(QStringLiteral("Lives in Kiel"), MemorySource::user); m_store->setSummary(std::nullopt); },
         QStringLiteral("## Home\nLives in Kiel."), MemoryTexts::overviewPrompt(),
         [&] { EXPECT_EQ(m_store->summary()->text, QStringLiteral("## Home\nLives in Kiel.")); }},
        {"memorySwitch", noop, {}, {}, [&] { EXPECT_FALSE(SettingsStore::shared().boolean(QStringLiteral("memoryEnabled"))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        c.before();
        views.settle();
        const size_t before = m_server.requests().size();
        if (!c.prompt.isEmpty())
            m_server.enqueue(messagesReply(c.reply));
        QQuickItem* control = views.find(QString::fromLatin1(c.control));
        ASSERT_TRUE(control && control->isVisible() && control->isEnabled());
        views.click(control);
        if (!c.prompt.isEmpty()) {
            ASSERT_TRUE(m_server.waitForRequests(before + 1));
            EXPECT_EQ(systemOf(before), c.prompt);
        }
        finishJob();
        EXPECT_EQ(m_server.requests().size(), before + (c.prompt.isEmpty() ? 0 : 1));
        c.check();
    }
}

} // namespace
} // namespace vorlex::test
