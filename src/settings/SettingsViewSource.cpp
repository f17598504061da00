#include "settings/SettingsViewSource.h"

#include "state/AppState.h"

namespace vorlex {

SettingsViewSource::SettingsViewSource(AppState& state, Speaker* speaker, SettingsView::Actions actions, QObject* parent)
    : QObject(parent), m_state(state), m_speaker(speaker), m_actions(std::move(actions))
{
}

SettingsViewSource::SettingsViewSource(AppState& state, Speaker* speaker, SettingsView::Actions actions,
                                       SettingsView::Services services, QObject* parent)
    : QObject(parent), m_state(state), m_speaker(speaker), m_actions(std::move(actions)), m_services(std::move(services))
{
}

SettingsView* SettingsViewSource::make(QObject* owner) const
{
    return new SettingsView(m_state, m_speaker, m_state.permissions(), m_actions, m_services, owner);
}

} // namespace vorlex
