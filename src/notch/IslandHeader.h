#pragma once

#include "notch/actions/NotchActions.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

class AppState;
class Speaker;

// The header bar beside the notch: what each wing shows on every page and in the status line,
// and what each of its controls calls. It holds nothing of its own; the island refreshes it
// with every change, and it tells its view only when one of its values moved.
class IslandHeader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the island's root view model.")
    Q_PROPERTY(qreal wingWidth READ wingWidth NOTIFY changed)
    Q_PROPERTY(Leading leading READ leading NOTIFY changed)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
    Q_PROPERTY(bool limitBadge READ limitBadge NOTIFY changed)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY changed)
    Q_PROPERTY(bool stopSpeakingShown READ stopSpeakingShown NOTIFY changed)
    Q_PROPERTY(bool activityShown READ activityShown NOTIFY changed)
    Q_PROPERTY(bool stopListeningShown READ stopListeningShown NOTIFY changed)
    Q_PROPERTY(bool pageControlsShown READ pageControlsShown NOTIFY changed)
    Q_PROPERTY(bool newChatShown READ newChatShown NOTIFY changed)
    Q_PROPERTY(bool pinShown READ pinShown NOTIFY changed)
    Q_PROPERTY(bool pinned READ pinned NOTIFY changed)
    Q_PROPERTY(bool shortcutsShown READ shortcutsShown NOTIFY changed)
    Q_PROPERTY(bool shortcutsActive READ shortcutsActive NOTIFY changed)
    Q_PROPERTY(bool historyActive READ historyActive NOTIFY changed)
    Q_PROPERTY(QString historyHelp READ historyHelp NOTIFY changed)
    Q_PROPERTY(bool settingsActive READ settingsActive NOTIFY changed)
    Q_PROPERTY(QString settingsHelp READ settingsHelp NOTIFY changed)

public:
    // What the leading wing holds.
    enum class Leading { none, status, brand, back };
    Q_ENUM(Leading)

    IslandHeader(AppState& state, NotchActions actions, Speaker* speaker, QObject* parent = nullptr);

    // Recomputes every value; islandWidth is the size rule's for the current state.
    void refresh(qreal islandWidth, qreal notchWidth, bool pageMode, bool statusIsLive);

    // Each wing covers the island beside the notch, nothing when the notch is wider.
    static qreal wingWidth(qreal islandWidth, qreal notchWidth);
    // The text key of the open page's title.
    static QString pageTitleKey(const AppState& state);

    qreal wingWidth() const { return m_values.wingWidth; }
    Leading leading() const { return m_values.leading; }
    QString statusTitle() const { return m_values.statusTitle; }
    bool limitBadge() const { return m_values.limitBadge; }
    QString pageTitle() const { return m_values.pageTitle; }
    bool stopSpeakingShown() const { return m_values.stopSpeaking; }
    bool activityShown() const { return m_values.activity; }
    bool stopListeningShown() const { return m_values.stopListening; }
    bool pageControlsShown() const { return m_values.pageControls; }
    bool newChatShown() const { return m_values.newChat; }
    bool pinShown() const { return m_values.pin; }
    bool pinned() const { return m_values.pinned; }
    bool shortcutsShown() const { return m_values.shortcuts; }
    bool shortcutsActive() const { return m_values.shortcutsActive; }
    bool historyActive() const { return m_values.historyActive; }
    QString historyHelp() const { return m_values.historyHelp; }
    bool settingsActive() const { return m_values.settingsActive; }
    QString settingsHelp() const { return m_values.settingsHelp; }

    Q_INVOKABLE void openMenu();
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void stopSpeaking();
    Q_INVOKABLE void stopListening();
    Q_INVOKABLE void newChat();
    Q_INVOKABLE void togglePin();
    Q_INVOKABLE void openShortcuts();
    Q_INVOKABLE void toggleHistory();
    // Back to the home menu from settings (unless settings holds unsaved changes and asks
    // first), else to settings.
    Q_INVOKABLE void toggleSettings();

Q_SIGNALS:
    void changed();

private:
    struct Values {
        qreal wingWidth = 0;
        Leading leading = Leading::none;
        QString statusTitle;
        bool limitBadge = false;
        QString pageTitle;
        bool stopSpeaking = false;
        bool activity = false;
        bool stopListening = false;
        bool pageControls = false;
        bool newChat = false;
        bool pin = false;
        bool pinned = false;
        bool shortcuts = false;
        bool shortcutsActive = false;
        bool historyActive = false;
        QString historyHelp;
        bool settingsActive = false;
        QString settingsHelp;

        bool operator==(const Values&) const = default;
    };

    AppState& m_state;
    NotchActions m_actions;
    Speaker* m_speaker;
    Values m_values;
};

} // namespace vorlex
