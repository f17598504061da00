/*
 * Keeps one tip slot that a hovering chip overwrites and only the chip whose id is stored can
 * empty.
 */
#include "notch/PermissionTipHost.h"

namespace vorlex {

void PermissionTipHost::follow(const QString& id, bool hovering, const QString& text, bool granted,
                               const QRectF& target)
{
    if (hovering)
        report(id, text, granted, target);
    else
        withdraw(id);
}

void PermissionTipHost::report(const QString& id, const QString& text, bool granted, const QRectF& target)
{
    m_id = id;
    m_text = text;
    m_granted = granted;
    m_target = target;
    Q_EMIT tipChanged();
}

void PermissionTipHost::withdraw(const QString& id)
{
    // If the pointer enters B before A's withdrawal arrives, A's id no longer matches and B's tip
    // stays.
    if (id != m_id)
        return;
    m_id.clear();
    m_text.clear();
    m_target = {};
    Q_EMIT tipChanged();
}

} // namespace vorlex
