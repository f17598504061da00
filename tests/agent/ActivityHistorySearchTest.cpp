/*
 * Checks both halves of the history search: readInput() turns the model's JSON into a range,
 * words, app and limit, and run() puts such a query to a store and writes the hits as text. A
 * canned store takes the place of real records and remembers what it was asked. Time zone and
 * language are shared by the whole process, so the fixture pins the zone for each test and puts
 * both back afterwards.
 */
#include "agent/ActivityHistorySearch.h"
#include "foundation/Localization.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QtCore/QTimeZone>

#include <ctime>

namespace vorlex {
namespace {

using Hit = ActivityStore::Hit;

// The history until it is kept: canned hits, and what it was asked.
class CannedStore final : public ActivityStore {
public:
    std::vector<Hit> hits;
    Stats statistics;
    // Holds the arguments of the latest search, and is empty until one is made. It is mutable
    // because search() is const in the interface.
    mutable std::optional<std::tuple<std::optional<QString>, QDateTime, QDateTime, std::optional<QString>, int>> asked;

    std::vector<Hit> search(const std::optional<QString>& query, const QDateTime& from, const QDateTime& to,
                            const std::optional<QString>& app, int limit) const override
    {
        // The hits are not filtered by words, dates or app; these are just recorded. The first
        // `limit` hits come back in stored order, and the minimum keeps the end iterator inside
        // the vector.
        asked.emplace(query, from, to, app, limit);
        return std::vector<Hit>(hits.begin(), hits.begin() + std::min<qsizetype>(qsizetype(hits.size()), limit));
    }
    Stats stats() const override { return statistics; }
};

class ActivityHistorySearchTest : public testing::Test {
protected:
    ActivityHistorySearchTest() : m_oldZone(qgetenv("TZ"))
    {
        // A date without a time is read as a local day, so the expected values need a known zone.
        // tzset() makes the C library take up the changed variable.
        qputenv("TZ", "Europe/Istanbul");
        tzset();
    }
    ~ActivityHistorySearchTest() override
    {
        qputenv("TZ", m_oldZone);
        tzset();
        // The language is reset here and not just at the end of a test, because a failed ASSERT
        // leaves the test body early.
        Localization::shared().setLanguage(AppLanguage::english);
    }

    // A moment in March 2025 on the Istanbul clock, given in UTC. The zone is three hours ahead,
    // so local(10, 0, 0) is 21:00 UTC on the 9th.
    static QDateTime local(int day, int hour, int minute, int second = 0)
    {
        return QDateTime(QDate(2025, 3, day), QTime(hour, minute, second), QTimeZone("Europe/Istanbul")).toUTC();
    }

