#pragma once

#include "foundation/StandInCalls.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <optional>

namespace vorlex::ReminderTaskDetector {

// Whether a reminder's title asks for work prepared ahead of time, and the task prompt for it;
// a stand-in that finds none.
inline QCoro::Task<std::optional<QString>> detect(QString title)
{
    Q_UNUSED(title);
    StandInCalls::record("ReminderTaskDetector.detect");
    co_return std::nullopt;
}

} // namespace vorlex::ReminderTaskDetector
