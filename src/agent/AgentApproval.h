#pragma once

#include "foundation/CancelToken.h"
#include "foundation/OneShot.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace vorlex {

class AppState;

// Asks the user, on the island's approval card, for what the model wants done that cannot be
// undone: a desktop script, a Return into a terminal. The card shows the whole text and has no
// timer; only Allow lets the action go ahead, and a cancelled run (Escape, a new request) is a
// Deny. Main thread only; one question at a time, as tool calls never overlap.
class AgentApproval {
public:
    explicit AgentApproval(AppState& state) : m_state(state) {}
    ~AgentApproval();
    AgentApproval(const AgentApproval&) = delete;
    AgentApproval& operator=(const AgentApproval&) = delete;

    // True on Allow, false on Deny; throws CancelledError when token is cancelled first. The
    // card is gone when it returns.
    QCoro::Task<bool> ask(QString heading, QString detail, QString command, CancelToken token);
    // The card's answer: false when id is not the question waiting here.
    bool answer(const QUuid& id, bool allowed);

private:
    void close();

    AppState& m_state;
    QUuid m_id;
    std::optional<OneShot<bool>> m_waiting;
};

} // namespace vorlex
