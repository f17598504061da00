#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "recall/ActivityStore.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

namespace vorlex {
namespace {

using Hit = ActivityStore::Hit;

const QDateTime kBase = QDateTime::fromSecsSinceEpoch(1772000000, Qt::UTC);
QDateTime at(int seconds) { return kBase.addSecs(seconds); }

QString logText()
{
    flushLog();
    QFile file(Paths::logFile());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// A second connection to the store's file, as another program (or a crash recovery) sees it.
class Peek {
public:
    explicit Peek(const QString& path) { sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr); }
    ~Peek() { sqlite3_close_v2(m_db); }

    // FTS5's check that the index holds exactly the table's rows, and SQLite's own.
    bool intact() const
    {
        return run("INSERT INTO entries_fts(entries_fts) VALUES('integrity-check')") == SQLITE_OK
            && text("PRAGMA integrity_check") == QLatin1String("ok");
    }
    int run(const char* sql) const { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    QString text(const char* sql) const
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        QString value;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3* m_db = nullptr;
};

class ActivityStoreTest : public testing::Test {
protected:
    QString path = test::TemporaryHome::path() + QStringLiteral("/store/activity.sqlite");
};

QStringList titlesOf(const std::vector<Hit>& hits)
{
    QStringList titles;
    for (const Hit& hit : hits)
        titles.append(hit.kind == ActivityStore::Kind::window ? hit.title : QStringLiteral("text:") + hit.app);
    return titles;
}

TEST_F(ActivityStoreTest, SearchesListsPrunesAndCounts)
{
    {
        ActivityStore empty(path);
        const ActivityStore::Stats stats = empty.stats();
        EXPECT_EQ(stats.count, 0);
        EXPECT_FALSE(stats.oldest);
        int64_t bytes = 0;
        for (const char* suffix : {"", "-wal", "-shm"})
            bytes += QFileInfo(path + QLatin1String(suffix)).size();
        EXPECT_EQ(stats.bytes, bytes);
        EXPECT_GT(stats.bytes, 0);
    }
    // The file and its logs are the user's alone.
    ActivityStore store(path);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(path + QLatin1String(suffix)).constData(), &info), 0) << suffix;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << suffix;
    }

    const std::optional<int64_t> early = store.insertWindow("Terminal", "org.xterm", "early bird", at(-50));
    ASSERT_TRUE(early);
    store.extendWindow(*early, at(50));
    const std::optional<int64_t> football = store.insertWindow("Firefox", "firefox-esr.desktop", "football scores", at(0));
    store.extendWindow(*football, at(100));
    store.insertWindow("Files", "org.gnome.Nautilus.desktop", "Documents", at(200));
    const QString longText = QStringLiteral("Quarterly report 2026 ") + QStringLiteral("word ").repeated(60);
    store.insertScreenText("Firefox", "firefox-esr.desktop", longText, at(300));
    Peek peek(path);
    EXPECT_TRUE(peek.intact()) << "after inserts and an extension";

