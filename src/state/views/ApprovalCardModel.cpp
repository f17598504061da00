#include "state/views/ApprovalCardModel.h"

#include "foundation/Localization.h"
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
    return present() ? visibleText(m_state.approvalRequest()->command) : QString();
}

QString ApprovalCardModel::visibleText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\n') {
            shown += QLatin1Char('\n');
        } else if (c < 0x20) {
            shown += QChar(char16_t(0x2400 + c));
        } else if (c == 0x7f) {
            shown += QChar(char16_t(0x2421));
        } else {
            const QChar::Category category = QChar::category(c);
            if ((c >= 0x80 && c < 0xa0) || category == QChar::Other_Format || category == QChar::Separator_Line
                || category == QChar::Separator_Paragraph)
                shown += QStringLiteral("\u27E8U+%1\u27E9").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
            else
                shown += QString::fromUcs4(&c, 1);
        }
    }
    return shown;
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
