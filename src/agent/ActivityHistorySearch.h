#pragma once

#include "outcome/ToolOutcome.h"
#include "foundation/JSONValue.h"
#include "recall/ActivityStore.h"

#include <QCoro/QCoroTask>
#include <QtCore/QLocale>
#include <QtCore/QString>

namespace vorlex {

// The search_activity_history tool: the model's input turned into a time range, keywords, an
// application filter and a row limit, searched in the activity history off the main thread, and
// the hits written as one text. Never fails: bad input falls back to defaults.
namespace ActivityHistorySearch {

QCoro::Task<ToolOutcome> run(JSONValue input, ActivityStore& store);

// What the tool asks the store for.
struct Query {
    QDateTime from;
    QDateTime to;
    std::optional<QString> query;
    std::optional<QString> app;
    int limit = 30;
};
// The input read against now.
Query readInput(const JSONValue& input, const QDateTime& now);

// The answer for the store's hits and statistics.
QString resultText(const std::vector<ActivityStore::Hit>& hits, const ActivityStore::Stats& stats, int limit);

// One hit's line: "[" day and time "] " and what was seen.
QString activityHitLine(const ActivityStore::Hit& hit, const QLocale& locale);

} // namespace ActivityHistorySearch
} // namespace vorlex
