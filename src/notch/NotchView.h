#pragma once

#include "guides/OnboardingView.h"
#include "mcp/views/MCPView.h"
#include "notch/HomeMenu.h"
#include "notch/IslandGeometry.h"
#include "notch/IslandHeader.h"
#include "notch/PermissionTipHost.h"
#include "settings/SettingsViewSource.h"
#include "notch/ShortcutList.h"
#include "notch/actions/NotchActions.h"
#include "state/AppState.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSizeF>
#include <QtQml/qqmlregistration.h>

namespace vorlex {


class ApprovalCardModel;
class MCPConnectedCard;
class MeetingPromptCard;
class ChatPageModel;
class TasksPageModel;
class MeetingsPageModel;
class RemindersPageModel;
class ReminderAlarmCard;
class ClipboardPageModel;
class FeaturesView;
class ClipboardStore;
class Speaker;

// The stores and services the header and the home menu read; any may be missing.
struct IslandSources : HomeMenu::Sources {
    Speaker* speaker = nullptr;
    ClipboardStore* clipboard = nullptr;
    // The hotkeys' keys, as the hotkey monitor read them.
    KeyMap keys;
};

// The island's root view model: which row of the page switch shows, the island's size, outline
// and opacity, the mirroring for right-to-left text, and the measured heights of the cards.
// It follows every change of AppState and tells its view only when one of its values moved, so
// a still island renders nothing.
class NotchView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the notch controller for its screen.")
    Q_PROPERTY(vorlex::AppState* state READ state CONSTANT)
    Q_PROPERTY(qreal notchWidth READ notchWidth CONSTANT)
    Q_PROPERTY(qreal topInset READ topInset CONSTANT)
    Q_PROPERTY(QObject* approvalCard READ approvalCard CONSTANT)
    Q_PROPERTY(QObject* mcpConnectedCard READ mcpConnectedCard CONSTANT)
    Q_PROPERTY(QObject* meetingPromptCard READ meetingPromptCard CONSTANT)
    Q_PROPERTY(QObject* chatPage READ chatPage CONSTANT)
    // Null without a task store: the tasks page then shows its stand-in line.
    Q_PROPERTY(QObject* tasksPage READ tasksPage CONSTANT)
    // Null without a reminder store: the reminders page then shows its stand-in line.
    Q_PROPERTY(QObject* remindersPage READ remindersPage CONSTANT)
    // Null without a meeting center: the meetings page then shows its stand-in line.
    Q_PROPERTY(QObject* meetingsPage READ meetingsPage CONSTANT)
    Q_PROPERTY(QObject* reminderAlarmCard READ reminderAlarmCard CONSTANT)
    Q_PROPERTY(QObject* clipboardPage READ clipboardPage CONSTANT)
    Q_PROPERTY(QObject* featuresPage READ featuresPage CONSTANT)
    Q_PROPERTY(QObject* settingsSource READ settingsSource CONSTANT)
    Q_PROPERTY(vorlex::IslandHeader* header READ header CONSTANT)
    Q_PROPERTY(vorlex::HomeMenu* home READ home CONSTANT)
    Q_PROPERTY(vorlex::ShortcutList* shortcuts READ shortcuts CONSTANT)
    Q_PROPERTY(vorlex::PermissionTipHost* tips READ tips CONSTANT)
    Q_PROPERTY(Page page READ page NOTIFY changed)
    Q_PROPERTY(QSizeF islandSize READ islandSize NOTIFY changed)
    Q_PROPERTY(bool isExpanded READ isExpanded NOTIFY changed)
    Q_PROPERTY(bool showsPage READ showsPage NOTIFY changed)
    Q_PROPERTY(bool statusIsLive READ statusIsLive NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius NOTIFY changed)
    Q_PROPERTY(qreal flareRadius READ flareRadius NOTIFY changed)
    Q_PROPERTY(qreal islandOpacity READ islandOpacity NOTIFY changed)
    Q_PROPERTY(bool mirrored READ mirrored NOTIFY changed)
    Q_PROPERTY(QEasingCurve spring READ spring CONSTANT)
    Q_PROPERTY(int springDuration READ springDuration CONSTANT)

public:
    // The page switch, first match wins; the card order is the size rule's.
    enum class Page {
        updateRequired,
        approval,
        onboarding,
        reminderAlarm,
        meetingPrompt,
        mcpPrompt,
        settings,
        tasks,
        reminders,
        meetings,
        connections,
        features,
        shortcuts,
        clipboard,
        chat,
        dropZone,
        menu,
        status,
        none,
    };
    Q_ENUM(Page)

