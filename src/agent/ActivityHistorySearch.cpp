#include "agent/ActivityHistorySearch.h"

#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "llm/BackgroundWork.h"

#include <QtCore/QTimeZone>

#include <algorithm>

namespace vorlex::ActivityHistorySearch {
namespace {

constexpr qint64 kDefaultRange = 7776000; // 90 days
constexpr qint64 kRestOfDay = 86399;

std::optional<QString> stringMember(const JSONValue& input, const char* key)
{
    const JSONValue* member = input.member(key);
    if (!member || !member->isString())
        return std::nullopt;
    return member->toQString();
}

QString dayText(const QDateTime& moment, const QLocale& locale)
{
    return locale.toString(moment.toTimeZone(QTimeZone::systemTimeZone()).date(), QStringLiteral("d MMMM yyyy dddd"));
}

QString timeText(const QDateTime& moment)
{
    return moment.toTimeZone(QTimeZone::systemTimeZone()).toString(QStringLiteral("HH:mm"));
}

} // namespace

Query readInput(const JSONValue& input, const QDateTime& now)
{
    Query query;
    const std::optional<QString> start = stringMember(input, "start_date");
    const std::optional<QString> end = stringMember(input, "end_date");
    const std::optional<QDateTime> from = start ? ActivityStore::parseDate(*start) : std::nullopt;
    const std::optional<QDateTime> to = end ? ActivityStore::parseDate(*end) : std::nullopt;
    query.from = from.value_or(now.addSecs(-kDefaultRange));
    query.to = to.value_or(now);
    // A bare day as the end covers that whole day.
    if (end && end->size() == 10)
        query.to = query.to.addSecs(kRestOfDay);
    if (query.from > query.to)
        std::swap(query.from, query.to);
    if (const std::optional<QString> words = stringMember(input, "query"))
        query.query = words->trimmed();
    query.app = stringMember(input, "app");
    const JSONValue* limit = input.member("limit");
    const std::optional<int64_t> rows = limit ? limit->intValue() : std::nullopt;
    query.limit = int(std::clamp<int64_t>(rows.value_or(30), 1, 100));
    return query;
}

QString activityHitLine(const ActivityStore::Hit& hit, const QLocale& locale)
{
    QString time = timeText(hit.startedAt);
    if (hit.startedAt.secsTo(hit.endedAt) > 90)
        time += QStringLiteral("–") + timeText(hit.endedAt);
    const QString head = QLatin1Char('[') + dayText(hit.startedAt, locale) + QLatin1Char(' ') + time + QStringLiteral("] ");
    if (hit.kind == ActivityStore::Kind::screenText)
        return head + QStringLiteral("Ekran metni (") + hit.app + QStringLiteral("): ") + hit.snippet;
    QString line = head + hit.app;
    if (!hit.title.isEmpty())
        line += QStringLiteral(" — \"") + hit.title + QLatin1Char('"');
    return line;
}

QString resultText(const std::vector<ActivityStore::Hit>& hits, const ActivityStore::Stats& stats, int limit)
{
    const QLocale locale(Localization::shared().current().rawValue());
    if (hits.empty()) {
        QString text = QStringLiteral("No records matched these criteria.");
        if (!stats.oldest)
            text += QStringLiteral(" There are no records yet.");
        else
            text += QStringLiteral(" Records have been kept since ") + dayText(*stats.oldest, locale) + QLatin1Char('.');
        return text + QStringLiteral(" Consider widening the date range or trying different keywords.");
    }
    QStringList lines;
    QString header = QStringLiteral("%1 records found (newest first):").arg(hits.size());
    if (qsizetype(hits.size()) == limit)
        header += QStringLiteral(" (hit the limit — there may be more; narrow the range and search again if needed)");
    lines.append(header);
    for (const ActivityStore::Hit& hit : hits)
        lines.append(activityHitLine(hit, locale));
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<ToolOutcome> run(JSONValue input, ActivityStore& store)
{
    const Query query = readInput(input, Clock::shared().now());
    struct Found {
        std::vector<ActivityStore::Hit> hits;
        ActivityStore::Stats stats;
    };
    Found found;
    auto search = [&store, query](const CancelToken&) {
        Found result;
        result.hits = store.search(query.query, query.from, query.to, query.app, query.limit);
        result.stats = store.stats();
        return result;
    };
    try {
        found = co_await BackgroundWork::run(std::move(search), CancelToken());
    } catch (const std::exception&) {
        // The store logs its own failures; no rows and no statistics then.
    }
    co_return ToolOutcome::text(resultText(found.hits, found.stats, query.limit));
}

} // namespace vorlex::ActivityHistorySearch
