#pragma once

#include "foundation/Clock.h"

#include <QCoro/QCoroTask>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <optional>

namespace vorlex {

// Sends a D-Bus call and waits for its reply, at most timeout on the Clock; none when nothing
// came by then. The bus's own limit, later than ours, only lets an abandoned call clean itself
// up.
QCoro::Task<std::optional<QDBusMessage>> callWithin(QDBusConnection bus, QDBusMessage message, Clock::Duration timeout);

} // namespace vorlex