    const std::optional<QString> none;
    struct Case {
        const char* name;
        std::optional<QString> query;
        int from, to;
        std::optional<QString> app;
        int limit;
        QStringList titles;
    };
    const std::vector<Case> cases = {
        {"no query lists the range, newest first", none, 0, 1000, none, 30, {"text:Firefox", "Documents", "football scores"}},
        {"one-character words list the range", QStringLiteral("a b ..."), 0, 1000, none, 30,
         {"text:Firefox", "Documents", "football scores"}},
        {"foo-bar finds football", QStringLiteral("foo-bar"), 0, 1000, none, 30, {"football scores"}},
        {"a word of the screen text", QStringLiteral("QUARTERLY"), 0, 1000, none, 30, {"text:Firefox"}},
        {"words OR'd", QStringLiteral("documents, football"), 0, 1000, none, 30, {"Documents", "football scores"}},
        {"the app's name", QStringLiteral("firefox"), 0, 1000, none, 30, {"text:Firefox", "football scores"}},
        {"an empty app filter binds %% and matches all", none, 0, 1000, QString(), 30,
         {"text:Firefox", "Documents", "football scores"}},
        {"app filter on the bundle id", none, 0, 1000, QStringLiteral("nautilus"), 30, {"Documents"}},
        {"app filter with a search", QStringLiteral("scores quarterly"), 0, 1000, QStringLiteral("FIREFOX"), 30,
         {"text:Firefox", "football scores"}},
        {"both range ends are in", none, 200, 300, none, 30, {"text:Firefox", "Documents"}},
        {"from later than to", none, 300, 200, none, 30, {}},
        {"a row started before from is not found", QStringLiteral("early"), 0, 1000, none, 30, {}},
        {"the limit", none, -100, 1000, none, 2, {"text:Firefox", "Documents"}},
        {"a negative limit gives nothing", none, -100, 1000, none, -1, {}},
        // FTS5 syntax in the words stays words.
        {"quotes, columns and NEAR", QStringLiteral("title:\"early\" NEAR(bird) OR *"), -100, 1000, none, 30,
         {"early bird"}},
        {"a quote and SQL", QStringLiteral("'); DROP TABLE entries; --"), -100, 1000, QStringLiteral("'\""), 30, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titlesOf(store.search(c.query, at(c.from), at(c.to), c.app, c.limit)), c.titles) << c.name;

    // Snippets: the listing gives a window row none and a screen row its first 200 characters;
    // a match marks its word.
    const std::vector<Hit> listed = store.search(none, at(0), at(1000), none, 30);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].snippet, longText.left(200));
    EXPECT_EQ(listed[0].kind, ActivityStore::Kind::screenText);
    EXPECT_EQ(listed[2].snippet, QString());
    EXPECT_EQ(listed[2].startedAt, at(0));
    EXPECT_EQ(listed[2].endedAt, at(100));
    const std::vector<Hit> found = store.search(QStringLiteral("report"), at(0), at(1000), none, 30);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].snippet.startsWith(QStringLiteral("Quarterly «report» 2026"))) << found[0].snippet.toStdString();
    EXPECT_TRUE(found[0].snippet.endsWith(QStringLiteral("…")));
    EXPECT_EQ(store.search(QStringLiteral("scores"), at(0), at(1000), none, 30)[0].snippet,
              QStringLiteral("football «scores»"));

    ActivityStore::Stats stats = store.stats();
    EXPECT_EQ(stats.count, 4);
    EXPECT_EQ(stats.oldest, at(-50));

    // Rows are pruned by their end, and one that ended at the cutoff stays.
    store.prune(at(50));
    EXPECT_EQ(store.stats().count, 4);
    store.prune(at(51));
    EXPECT_EQ(store.stats().count, 3);
    EXPECT_TRUE(logText().contains(QStringLiteral("Aktivite hafızası budandı: 1 eski kayıt silindi.")));
    EXPECT_TRUE(peek.intact()) << "after a prune";

    // Ids are never reused, also not after a wipe.
    store.wipe();
    stats = store.stats();
    EXPECT_EQ(stats.count, 0);
    EXPECT_FALSE(stats.oldest);
    EXPECT_TRUE(peek.intact()) << "after a wipe";
    const std::optional<int64_t> next = store.insertWindow("Files", "", "", at(400));
    ASSERT_TRUE(next);
    EXPECT_GT(*next, 4);
    EXPECT_TRUE(logText().contains(QStringLiteral("Aktivite hafızası tamamen silindi.")));
    EXPECT_FALSE(logText().contains(QStringLiteral("HATA")));
}

TEST_F(ActivityStoreTest, BuildsOnlyQuotedPrefixTerms)
{
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {QStringLiteral("Quarterly report, Q3"), QStringLiteral("\"quarterly\"* OR \"report\"* OR \"q3\"*")},
        {QStringLiteral("foo-bar"), QStringLiteral("\"foo\"* OR \"bar\"*")},
        {QStringLiteral("a b"), std::nullopt},
        {QStringLiteral("..."), std::nullopt},
        {QStringLiteral("\"x\" NEAR(y z) title:ab"), QStringLiteral("\"near\"* OR \"title\"* OR \"ab\"*")},
        // A Hindi word is one word of three graphemes; a letter with its mark is one grapheme.
        {QStringLiteral("हिन्दी"), QStringLiteral("\"हिन्दी\"*")},
        {QStringLiteral("e\u0301 ÇAY"), QStringLiteral("\"çay\"*")},
    };
    for (const auto& [words, expression] : cases)
        EXPECT_EQ(ActivityStore::ftsQuery(words), expression) << words.toStdString();
}

