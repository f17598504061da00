#include "recall/memory/MemoryStore.h"
#include "foundation/JSONValue.h"
#include "support/CountingUuids.h"

#include "MemoryFixture.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <future>

namespace vorlex::test {
namespace {

using namespace std::chrono_literals;

class Store : public MemoryTest {
protected:
    // How many saves reached the queue: each one writes the whole file.
    static int saves(MemoryStore& store, const std::function<void()>& change)
    {
        store.flush();
        QFile::remove(path());
        change();
        store.flush();
        return QFile::exists(path()) ? 1 : 0;
    }
    static QByteArray written(MemoryStore& store)
    {
        store.flush();
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(Store, ARestatedFactIsReinforcedInPlace)
{
    MemoryStore& store = storeWith({});
    const auto added = store.add(QStringLiteral(" I live in Berlin \n"), MemorySource::assistant);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->text, QStringLiteral("I live in Berlin"));
    m_clock.advance(60s);
    const auto restated = store.add(QStringLiteral("i live in berlin!"), MemorySource::assistant);
    ASSERT_EQ(store.items().size(), 1u);
    EXPECT_EQ(*restated, store.items()[0]);
    EXPECT_EQ(restated->id, added->id);
    EXPECT_EQ(restated->text, QStringLiteral("i live in berlin!"));
    EXPECT_EQ(restated->reinforcedCount, 2);
    EXPECT_EQ(restated->createdAt, added->createdAt);
    EXPECT_EQ(restated->updatedAt, m_clock.now());
    EXPECT_EQ(
        saves(store, [&] { EXPECT_FALSE(store.add(QStringLiteral(" \n\t "), MemorySource::user)); }), 0);
    EXPECT_EQ(store.items().size(), 1u);

    struct Case {
        const char* name;
        QString stored;
        QString added;
        size_t entries;
    };
    const Case cases[] = {
        { "a longer statement holds the stored one", QStringLiteral("Works as a nurse at the city hospital"),
            QStringLiteral("Works as a nurse at the city hospital in Bonn"), 1 },
        { "a shorter one does not", QStringLiteral("Works as a nurse at the city hospital in Bonn"),
            QStringLiteral("Works as a nurse at the city hospital"), 2 },
        { "a key of 12 characters is too general", QStringLiteral("likes coffee"),
            QStringLiteral("likes coffee very much"), 2 },
        { "13 characters are not", QStringLiteral("likes coffees"), QStringLiteral("likes coffees very much"),
            1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStore& each = storeWith({ item(c.stored) });
        each.add(c.added, MemorySource::assistant);
        EXPECT_EQ(each.items().size(), c.entries);
        EXPECT_EQ(each.items()[0].text, c.entries == 1 ? c.added : c.stored);
    }
}

TEST_F(Store, TheUserMakesAnEntryTheirsButNeverGivesItBack)
{
    MemoryStore& store = storeWith(
        { item(QStringLiteral("Likes tea")), item(QStringLiteral("Plays chess"), MemorySource::user) });
    EXPECT_EQ(store.add(QStringLiteral("likes tea"), MemorySource::user)->source, MemorySource::user);
    EXPECT_EQ(store.add(QStringLiteral("plays chess"), MemorySource::assistant)->source, MemorySource::user);
}

TEST_F(Store, The301stEntryEvictsExactlyOne)
{
    const auto full = [&](MemorySource source, int oldest) {
        std::vector<MemoryItem> items;
        for (int i = 0; i < MemoryStore::maxItems; ++i)
            items.push_back(item(QStringLiteral("fact number %1").arg(i), source, i == oldest ? 50 : 10));
        return items;
    };
    {
        std::vector<MemoryItem> items = full(MemorySource::user, -1);
        items[7].source = MemorySource::assistant;
        items[9].source = MemorySource::assistant;
        items[9].updatedAt = daysAgo(40);
        MemoryStore& store = storeWith(items);
        store.add(QStringLiteral("a new fact"), MemorySource::assistant);
        ASSERT_EQ(store.items().size(), size_t(MemoryStore::maxItems));
        EXPECT_FALSE(texts(store.items()).contains(QStringLiteral("fact number 9")))
            << "the stalest assistant-made entry";
        EXPECT_TRUE(texts(store.items()).contains(QStringLiteral("fact number 7")));
    }
    {
        MemoryStore& store = storeWith(full(MemorySource::user, 20));
        store.add(QStringLiteral("a new fact"), MemorySource::user);
        EXPECT_EQ(store.items().front().text, QStringLiteral("fact number 1")) << "the first stored goes";
        EXPECT_EQ(store.items().back().text, QStringLiteral("a new fact"));
    }
    {
        MemoryStore& store = storeWith(full(MemorySource::user, -1));
        const auto added = store.add(QStringLiteral("a new fact"), MemorySource::assistant);
        ASSERT_TRUE(added) << "still returned";
        EXPECT_FALSE(texts(store.items()).contains(QStringLiteral("a new fact")));
        EXPECT_TRUE(JSONValue::parse(written(store)).isObject()) << "and saved";
    }
}

TEST_F(Store, FindMatchesKeysThenContainmentThenSharedWords)
{
    MemoryStore& store = storeWith({ item(QStringLiteral("Has a cat")), item(QStringLiteral("Likes coffee")),
        item(QStringLiteral("likes tea and cake")), item(QStringLiteral("Cake lover")) });
    struct Case {
        const char* query;
        bool exactOnly;
        std::optional<QString> found;
    };
    const Case cases[] = {
        { "coffee", true, QStringLiteral("Likes coffee") },
        { "c", true, QStringLiteral("Has a cat") },
        { "LIKES TEA AND CAKE!", true, QStringLiteral("likes tea and cake") },
        { "He likes coffee every morning", true, QStringLiteral("Likes coffee") },
        { "tea and cake please", true, std::nullopt },
        { "tea and cake please", false, QStringLiteral("likes tea and cake") },
        { "please bring cake", false, std::nullopt },
        { "!!!", false, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + (c.exactOnly ? " exact" : ""));
        const auto found = store.find(QString::fromLatin1(c.query), c.exactOnly);
        EXPECT_EQ(found ? std::optional<QString>(found->text) : std::nullopt, c.found);
    }
}

TEST_F(Store, RemoveAndMerge)
{
    MemoryStore& store = storeWith({ item(QStringLiteral("one"), MemorySource::assistant, 30, 1),
        item(QStringLiteral("two"), MemorySource::user, 20, 2),
        item(QStringLiteral("three"), MemorySource::assistant, 10, 4), item(QStringLiteral("stays")) });
    EXPECT_EQ(saves(store, [&] { store.remove(QUuid::createUuid()); }), 1)
        << "saved even when nothing matched";
    EXPECT_EQ(store.items().size(), 4u);

    const std::vector<MemoryItem> group(store.items().begin(), store.items().begin() + 3);
    EXPECT_FALSE(store.merge({}, QStringLiteral("x")));
    EXPECT_FALSE(store.merge(group, QStringLiteral("  ")));
    const auto merged = store.merge(group, QStringLiteral(" One, two and three "));
    ASSERT_TRUE(merged);
    EXPECT_EQ(texts(store.items()),
        (QStringList { QStringLiteral("stays"), QStringLiteral("One, two and three") }));
    EXPECT_EQ(merged->reinforcedCount, 7);
    EXPECT_EQ(merged->source, MemorySource::user);
    EXPECT_EQ(merged->createdAt, group[0].createdAt);
    EXPECT_EQ(merged->updatedAt, m_clock.now());
    for (const MemoryItem& member : group)
        EXPECT_NE(merged->id, member.id);
}

TEST_F(Store, ThirteenTurnsWhileExtractingLeaveTheNewOne)
{
    MemoryStore& store = storeWith({});
    for (int i = 1; i <= 12; ++i)
        store.appendPendingTurn(QStringLiteral("turn %1").arg(i));
    store.evictedDuringExtraction = 0; // an extraction takes the 12
    store.appendPendingTurn(QStringLiteral("turn 13"));
    EXPECT_EQ(store.pendingTurns().size(), 12);
    EXPECT_EQ(store.pendingTurns().front(), QStringLiteral("turn 2"));
    EXPECT_EQ(store.evictedDuringExtraction, 1);
    store.consumePendingTurns(12);
    EXPECT_EQ(store.pendingTurns(), QStringList { QStringLiteral("turn 13") });
    EXPECT_EQ(store.evictedDuringExtraction, 0);
    EXPECT_EQ(saves(store, [&] { store.consumePendingTurns(0); }), 0);
    EXPECT_EQ(store.pendingTurns().size(), 1);
}

TEST_F(Store, RetentionDropsOnlyOldAssistantEntries)
{
    const std::vector<MemoryItem> old = { item(QStringLiteral("old guess"), MemorySource::assistant, 1000),
        item(QStringLiteral("old word"), MemorySource::user, 1000),
        item(QStringLiteral("fresh guess"), MemorySource::assistant, 364) };
    SettingsStore::shared().set(QStringLiteral("memoryRetentionDays"), JSONValue(0));
    EXPECT_EQ(storeWith(old).items().size(), 3u);
    const QString before = logText();
    SettingsStore::shared().set(QStringLiteral("memoryRetentionDays"), JSONValue(365));
    MemoryStore& store = storeWith(old);
    EXPECT_EQ(
        texts(store.items()), (QStringList { QStringLiteral("old word"), QStringLiteral("fresh guess") }));
    EXPECT_EQ(
        logText().mid(before.size()).count(QStringLiteral("Bellekten 1 eski kayıt düştü (365 gün).")), 1);
    store.flush();
    EXPECT_EQ(MemoryStore(path()).items().size(), 2u) << "and saved";
}

TEST_F(Store, TheOverviewGoesStaleWhenTheEntriesChange)
{
    MemoryStore& store = storeWith({});
    EXPECT_FALSE(store.isSummaryStale());
    EXPECT_EQ(store.latestItemChange(), QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()));
    store.add(QStringLiteral("Likes tea"), MemorySource::user);
    EXPECT_TRUE(store.isSummaryStale());
    store.setSummary(MemorySummary { QStringLiteral("## You"), m_clock.now(), 1, store.latestItemChange() });
    EXPECT_FALSE(store.isSummaryStale());
    m_clock.advance(1s);
    store.add(QStringLiteral("likes tea!"), MemorySource::user);
    EXPECT_TRUE(store.isSummaryStale()) << "restated later";
    store.setSummary(MemorySummary { QStringLiteral("## You"), m_clock.now(), 2, store.latestItemChange() });
    EXPECT_TRUE(store.isSummaryStale()) << "another count";
}

TEST_F(Store, TheFileIsIndentedWithSortedKeys)
{
    CountingUuids uuids;
    MemoryStore store(path());
    int changed = 0;
    QObject::connect(&store, &MemoryStore::itemsChanged, [&] { ++changed; });
    store.add(QStringLiteral("Likes \"tea\", {really}"), MemorySource::user);
    store.appendPendingTurn(QStringLiteral("User: hi\nAssistant: hello"));
    store.setSummary(MemorySummary { QStringLiteral("## You\nlike tea"), m_clock.now(), 1, m_clock.now() });
    store.save();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(written(store), QByteArray(R"({
  "items": [
    {
      "createdAt": "2026-01-31T09:15:00Z",
      "id": "00000000-0000-4000-8000-000000000001",
      "reinforcedCount": 1,
      "source": "user",
      "text": "Likes \"tea\", {really}",
      "updatedAt": "2026-01-31T09:15:00Z"
    }
  ],
  "pendingTurns": [
    "User: hi\nAssistant: hello"
  ],
  "summary": {
    "itemCount": 1,
    "itemsChangedAt": "2026-01-31T09:15:00Z",
    "text": "## You\nlike tea",
    "updatedAt": "2026-01-31T09:15:00Z"
  }
})"));
    const MemoryStore again(path());
    EXPECT_EQ(again.items(), store.items());
    EXPECT_EQ(again.summary(), store.summary());
    EXPECT_EQ(again.pendingTurns(), store.pendingTurns());

    bool told = false;
    store.onDeleteAll = [&] {
        told = true;
        EXPECT_EQ(store.items().size(), 1u) << "before anything changes";
    };
    store.evictedDuringExtraction = 3;
    store.deleteAll();
    EXPECT_TRUE(told);
    EXPECT_EQ(store.evictedDuringExtraction, 0);
    EXPECT_EQ(written(store), QByteArray("{\n  \"items\": [],\n  \"pendingTurns\": []\n}"));
}

TEST_F(Store, AnUndecodableFileIsMovedAsideAndTheStoreStartsEmpty)
{
    const std::pair<const char*, QByteArray> cases[] = {
        { "no items", R"({"pendingTurns":[]})" },
        { "zero bytes", "" },
        { "bad JSON", R"({"items":[)" },
        { "a bad entry", R"({"items":[{"id":"6f1c1a52-9d0e-4c7e-8a0b-3f2d5e6a7b8c","text":"t"}]})" },
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        for (const QString& file : QDir(Paths::dataDir()).entryList({ QStringLiteral("memory.json*") }))
            QFile::remove(Paths::dataDir() + QLatin1Char('/') + file);
        AtomicFile::write(path() + QStringLiteral(".corrupt"), "older");
        AtomicFile::write(path(), bytes);
        const QString before = logText();
        MemoryStore store(path());
        EXPECT_TRUE(store.items().empty());
        EXPECT_FALSE(QFile::exists(path()));
        EXPECT_EQ(QDir(Paths::dataDir()).entryList({ QStringLiteral("memory.json.*corrupt") }).size(), 2)
            << "an older copy is kept";
        EXPECT_TRUE(logText().mid(before.size()).contains(QStringLiteral("Bellek dosyası okunamadı: ")));
        store.add(QStringLiteral("Likes tea"), MemorySource::user);
        EXPECT_TRUE(JSONValue::parse(written(store)).isObject()) << "the next save writes a new file";
    }
    {
        SCOPED_TRACE("missing pending turns, no file");
        AtomicFile::write(path(), R"({"items":[]})");
        EXPECT_TRUE(MemoryStore(path()).pendingTurns().isEmpty());
        QFile::remove(path());
        EXPECT_TRUE(MemoryStore(path()).items().empty());
        EXPECT_FALSE(QFile::exists(path()));
    }
}

TEST_F(Store, AFileThatCannotBeReadIsNeverWrittenOver)
{
    // A folder in the file's place: root reads through permissions, but not through that.
    ASSERT_TRUE(QDir().mkpath(path()));
    AtomicFile::write(path() + QStringLiteral("/inside"), "kept");
    const QString before = logText();
    MemoryStore store(path());
    EXPECT_TRUE(store.items().empty());
    EXPECT_TRUE(store.add(QStringLiteral("Likes tea"), MemorySource::user)) << "runs on in memory";
    store.deleteAll();
    store.flush();
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_TRUE(QFile::exists(path() + QStringLiteral("/inside")));
    const QString log = logText().mid(before.size());
    EXPECT_TRUE(log.contains(QStringLiteral("Bellek dosyası okunamadı")));
    EXPECT_EQ(log.count(QStringLiteral("Bellek kaydedilemedi: ")), 2) << "each skipped save says so";
}

TEST_F(Store, FlushWritesTheLastSave)
{
    MemoryStore store(path());
    // Writes wait behind other work on the queue until flush.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    MemoryStore::ioQueue().post([released] { released.wait(); });
    store.add(QStringLiteral("fact 0"), MemorySource::user);
    // What the file holds once the write queued by the first change has run.
    std::promise<qsizetype> afterFirstWrite;
    MemoryStore::ioQueue().post([&afterFirstWrite] {
        QFile file(path());
        afterFirstWrite.set_value(file.open(QIODevice::ReadOnly) ? file.readAll().count("\"fact ") : -1);
    });
    for (int i = 1; i < 5; ++i)
        store.add(QStringLiteral("fact %1").arg(i), MemorySource::user);
    EXPECT_FALSE(QFile::exists(path()));
    release.set_value();
    // The write had not started: it took the later changes along instead of one write each.
    EXPECT_EQ(afterFirstWrite.get_future().get(), 5);
    store.flush();
    EXPECT_EQ(MemoryStore(path()).items().size(), 5u);
    // A change after that write queues a write of its own.
    store.add(QStringLiteral("fact 5"), MemorySource::user);
    store.flush();
    EXPECT_EQ(MemoryStore(path()).items().size(), 6u);
}

} // namespace
} // namespace vorlex::test
