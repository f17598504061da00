/*
 * Reads the waiting request from AppState on each call, without a copy of its own, and hands the
 * answers to the actions. One signal from AppState announces a change of every property here.
 * Without a request the getters give a default heading or empty texts, and answers and heights are
 * dropped.
 */
#include "state/views/ApprovalCardModel.h"

#include "foundation/Localization.h"
#include "foundation/VisibleControls.h"
#include "state/AppState.h"

namespace vorlex {

ApprovalCardModel::ApprovalCardModel(AppState& state, NotchActions actions, QObject* parent)
    : QObject(parent), m_state(state), m_actions(std::move(actions))
{
    connect(&state, &AppState::approvalRequestChanged, this, &ApprovalCardModel::changed);
}

bool ApprovalCardModel::present() const { return m_state.approvalRequest().has_value(); }

QString ApprovalCardModel::heading() const
{
    // A request with an empty heading gets the localized title too, just as when no request is
    // waiting.
    if (present() && !m_state.approvalRequest()->heading.isEmpty())
        return m_state.approvalRequest()->heading;
    return Localization::shared().string(QStringLiteral("approval.title"));
}

QString ApprovalCardModel::taskTitle() const
{
    return present() ? m_state.approvalRequest()->taskTitle : QString();
}

QString ApprovalCardModel::command() const
{
    return present() ? visibleControls(m_state.approvalRequest()->command) : QString();
}

void ApprovalCardModel::answer(bool allowed)
{
    // A second click before the card goes sends the answer again; the task center ignores it.
    if (present())
        NotchActions::call(m_actions.approveTask, m_state.approvalRequest()->taskID, allowed);
}

void ApprovalCardModel::reportContentHeight(qreal height)
{
    if (present())
        m_state.setApprovalContentHeight(height);
}

} // namespace vorlex
