#pragma once

#include "llm/LLMClientSet.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <optional>

namespace vorlex {

// Asks the provider's small model whether a reminder's title is an instruction for the
// assistant (work to prepare before the reminder rings) or a plain personal reminder, and
// returns the instruction without its date and time words. Main thread, apart from the request;
// calls in flight do not affect each other.
class ReminderTaskDetector {
public:
    // Longest wait for data and longest whole request of its own clients.
    ReminderTaskDetector();

    static ReminderTaskDetector& shared();

    const LLMClientSet& clients() const { return m_clients; }

    // The instruction in title, or nothing: for a title under 3 characters (without a request),
    // a failed request (logged at info) and a reply that is empty, "NONE", over 300 characters
    // or of several lines. Never throws.
    QCoro::Task<std::optional<QString>> detect(QString title) const;

    static QString prompt();
    static constexpr qsizetype replyLimit = 300;

private:
    LLMClientSet m_clients;
};

} // namespace vorlex
