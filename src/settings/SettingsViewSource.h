#pragma once

#include "settings/SettingsView.h"

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

class AppState;
class Speaker;

// What the island hands its settings page: the state, the speaker and the six actions. The
// page makes its SettingsView from it each time it is shown, owned by the page's item, so the
// view and its drafts go when the page does.
class SettingsViewSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the island.")

public:
    SettingsViewSource(AppState& state, Speaker* speaker, SettingsView::Actions actions, QObject* parent = nullptr);
    // Views over other services than the program's own.
    SettingsViewSource(AppState& state, Speaker* speaker, SettingsView::Actions actions,
                       SettingsView::Services services, QObject* parent = nullptr);

    // A view of the stored settings as they are now, owned by owner.
    Q_INVOKABLE vorlex::SettingsView* make(QObject* owner) const;

private:
    AppState& m_state;
    Speaker* m_speaker;
    SettingsView::Actions m_actions;
    SettingsView::Services m_services;
};

} // namespace vorlex