    using Sources = IslandSources;

    NotchView(AppState& state, qreal notchWidth, qreal topInset, NotchActions actions, Sources sources = {},
              QObject* parent = nullptr);
    ~NotchView() override;

    static Page pageOf(const IslandGeometry::Inputs& in);

    AppState* state() const { return &m_state; }
    qreal notchWidth() const { return m_notchWidth; }
    qreal topInset() const { return m_topInset; }
    QObject* approvalCard() const;
    QObject* mcpConnectedCard() const;
    QObject* meetingPromptCard() const;
    // A new connections screen for one showing of the page, owned by owner (the page's view),
    // so the screen's state goes with it; null without a server registry.
    Q_INVOKABLE vorlex::MCPView* makeConnectionsScreen(QObject* owner);
    // The first-run tour for one showing, owned by owner (the tour row's view): its direction
    // and seal rectangle start afresh each time the tour comes.
    Q_INVOKABLE vorlex::OnboardingView* makeOnboardingView(QObject* owner);
    QObject* chatPage() const;
    QObject* tasksPage() const;
    QObject* remindersPage() const;
    QObject* meetingsPage() const;
    QObject* reminderAlarmCard() const;
    QObject* clipboardPage() const;
    QObject* featuresPage() const;
    // What the settings page makes its view from each time it is shown.
    QObject* settingsSource() const { return m_settings.get(); }
    IslandHeader* header() const { return m_header.get(); }
    HomeMenu* home() const { return m_home.get(); }
    ShortcutList* shortcuts() const { return m_shortcuts.get(); }
    PermissionTipHost* tips() const { return m_tips.get(); }
    Page page() const { return m_page; }
    QSizeF islandSize() const { return m_size; }
    bool isExpanded() const { return m_expanded; }
    bool showsPage() const { return m_showsPage; }
    bool statusIsLive() const { return m_statusIsLive; }
    qreal cornerRadius() const { return m_cornerRadius; }
    qreal flareRadius() const { return m_expanded ? 11 : 0; }
    qreal islandOpacity() const { return m_opacity; }
    bool mirrored() const { return m_mirrored; }

    // SwiftUI's spring of response 0.32 s and damping fraction 0.78, as an easing over
    // springDuration (the time it takes to settle within a thousandth).
    static QEasingCurve spring();
    static int springDuration();
    static qreal springAt(qreal progress);

    // A measured card's height goes into its AppState field, which feeds the size rule.
    Q_INVOKABLE void storeCardHeight(int card, qreal height);
    // The height of a page's host: the pages' base heights grow with the dragged height dh;
    // the status line is 28 with a detail, else 8.
    static qreal hostHeight(int page, qreal dh, const QString& detail = {});
    // The one line a page shows while its own view is not in this version.
    static QString pendingText(int page, const QString& language = {});
    // The stand-in's name for a card whose view comes later.
    static QString standInName(Page page);
    // Rows that render in the dark scheme; the others draw their own colours.
    static bool darkScheme(Page page);

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void refresh();

private:
    AppState& m_state;
    qreal m_notchWidth;
    qreal m_topInset;
    NotchActions m_actions;
    std::unique_ptr<ApprovalCardModel> m_approval;
    std::unique_ptr<MCPConnectedCard> m_mcpConnected;
    std::unique_ptr<MeetingPromptCard> m_meetingPrompt;
    MCPRegistry* m_registry = nullptr;
    std::unique_ptr<ChatPageModel> m_chat;
    std::unique_ptr<TasksPageModel> m_tasks;
    std::unique_ptr<MeetingsPageModel> m_meetings;
    std::unique_ptr<RemindersPageModel> m_reminders;
    std::unique_ptr<ReminderAlarmCard> m_reminderAlarm;
    std::unique_ptr<ClipboardPageModel> m_clipboard;
    std::unique_ptr<FeaturesView> m_features;
    std::unique_ptr<IslandHeader> m_header;
    std::unique_ptr<HomeMenu> m_home;
    KeyMap m_keys;
    std::unique_ptr<ShortcutList> m_shortcuts;
    std::unique_ptr<PermissionTipHost> m_tips;
    std::unique_ptr<SettingsViewSource> m_settings;
    Page m_page = Page::none;
    QSizeF m_size;
    bool m_expanded = false;
    bool m_showsPage = false;
    bool m_statusIsLive = false;
    qreal m_cornerRadius = 11;
    qreal m_opacity = 1;
    bool m_mirrored = false;
};

} // namespace vorlex
