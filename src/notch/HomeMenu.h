#pragma once

#include "foundation/AIProvider.h"
#include "guides/ChecklistCenter.h"
#include "mcp/MCPServerConfig.h"
#include "mcp/MCPServerStatus.h"
#include "notch/actions/NotchActions.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vorlex {

class AppState;
class MCPRegistry;
class MeetingCenter;
class ReminderStore;
class SettingsStore;
class TaskStore;

// The home menu page: its height, the update and offline notices, the five tiles with their
// badges, the talk and write pills and the permission chips, and what each of them calls; also
// what the connections page tells about the stored server list.
// Refreshed with every change of the island's state; tells its view only when a value moved.
class HomeMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the island's root view model.")
    Q_PROPERTY(qreal pageHeight READ pageHeight NOTIFY changed)
    Q_PROPERTY(bool updateNotice READ updateNotice NOTIFY changed)
    Q_PROPERTY(bool offlineNotice READ offlineNotice NOTIFY changed)
    Q_PROPERTY(QString offlineMessage READ offlineMessage NOTIFY changed)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(bool talkActive READ talkActive NOTIFY changed)
    Q_PROPERTY(QString talkIcon READ talkIcon NOTIFY changed)
    Q_PROPERTY(QString talkTitle READ talkTitle NOTIFY changed)
    Q_PROPERTY(QColor talkTint READ talkTint NOTIFY changed)
    Q_PROPERTY(QString writeTitle READ writeTitle NOTIFY changed)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(bool checklistShown READ checklistShown NOTIFY changed)
    Q_PROPERTY(QString connectionsNotice READ connectionsNotice NOTIFY changed)
    Q_PROPERTY(vorlex::ChecklistCenter* checklist READ checklist CONSTANT)

public:
    // What the tiles' badges and the checklist chip read; any of them may be missing.
    struct Sources {
        TaskStore* tasks = nullptr;
        ReminderStore* reminders = nullptr;
        MeetingCenter* meetings = nullptr;
        MCPRegistry* connections = nullptr;
        ChecklistCenter* checklist = nullptr;
        // The user defaults ("onboardingCompleted", "provider").
        SettingsStore* settings = nullptr;
    };

    HomeMenu(AppState& state, NotchActions actions, Sources sources, QObject* parent = nullptr);

    void refresh();

    // 152, or 195 with the update notice, plus the offline notice (at least 34) and its gap.
    static qreal pageHeight(bool updateNotice, bool offlineNotice, qreal offlineContentHeight);
    // A server that is switched on and failed, or waits for a sign-in or a client id.
    static bool connectionsNeedAttention(const QList<MCPServerConfig>& servers,
                                         const QMap<QString, MCPServerStatus>& statuses);
    // The offline banner's text for the stored provider (a missing or unknown one is Claude).
    static QString offlineMessage(const std::optional<QString>& storedProvider);
    static QColor talkActiveTint() { return QColor::fromRgbF(0.42f, 0.86f, 0.55f); }

    qreal pageHeight() const { return m_values.pageHeight; }
    bool updateNotice() const { return m_values.updateNotice; }
    bool offlineNotice() const { return m_values.offlineNotice; }
    QString offlineMessage() const { return m_values.offlineMessage; }
    QVariantList tiles() const { return m_values.tiles; }
    bool talkActive() const { return m_values.talkActive; }
    QString talkIcon() const;
    QString talkTitle() const { return m_values.talkTitle; }
    QColor talkTint() const;
    QString writeTitle() const { return m_values.writeTitle; }
    QVariantList chips() const { return m_values.chips; }
    bool checklistShown() const { return m_values.checklistShown; }
    // The registry's notice about its file (it could not be read, secrets stay in it).
    QString connectionsNotice() const { return m_values.connectionsNotice; }
    ChecklistCenter* checklist() const { return m_sources.checklist; }

    // A tile: back to the menu when its page is open, else that page.
    Q_INVOKABLE void openTile(int index);
    Q_INVOKABLE void talk();
    Q_INVOKABLE void write();
    Q_INVOKABLE void openPermission(int index);
    Q_INVOKABLE void openChecklist();
    Q_INVOKABLE void checkForUpdates();
    // The offline banner's measured height.
    Q_INVOKABLE void storeOfflineHeight(qreal height);

Q_SIGNALS:
    void changed();

private:
    struct Values {
        qreal pageHeight = 152;
        bool updateNotice = false;
        bool offlineNotice = false;
        QString offlineMessage;
        QVariantList tiles;
        bool talkActive = false;
        QString talkTitle;
        QString writeTitle;
        QVariantList chips;
        bool checklistShown = false;
        QString connectionsNotice;

        bool operator==(const Values&) const = default;
    };

    AppState& m_state;
    NotchActions m_actions;
    Sources m_sources;
    Values m_values;
};

} // namespace vorlex
