#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"

#include <QCoro/QCoroTask>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <optional>

namespace vorlex {

// The accessibility bus (AT-SPI2), whose address org.a11y.Bus on the session bus tells. Our own
// client over QtDBus: every call is asynchronous and raced against its time-out on the Clock.
class AtspiBus {
public:
    // The connection, made on first use and again after it broke; nothing when no bus answered
    // within timeout.
    static QCoro::Task<std::optional<QDBusConnection>> connection(Clock::Duration timeout);

    // One method call on the bus; nothing on a time-out, an error reply as it came.
    static QCoro::Task<std::optional<QDBusMessage>> call(QDBusConnection bus, QDBusMessage msg,
                                                         Clock::Duration timeout, CancelToken token = {});

    // Method calls sent on the accessibility bus since the process started.
    static quint64 callCount();
};

} // namespace vorlex