TEST_F(ActivityStoreTest, FindsWordsWithCombiningMarks)
{
    ActivityStore store(path);
    store.insertScreenText("Gedit", "", QStringLiteral("हिन्दी भाषा का पाठ"), at(0));
    store.insertScreenText("Gedit", "", QStringLiteral("Le café est ouvert"), at(1));
    store.insertScreenText("Gedit", "", QStringLiteral("Un cafe\u0301 noir"), at(2));
    store.insertScreenText("Gedit", "", QStringLiteral("Nothing here at all"), at(3));
    const auto count = [&](const QString& words) {
        return store.search(words, at(-10), at(10), std::nullopt, 30).size();
    };
    EXPECT_EQ(count(QStringLiteral("हिन्दी")), 1u);
    EXPECT_EQ(count(QStringLiteral("भाषा")), 1u);
    EXPECT_EQ(count(QStringLiteral("café")), 2u);
    EXPECT_EQ(count(QStringLiteral("cafe")), 2u);
    EXPECT_EQ(count(QStringLiteral("cafe\u0301")), 2u);
}

TEST_F(ActivityStoreTest, WipeLeavesNoWordOnDisk)
{
    ActivityStore store(path);
    store.insertWindow("Firefox", "firefox-esr.desktop", QStringLiteral("zanzibarite tab"), at(0));
    // The rest in transactions of a hundred rows from a second connection, through the same
    // triggers, as a day of sampling writes them.
    Peek peek(path);
    for (int batch = 0; batch < 30; ++batch) {
        const QByteArray sql = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2)\n"
            "INSERT INTO entries(kind, started_at, ended_at, app, bundle_id, title, text)\n"
            "SELECT CASE i % 2 WHEN 0 THEN 'window' ELSE 'screen_text' END, 1772000000 + i, 1772000000 + i,\n"
            "  'Firefox', 'firefox-esr.desktop', CASE i % 2 WHEN 0 THEN 'zanzibarite tab ' || i ELSE '' END,\n"
            "  CASE i % 2 WHEN 0 THEN '' ELSE replace(printf('%.80c', 'x'), 'x', 'lorem ipsum ') || ' zanzibarite' END\n"
            "FROM n").arg(batch * 100 + 1).arg(std::min(batch * 100 + 100, 2999)).toUtf8();
        ASSERT_EQ(peek.run(sql.constData()), SQLITE_OK);
    }
    EXPECT_EQ(store.stats().count, 3000);
    ASSERT_EQ(store.search(QStringLiteral("zanzibarite"), at(0), at(3000), std::nullopt, 30).size(), 30u);
    store.wipe();
    EXPECT_TRUE(peek.intact());
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile file(path + QLatin1String(suffix));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains("zanzibarite")) << suffix;
        EXPECT_FALSE(bytes.contains("zanzib")) << suffix << ": the index keeps prefixes of words";
        EXPECT_LT(bytes.size(), 64 * 1024) << suffix;
    }
    EXPECT_TRUE(store.search(QStringLiteral("zanzibarite"), at(0), at(3000), std::nullopt, 30).empty());
}

TEST_F(ActivityStoreTest, AnUnopenableFileGivesNeutralResultsAndOneLine)
{
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"a directory", [this] { QDir().mkpath(path); }},
        {"a file that is no database", [this] {
             QDir().mkpath(QFileInfo(path).absolutePath());
             QFile file(path);
             file.open(QIODevice::WriteOnly);
             file.write(QByteArray(8192, 'z'));
         }},
    };
    for (const Case& c : cases) {
        path = test::TemporaryHome::path() + QStringLiteral("/%1/activity.sqlite").arg(QString::fromLatin1(c.name));
        c.make();
        const QString before = logText();
        {
            ActivityStore store(path);
            EXPECT_FALSE(store.isOpen()) << c.name;
            EXPECT_FALSE(store.insertWindow("Files", "", "x", at(0))) << c.name;
            store.insertScreenText("Files", "", QStringLiteral("some text here"), at(0));
            store.extendWindow(1, at(5));
            store.prune(at(0));
            store.wipe();
            EXPECT_TRUE(store.search(QStringLiteral("files"), at(-1), at(1), std::nullopt, 30).empty()) << c.name;
            const ActivityStore::Stats stats = store.stats();
            EXPECT_EQ(stats.count, 0);
            EXPECT_FALSE(stats.oldest);
            EXPECT_EQ(stats.bytes, 0);
        }
        const QStringList lines = logText().mid(before.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << c.name << ": " << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("HATA ] Aktivite veritabanı açılamadı: "))) << c.name;
    }
    // The file that is no database is left as it was.
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(8192, 'z'));
}

} // namespace
} // namespace vorlex