    QByteArray m_oldZone;
    test::ManualClock clock{QDateTime(QDate(2025, 3, 12), QTime(9, 0), Qt::UTC)};
};

TEST_F(ActivityHistorySearchTest, ReadsTheRangeWordsAppAndLimit)
{
    const QDateTime now = clock.now();
    struct Case {
        const char* name;
        JSONValue input;
        QDateTime from;
        QDateTime to;
        std::optional<QString> query;
        std::optional<QString> app;
        int limit;
    };
    // Without dates the range is the last 7776000 seconds, which is 90 days. An end date of ten
    // characters is moved on by 86399 seconds to 23:59:59, and a range given backwards is swapped.
    // The limit is 30 by default and kept within 1 to 100, so 0 becomes 1 and 1000 becomes 100.
    // Values of the wrong JSON type count as not given.
    const Case cases[] = {
        {"empty", JSONValue::object({}), now.addSecs(-7776000), now, std::nullopt, std::nullopt, 30},
        {"one whole day",
         JSONValue::object({{"start_date", JSONValue("2025-03-10")}, {"end_date", JSONValue("2025-03-10")}}),
         local(10, 0, 0), local(10, 23, 59, 59), std::nullopt, std::nullopt, 30},
        {"an end with a time is not extended",
         JSONValue::object({{"start_date", JSONValue("2025-03-09T14:30:00+03:00")},
                            {"end_date", JSONValue("2025-03-10T12:00:00Z")}}),
         local(9, 14, 30), QDateTime(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC), std::nullopt, std::nullopt, 30},
        {"fractional seconds; swapped",
         JSONValue::object({{"start_date", JSONValue("2025-03-10T12:00:00.250Z")},
                            {"end_date", JSONValue("2025-03-01T00:00:00Z")}}),
         QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC), QDateTime(QDate(2025, 3, 10), QTime(12, 0, 0, 250), Qt::UTC),
         std::nullopt, std::nullopt, 30},
        {"unparsed ten characters still extend now",
         JSONValue::object({{"end_date", JSONValue("yesterday!")}}), now.addSecs(-7776000), now.addSecs(86399),
         std::nullopt, std::nullopt, 30},
        {"words trimmed, app as given, limit clamped",
         JSONValue::object({{"query", JSONValue("  netflix film \n")}, {"app", JSONValue(" Firefox")}, {"limit", JSONValue(0)}}),
         now.addSecs(-7776000), now, QStringLiteral("netflix film"), QStringLiteral(" Firefox"), 1},
        {"blank query stays an empty query",
         JSONValue::object({{"query", JSONValue("   ")}, {"limit", JSONValue(1000)}, {"app", JSONValue(3)}}),
         now.addSecs(-7776000), now, QString(), std::nullopt, 100},
        {"limit as text",
         JSONValue::object({{"limit", JSONValue("5")}, {"start_date", JSONValue(20250310)}}), now.addSecs(-7776000), now,
         std::nullopt, std::nullopt, 30},
        {"fraction cut", JSONValue::object({{"limit", JSONValue(7.9)}}), now.addSecs(-7776000), now, std::nullopt,
         std::nullopt, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ActivityHistorySearch::Query query = ActivityHistorySearch::readInput(c.input, now);
        EXPECT_EQ(query.from, c.from);
        EXPECT_EQ(query.to, c.to);
        // Comparing optionals keeps "no query" apart from "empty query"; a blank string must
        // arrive as the second.
        EXPECT_EQ(query.query, c.query);
        EXPECT_EQ(query.app, c.app);
        EXPECT_EQ(query.limit, c.limit);
    }
    // Refused are a day the calendar does not have, a time without a zone offset, and another
    // order of day and month.
    EXPECT_FALSE(ActivityStore::parseDate(QStringLiteral("2025-02-30")));
    EXPECT_FALSE(ActivityStore::parseDate(QStringLiteral("2025-03-10T12:00:00")));
    EXPECT_FALSE(ActivityStore::parseDate(QStringLiteral("10.03.2025")));
}

TEST_F(ActivityHistorySearchTest, WritesTheHitsForTheModel)
{
    CannedStore store;
    // The second hit lasts 80 seconds but ends at 14:03:20, and has no title. The third starts and
    // ends at the same moment.
    store.hits = {
        Hit{ActivityStore::Kind::window, local(9, 14, 2), local(9, 14, 5), QStringLiteral("Firefox"),
            QStringLiteral("The Film — Netflix"), QStringLiteral("not shown")},
        Hit{ActivityStore::Kind::window, local(9, 14, 2), local(9, 14, 3, 20), QStringLiteral("Files"), QString(), QString()},
        Hit{ActivityStore::Kind::screenText, local(8, 9, 30), local(8, 9, 30), QStringLiteral("Firefox"), QString(),
            QStringLiteral("…the [budget] for March…")},
    };
    store.statistics.oldest = local(1, 8, 0);
    const auto run = [&](JSONValue input) {
        const ToolOutcome outcome = test::runTask(ActivityHistorySearch::run(std::move(input), store));
        // std::get throws if the outcome is not a text, so a failure cannot pass as an answer.
        return std::get<ToolOutcome::Text>(outcome.value()).text;
    };
    // A window line shows app and title and leaves the hit's text out; a screen text line shows
    // that text. A hit that starts and ends at the same moment gets one time instead of a span.
    EXPECT_EQ(run(JSONValue::object({{"query", JSONValue("film")}})),
              QStringLiteral("3 records found (newest first):\n"
                             "[9 March 2025 Sunday 14:02–14:05] Firefox — \"The Film — Netflix\"\n"
                             "[9 March 2025 Sunday 14:02] Files\n"
                             "[8 March 2025 Saturday 09:30] Ekran metni (Firefox): …the [budget] for March…"));
    ASSERT_TRUE(store.asked);
    EXPECT_EQ(std::get<0>(*store.asked), QStringLiteral("film"));

    // As many as the limit: there may be more.
    EXPECT_TRUE(run(JSONValue::object({{"limit", JSONValue(3)}}))
                    .startsWith(QStringLiteral("3 records found (newest first): (hit the limit — there may be more; "
                                               "narrow the range and search again if needed)\n")));
    // Three hits under a limit of four prove that nothing was cut off, so the note must be absent.
    EXPECT_TRUE(run(JSONValue::object({{"limit", JSONValue(4)}})).startsWith(QStringLiteral("3 records found (newest first):\n")));

    // The language changes the names of month and weekday; the sentences around them stay the
    // same.
    Localization::shared().setLanguage(AppLanguage::turkish);
    EXPECT_TRUE(run(JSONValue::object({{"limit", JSONValue(1)}})).contains(QStringLiteral("[9 Mart 2025 Pazar 14:02–14:05]")));

    // The oldest date is still set, so an empty result names the day the records begin.
    store.hits.clear();
    EXPECT_EQ(run(JSONValue::object({})), QStringLiteral("No records matched these criteria. Records have been kept since "
                                                         "1 Mart 2025 Cumartesi. Consider widening the date range or "
                                                         "trying different keywords."));
    Localization::shared().setLanguage(AppLanguage::english);
    // Fresh statistics have no oldest date, which selects the sentence about there being no
    // records.
    store.statistics = {};
    EXPECT_EQ(run(JSONValue::object({})), QStringLiteral("No records matched these criteria. There are no records yet. "
                                                         "Consider widening the date range or trying different keywords."));
    // The history is not kept yet: the shared store answers the same.
    const ToolOutcome shared = test::runTask(ActivityHistorySearch::run(JSONValue::object({}), ActivityStore::shared()));
    EXPECT_EQ(std::get<ToolOutcome::Text>(shared.value()).text,
              QStringLiteral("No records matched these criteria. There are no records yet. Consider widening the date "
                             "range or trying different keywords."));
}

} // namespace
} // namespace vorlex
