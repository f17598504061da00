/*
 * Gathers what the home menu shows into one set of values and turns its clicks into application
 * actions. refresh reads AppState and the optional sources, and it stores the result and emits
 * changed only when something differs. Click handlers act through AppState and NotchActions. Tiles
 * and permission chips are known by index alone, so the tables here, the flag arrays in refresh
 * and the cases in openTile must keep the same order.
 */
#include "notch/HomeMenu.h"

#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "guides/ChecklistCenter.h"
#include "mcp/MCPRegistry.h"
#include "meetings/MeetingCenter.h"
#include "reminders/ReminderStore.h"
#include "state/AppState.h"
#include "tasks/TaskStore.h"

#include <algorithm>
#include <array>

namespace vorlex {

namespace {

// title is a localization key, not the shown text; refresh looks it up each time it runs.
struct Tile {
    const char* icon;
    const char* title;
    QColor badge;
};

// Built on the first call, since QColor::fromRgbF is not constexpr. The last tile has no badge
// color because its badge flag in refresh is fixed to false.
const std::array<Tile, 5>& menuTiles()
{
    static const std::array<Tile, 5> tiles{{
        {"checkmark.circle.fill", "notch.tile.tasks", QColor::fromRgbF(0.45f, 0.65f, 1.0f)},
        {"bell.fill", "notch.tile.remind", QColor::fromRgbF(1.0f, 0.62f, 0.31f)},
        {"video.fill", "notch.tile.meeting", QColor::fromRgbF(1.0f, 0.35f, 0.35f)},
        {"app.connected.to.app.below.fill", "notch.tile.connections", QColor::fromRgbF(0.95f, 0.75f, 0.31f)},
        {"sparkles", "notch.tile.features", {}},
    }};
    return tiles;
}

struct Chip {
    const char* icon;
    const char* label;
    Permissions::SettingsPane pane;
};

// The position links a chip to its entry in the grants array of refresh and to the index that
// openPermission receives.
constexpr std::array<Chip, 4> kPermissionChips{{
    {"accessibility", "notch.permission.accessibility", Permissions::SettingsPane::accessibility},
    {"mic.fill", "notch.permission.microphone", Permissions::SettingsPane::microphone},
    {"waveform", "notch.permission.speech", Permissions::SettingsPane::speechRecognition},
    {"rectangle.inset.filled", "notch.permission.screen", Permissions::SettingsPane::screenRecording},
}};

} // namespace

HomeMenu::HomeMenu(AppState& state, NotchActions actions, Sources sources, QObject* parent)
    : QObject(parent), m_state(state), m_actions(std::move(actions)), m_sources(sources)
{
    // Each source may be null; its part of the menu then keeps its empty or false value.
    if (m_sources.connections) {
        connect(m_sources.connections, &MCPRegistry::serversChanged, this, &HomeMenu::refresh);
        connect(m_sources.connections, &MCPRegistry::statusesChanged, this, &HomeMenu::refresh);
        connect(m_sources.connections, &MCPRegistry::noticeChanged, this, &HomeMenu::refresh);
    }
    if (m_sources.tasks)
        connect(m_sources.tasks, &TaskStore::tasksChanged, this, &HomeMenu::refresh);
    if (m_sources.reminders)
        connect(m_sources.reminders, &ReminderStore::remindersChanged, this, &HomeMenu::refresh);
    if (m_sources.settings)
        connect(m_sources.settings, &SettingsStore::valueChanged, this, [this](const QString& key) {
            // These are the two settings refresh reads; changes to others would not alter the
            // menu.
            if (key == QLatin1String("provider") || key == QLatin1String("onboardingCompleted"))
                refresh();
        });
    // Fills the values once, so the menu has content before any source sends a signal.
    refresh();
}

// The offline banner counts at least 34 for its content, plus 16, so there is room before its
// height has been measured. With the update notice and content of 50 the page is 195 + 66 = 261;
// without that notice and with content of 0 it is 152 + 50 = 202.
qreal HomeMenu::pageHeight(bool updateNotice, bool offlineNotice, qreal offlineContentHeight)
{
    return (updateNotice ? 195 : 152) + (offlineNotice ? std::max<qreal>(offlineContentHeight, 34) + 16 : 0);
}

// One enabled server that failed or waits for authorization or a client id is enough. Disabled
// servers and servers without a status yet are passed over.
bool HomeMenu::connectionsNeedAttention(const QList<MCPServerConfig>& servers,
                                        const QMap<QString, MCPServerStatus>& statuses)
{
    using Case = MCPServerStatus::Case;
    for (const MCPServerConfig& server : servers) {
        if (!server.enabled)
            continue;
        const auto status = statuses.constFind(server.name);
        if (status == statuses.constEnd())
            continue;
        if (status->kind == Case::failed || status->kind == Case::needsAuthorization
            || status->kind == Case::needsClientID)
            return true;
    }
    return false;
}

QString HomeMenu::offlineMessage(const std::optional<QString>& storedProvider)
{
    // A stored name that fromRawValue does not know falls back to a cloud provider, so the cloud
    // message is shown.
    const AIProvider provider = AIProvider::fromRawValue(storedProvider.value_or(QString())).value_or(AIProvider::claude);
    if (provider == AIProvider::local)
        return Localization::shared().string(QStringLiteral("notice.offline.local"));
    return Localization::shared().format(QStringLiteral("notice.offline.cloud"), {provider.displayName()});
}

void HomeMenu::refresh()
{
    const AppState& s = m_state;
    const Localization& texts = Localization::shared();
    using P = AppState::Phase;
    Values v;
    v.updateNotice = s.updateNotice();
    v.offlineNotice = s.offlineNotice();
    v.pageHeight = pageHeight(v.updateNotice, v.offlineNotice, s.offlineNoticeContentHeight());
    const std::optional<QString> provider =
        m_sources.settings ? m_sources.settings->string(QStringLiteral("provider")) : std::nullopt;
    // Left empty while the banner is hidden, so a change of provider does not count as a visible
    // change then.
    v.offlineMessage = v.offlineNotice ? offlineMessage(provider) : QString();

    // One flag per tile, in the order of menuTiles. The connections tile is marked for a server in
    // trouble or for a pending notice.
    const std::array<bool, 5> badges{
        m_sources.tasks && m_sources.tasks->hasActiveTasks(),
        m_sources.reminders && m_sources.reminders->hasOverdue(),
        m_sources.meetings && m_sources.meetings->isRecording,
        m_sources.connections
            && (connectionsNeedAttention(m_sources.connections->servers(), m_sources.connections->statuses())
                || !m_sources.connections->notice().isEmpty()),
        false,
    };
    for (size_t i = 0; i < menuTiles().size(); ++i) {
        const Tile& tile = menuTiles()[i];
        v.tiles.append(QVariantMap{
            {QStringLiteral("icon"), QString::fromLatin1(tile.icon)},
            {QStringLiteral("title"), texts.string(QString::fromLatin1(tile.title))},
            {QStringLiteral("hasBadge"), badges[i]},
            {QStringLiteral("badge"), tile.badge},
        });
    }

    v.talkActive = s.phase() == P::listening || s.voiceChatActive();
    v.talkTitle = texts.string(v.talkActive ? QStringLiteral("notch.tile.stop") : QStringLiteral("notch.tile.talk"));
    v.writeTitle = texts.string(QStringLiteral("notch.tile.write"));

    const PermissionStatus& granted = s.permissions();
    // Same order as kPermissionChips; a swap would show one permission's state under another's
    // label.
    const std::array<bool, 4> grants{granted.accessibility, granted.microphone, granted.speech, granted.screenRecording};
    for (size_t i = 0; i < kPermissionChips.size(); ++i)
        v.chips.append(QVariantMap{
            {QStringLiteral("icon"), QString::fromLatin1(kPermissionChips[i].icon)},
            {QStringLiteral("label"), texts.string(QString::fromLatin1(kPermissionChips[i].label))},
            {QStringLiteral("granted"), grants[i]},
        });
    // Needs both sources, and stays hidden until onboarding is completed.
    v.checklistShown = m_sources.checklist && m_sources.settings
        && m_sources.settings->boolean(QStringLiteral("onboardingCompleted"));

    v.connectionsNotice = m_sources.connections ? m_sources.connections->notice() : QString();

    // Sources may signal changes that do not show in the menu; this keeps them from reaching the
    // listeners of changed.
    if (v == m_values)
        return;
    m_values = std::move(v);
    Q_EMIT changed();
}

QString HomeMenu::talkIcon() const
{
    return m_values.talkActive ? QStringLiteral("waveform") : QStringLiteral("mic.fill");
}

QColor HomeMenu::talkTint() const
{
    return m_values.talkActive ? talkActiveTint() : QColor(Qt::white);
}

// A click on a tile whose page is already open goes back to the menu. Otherwise the menu closes
// first and then the page opens.
void HomeMenu::openTile(int index)
{
    const std::array<bool, 5> open{m_state.tasksOpen(), m_state.remindersOpen(), m_state.meetingsOpen(),
                                   m_state.connectionsOpen(), m_state.featuresOpen()};
    // Also guards the array access below; an index outside 0 to 4 does nothing.
    if (index < 0 || index >= int(open.size()))
        return;
    if (open[size_t(index)]) {
        m_state.openMenu();
        return;
    }
    m_state.closeMenu();
    switch (index) {
    case 0:
        NotchActions::call(m_actions.openTasks);
        break;
    case 1:
        NotchActions::call(m_actions.openReminders);
        break;
    case 2:
        NotchActions::call(m_actions.openMeetings);
        break;
    case 3:
        NotchActions::call(m_actions.openConnections);
        break;
    // Only index 4 gets here, as the range was checked above. The features page is opened through
    // AppState itself and not through an action.
    default:
        m_state.openFeatures();
        break;
    }
}

void HomeMenu::talk()
{
    m_state.closeMenu();
    NotchActions::call(m_actions.toggleListening);
}

void HomeMenu::write()
{
    m_state.closeMenu();
    // The new chat is made before the chat opens, so the user lands in the new one.
    NotchActions::call(m_actions.newChat);
    NotchActions::call(m_actions.openChat);
}

void HomeMenu::openPermission(int index)
{
    // An index without a chip is ignored.
    if (index >= 0 && index < int(kPermissionChips.size()))
        NotchActions::call(m_actions.openPermission, kPermissionChips[size_t(index)].pane);
}

void HomeMenu::openChecklist()
{
    if (m_sources.checklist)
        m_sources.checklist->reopen();
}

void HomeMenu::checkForUpdates() { NotchActions::call(m_actions.checkForUpdates); }

// The stored height returns through refresh into pageHeight, which uses at least 34 in its place.
void HomeMenu::storeOfflineHeight(qreal height)
{
    // After the layout pass that measured it, so the new height does not feed back into the
    // layout still running. The setter of offlineNotice resets the height: a report that
    // arrives after the banner went stores nothing.
    QMetaObject::invokeMethod(
        this,
        [this, height] {
            if (m_state.offlineNotice())
                m_state.setOfflineNoticeContentHeight(height);
        },
        Qt::QueuedConnection);
}

} // namespace vorlex
