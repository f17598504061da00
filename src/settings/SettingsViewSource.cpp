#include "settings/SettingsViewSource.h"

#include "state/AppState.h"

namespace vorlex {

SettingsViewSource::SettingsViewSource(AppState& state, Speaker* speaker, SettingsView::Actions actions, QObject* parent)
    : QObject(parent), m_state(state), m_speaker(speaker), m_actions(std::move(actions))
{
}

SettingsView* SettingsViewSource::make(QObject* owner) const
{
    return new SettingsView(m_state, m_speaker, m_state.permissions(), m_actions, owner);
}

} // namespace vorlex
