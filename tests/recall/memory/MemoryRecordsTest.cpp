#include "MemoryFixture.h"
#include "foundation/AppError.h"
#include "foundation/JSONWriter.h"
#include "recall/memory/MemoryReply.h"
#include "support/ClientTestKit.h"

#include <cmath>

namespace vorlex::test {
namespace {

using Records = MemoryTest;

TEST_F(Records, ScoreHalvesEvery90DaysAndGrowsWithRestatements)
{
    const QDateTime now = m_clock.now();
    struct Case {
        MemorySource source;
        double ageDays;
        int64_t count;
        double score;
    };
    const Case cases[] = {
        { MemorySource::user, 0, 1, 1.6 },
        { MemorySource::assistant, 90, 1, 0.5 },
        { MemorySource::assistant, 180, 1, 0.25 },
        { MemorySource::assistant, 0, 0, 1.0 },
        { MemorySource::assistant, 0, 2, 1.0 + std::log(2.0) },
        { MemorySource::user, 90, 2, 1.6 * 0.5 * (1.0 + std::log(2.0)) },
        { MemorySource::assistant, -90, 1, 2.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ageDays);
        EXPECT_NEAR(item(QStringLiteral("x"), c.source, c.ageDays, c.count).score(now), c.score, 1e-9);
    }
}

TEST_F(Records, KeysAreLowerCaseWordsOfLettersMarksAndNumbersComposed)
{
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("  Likes: coffee, TEA! \n"), QStringLiteral("likes coffee tea") },
        { QStringLiteral("snake_case"), QStringLiteral("snake case") },
        { QStringLiteral("don't"), QStringLiteral("don t") },
        { QStringLiteral("Born in 1990"), QStringLiteral("born in 1990") },
        { QStringLiteral("Café"), QStringLiteral("café") },
        { QStringLiteral("Cafe\u0301"), QStringLiteral("café") },
        { QStringLiteral("İstanbul ΣΟΦΙΑ"), QStringLiteral("i\u0307stanbul σοφια") },
        { QStringLiteral("?! … — ()"), QString() },
        { QString(), QString() },
    };
    for (const auto& [text, key] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(MemoryItem::normalizedKey(text), key);
    }
}

TEST_F(Records, OverviewSectionsFollowItsHeadings)
{
    using Section = MemorySummary::Section;
    const auto sections = [](const QString& text) { return MemorySummary { text, {}, 0, {} }.sections(); };
    const std::pair<QString, std::vector<Section>> cases[] = {
        { QStringLiteral("## A\n\n## B\nx"),
            { { 0, QStringLiteral("A"), QString() }, { 1, QStringLiteral("B"), QStringLiteral("x") } } },
        { QStringLiteral("### Deep\ntext"), { { 0, QStringLiteral("Deep"), QStringLiteral("text") } } },
        { QStringLiteral("#Tag"), { { 0, QStringLiteral("Tag"), QString() } } },
        { QStringLiteral("   ## Indented"), { { 0, QStringLiteral("Indented"), QString() } } },
        { QStringLiteral("intro\n## A\nx"),
            { { 0, std::nullopt, QStringLiteral("intro") },
                { 1, QStringLiteral("A"), QStringLiteral("x") } } },
        { QStringLiteral("#"), { { 0, QString(), QString() } } },
        { QStringLiteral("\n  Just text\n    indented\n\n"),
            { { 0, std::nullopt, QStringLiteral("Just text\n    indented") } } },
        { QStringLiteral("## A\r\nx\u2028y"), { { 0, QStringLiteral("A"), QStringLiteral("x\ny") } } },
        { QStringLiteral(" \n\t\n"), {} },
        { QString(), {} },
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(sections(text), expected);
    }
}

