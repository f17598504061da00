#pragma once

#include "metrics/Metrics.h"
#include "foundation/Executor.h"

#include <QtCore/QString>

namespace vorlex {

// Counts key once among the usage statistics' error counters, on the main thread, without
// waiting for it.
inline void countErrorMetric(const QString& key)
{
    postTo(mainThreadContext(), [key] { Metrics::shared().increment(Metrics::Counter::errors, key, 1); });
}

} // namespace vorlex
