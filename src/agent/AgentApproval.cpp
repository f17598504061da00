/*
 * Shows a question on the approval card and holds the asking coroutine until it is settled. ask()
 * publishes the request and suspends; answer() or the token's cancellation wakes it, and close()
 * then withdraws the card. The id ties an answer to the question now waiting.
 */
#include "agent/AgentApproval.h"

#include "foundation/Log.h"
#include "foundation/UuidSource.h"
#include "state/AppState.h"

namespace vorlex {

AgentApproval::~AgentApproval()
{
    if (m_waiting)
        close();
}

QCoro::Task<bool> AgentApproval::ask(QString heading, QString detail, QString command, CancelToken token)
{
    token.throwIfCancelled();
    OneShot<bool> waiting;
    m_waiting = waiting;
    m_id = UuidSource::next();
    m_state.setApprovalRequest(ApprovalRequest{m_id, detail, command, heading});
    m_state.setVisible(true);
    logInfo(QStringLiteral("Ajan onay bekliyor: %1 (%2 karakter)").arg(heading).arg(command.size()));
    const CancelRegistration cancelled = token.onCancel([waiting]() mutable {
        waiting.fail(std::make_exception_ptr(CancelledError()));
    });
    std::optional<bool> allowed;
    std::exception_ptr error;
    try {
        allowed = co_await waiting;
    } catch (...) {
        error = std::current_exception();
    }
    // Runs after an answer and after a cancellation alike, which is why the error is rethrown only
    // below. The comparison keeps this coroutine from closing a question that is not its own.
    if (m_waiting && *m_waiting == waiting)
        close();
    if (error)
        std::rethrow_exception(error);
    logInfo(*allowed ? QStringLiteral("Kullanıcı izin verdi.") : QStringLiteral("Kullanıcı reddetti."));
    co_return *allowed;
}

bool AgentApproval::answer(const QUuid& id, bool allowed)
{
    if (!m_waiting || id.isNull() || id != m_id)
        return false;
    m_waiting->resume(allowed);
    return true;
}

void AgentApproval::close()
{
    m_waiting.reset();
    if (m_state.approvalRequest() && m_state.approvalRequest()->taskID == m_id)
        m_state.setApprovalRequest(std::nullopt);
    m_id = QUuid();
}

} // namespace vorlex
