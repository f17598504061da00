#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"

#include <QCoro/QCoroTask>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <optional>

namespace vorlex {

// Sends msg on bus and races its reply against a timer on the shared Clock: the reply (an error
// reply included) when it came within timeout, nothing when it did not. An abandoned call ends
// when its peer answers late or leaves the bus. Cancelling the token throws CancelledError.
QCoro::Task<std::optional<QDBusMessage>> callWithin(QDBusConnection bus, QDBusMessage msg, Clock::Duration timeout,
                                                    CancelToken token = {});

// Calls made through callWithin that have neither been answered nor timed out: tests advance a
// manual clock only while no peer still has to answer.
int dbusCallsInFlight();

} // namespace vorlex