TEST_F(Records, EntriesDecodeStrictlyWithACountOfOneWhenMissing)
{
    const auto read = [](const char* text) { return MemoryItem::read(json(text)); };
    const MemoryItem item = read(R"({"id":"6f1c1a52-9d0e-4c7e-8a0b-3f2d5e6a7b8c","text":"Likes tea",
        "createdAt":"2025-03-01T08:30:00Z","updatedAt":"2025-03-02T08:30:00Z","source":"user","extra":1})");
    EXPECT_EQ(item.reinforcedCount, 1);
    EXPECT_EQ(item.source, MemorySource::user);
    EXPECT_EQ(item.updatedAt, QDateTime(QDate(2025, 3, 2), QTime(8, 30), QTimeZone::utc()));
    EXPECT_EQ(
        read(R"({"id":"6f1c1a52-9d0e-4c7e-8a0b-3f2d5e6a7b8c","text":"t","createdAt":"2025-03-01T08:30:00Z",
        "updatedAt":"2025-03-01T08:30:00Z","source":"assistant","reinforcedCount":null})")
            .reinforcedCount,
        1);

    for (const char* bad :
        {
            R"({"id":"6f1c1a52-9d0e-4c7e-8a0b-3f2d5e6a7b8c","text":"t","createdAt":"2025-03-01T08:30:00Z","updatedAt":"2025-03-01T08:30:00Z","source":"robot"})",
            R"({"id":"6f1c1a52-9d0e-4c7e-8a0b-3f2d5e6a7b8c","text":"t","createdAt":"2025-03-01T08:30:00.5Z","updatedAt":"2025-03-01T08:30:00Z","source":"user"})",
            R"({"id":"6f1c1a52-9d0e-4c7e-8a0b-3f2d5e6a7b8c","createdAt":"2025-03-01T08:30:00Z","updatedAt":"2025-03-01T08:30:00Z","source":"user"})",
            R"({"id":"not-a-uuid","text":"t","createdAt":"2025-03-01T08:30:00Z","updatedAt":"2025-03-01T08:30:00Z","source":"user"})",
            R"({"id":"6f1c1a52-9d0e-4c7e-8a0b-3f2d5e6a7b8c","text":"t","createdAt":"2025-03-01T08:30:00Z","updatedAt":"2025-03-01T08:30:00Z","source":"user","reinforcedCount":"2"})",
        }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(read(bad), AppError);
    }

    // Written in whole seconds, with the UUID in upper case; it reads back as written.
    MemoryItem precise = item;
    precise.updatedAt = precise.updatedAt.addMSecs(750);
    JSONWriter writer;
    precise.write(writer);
    const std::string written = writer.take();
    EXPECT_EQ(written,
        R"({"createdAt":"2025-03-01T08:30:00Z","id":"6F1C1A52-9D0E-4C7E-8A0B-3F2D5E6A7B8C",)"
        R"("reinforcedCount":1,"source":"user","text":"Likes tea","updatedAt":"2025-03-02T08:30:00Z"})");
    EXPECT_EQ(MemoryItem::read(JSONValue::parse(std::string_view(written))), item);
}

TEST_F(Records, RepliesAreReadBetweenTheirFirstAndLastBrace)
{
    EXPECT_EQ(lastCharacterIndex(QStringLiteral("}"), QStringLiteral("a}b}c")), 3);
    EXPECT_EQ(lastCharacterIndex(QStringLiteral("}"), QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(lastCharacterIndex(QStringLiteral("}"), QStringLiteral("a}b}\u0301")), 1)
        << "a brace with a mark is another character";

    const QString excerpt = logExcerpt(QStringLiteral("first\n") + QString(150, QLatin1Char('x')), 100);
    EXPECT_FALSE(excerpt.contains(QLatin1Char('\n')));
    EXPECT_TRUE(excerpt.startsWith(QStringLiteral("first \u23CE x")));
    EXPECT_EQ(excerpt.size(), 101);
    EXPECT_TRUE(excerpt.endsWith(QStringLiteral("x\u2026")));
    EXPECT_EQ(logExcerpt(QStringLiteral("a\tb"), 100), QStringLiteral("a b"));

    EXPECT_TRUE(replyObject(QStringLiteral("Sure! ```json\n{\"add\": [\"x\"]}\n``` Done.")).has_value());
    for (const char* bad : { "no braces", "} before {", "{not json}" })
        EXPECT_FALSE(replyObject(QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_EQ(jsonStringList(json(R"({"add":["  a  ", 3, "", " ", null, "b"],"remove":"x"})"), "add"),
        (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_TRUE(jsonStringList(json(R"({"remove":"x"})"), "remove").isEmpty());

    const ConsolidationReply consolidation = parseConsolidationReply(QStringLiteral(
        R"(Here: {"merge":[{"text":" Lives in Istanbul ","replaces":["lives in Ankara","moved to Istanbul"]},
        {"text":"one","replaces":["only one"]},{"text":" ","replaces":["a","b"]},{},"x"],"drop":["old", 1]})"));
    ASSERT_EQ(consolidation.merges.size(), 1u);
    EXPECT_EQ(consolidation.merges[0],
        (MergeGroup { QStringLiteral("Lives in Istanbul"),
            { QStringLiteral("lives in Ankara"), QStringLiteral("moved to Istanbul") } }));
    EXPECT_EQ(consolidation.drops, QStringList { QStringLiteral("old") });

    EXPECT_EQ(parseAskReply(QStringLiteral("  You like tea.  ")).reply, QStringLiteral("You like tea."));
    const AskReply ask
        = parseAskReply(QStringLiteral(R"({"reply":" ok ","add":["The user likes tea."],"remove":[]})"));
    EXPECT_EQ(ask.reply, QStringLiteral("ok"));
    EXPECT_EQ(ask.add, QStringList { QStringLiteral("The user likes tea.") });
    EXPECT_TRUE(parseAskReply(QStringLiteral("{broken}")).reply.isEmpty());
}

} // namespace
} // namespace vorlex::test
