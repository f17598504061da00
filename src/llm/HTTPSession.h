#pragma once

#include "foundation/Clock.h"

#include <chrono>

class QNetworkAccessManager;

namespace vorlex {

// What a client's requests share: the longest wait for data (reset by every byte) and the
// longest whole transfer. Immutable; usable from any thread.
class HTTPSession {
public:
    explicit HTTPSession(Clock::Duration requestTimeout = std::chrono::seconds(180),
                         Clock::Duration resourceTimeout = std::chrono::seconds(900))
        : m_requestTimeout(requestTimeout), m_resourceTimeout(resourceTimeout)
    {
    }

    Clock::Duration requestTimeout() const { return m_requestTimeout; }
    Clock::Duration resourceTimeout() const { return m_resourceTimeout; }

    // Qt's network manager of the calling thread (Qt's managers are bound to one thread), for
    // code that sends Qt's own requests; HTTPTransfer reads HTTP itself, which costs a fraction
    // of the manager's per-chunk hand-over between threads on a long stream of small events.
    static QNetworkAccessManager& networkManager();

private:
    Clock::Duration m_requestTimeout;
    Clock::Duration m_resourceTimeout;
};

} // namespace vorlex
