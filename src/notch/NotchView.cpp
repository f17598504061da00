/*
 * Derives from AppState which page the island shows, with its size, corner, opacity and mirroring,
 * and owns the models of the pages and cards. The constructor connects the state's property
 * signals to refresh(), which recomputes these values and emits changed only when one of them
 * differs. pageOf() settles which page wins when several are open. Card heights travel the other
 * way, through storeCardHeight() into AppState. The static functions give per-page heights, texts
 * and schemes, and the spring's curve and duration.
 */
#include "notch/NotchView.h"

#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "mcp/MCPConnectionPrompt.h"
#include "mcp/views/MCPConnectedCard.h"
#include "meetings/prompt/MeetingPromptCard.h"
#include "mcp/views/MCPView.h"
#include "meetings/MeetingDetector.h"
#include "reminders/Reminder.h"
#include "state/AppState.h"
#include "state/views/ApprovalCardModel.h"
#include "guides/FeaturesView.h"
#include "guides/OnboardingView.h"
#include "recall/clipboard/ClipboardPageModel.h"
#include "state/views/ChatPageModel.h"
#include "tasks/views/TasksPageModel.h"
#include "meetings/views/MeetingsPageModel.h"
#include "platform/quick/Spring.h"
#include "reminders/views/ReminderAlarmCard.h"
#include "reminders/views/RemindersPageModel.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QMetaProperty>

namespace vorlex {

namespace {

constexpr Spring islandSpring(0.32, 0.78);

} // namespace

// The models take m_actions, since the parameter has been moved from. Members are initialised in
// the order of their declaration, so m_state and m_actions must be declared ahead of them. A null
// tasks, meetings or reminders source leaves that page's model null.
NotchView::NotchView(AppState& state, qreal notchWidth, qreal topInset, NotchActions actions, Sources sources,
                     QObject* parent)
    : QObject(parent),
      m_state(state),
      m_notchWidth(notchWidth),
      m_topInset(topInset),
      m_actions(std::move(actions)),
      m_approval(std::make_unique<ApprovalCardModel>(state, m_actions)),
      m_mcpConnected(std::make_unique<MCPConnectedCard>(state, m_actions)),
      m_meetingPrompt(std::make_unique<MeetingPromptCard>(state, m_actions)),
      m_registry(sources.connections),
      m_chat(std::make_unique<ChatPageModel>(state, m_actions)),
      m_tasks(sources.tasks ? std::make_unique<TasksPageModel>(state, *sources.tasks, m_actions) : nullptr),
      m_meetings(sources.meetings ? std::make_unique<MeetingsPageModel>(state, *sources.meetings, m_actions) : nullptr),
      m_reminders(sources.reminders ? std::make_unique<RemindersPageModel>(state, *sources.reminders, m_actions) : nullptr),
      m_reminderAlarm(std::make_unique<ReminderAlarmCard>(state, m_actions)),
      m_clipboard(std::make_unique<ClipboardPageModel>(state, sources.clipboard, m_actions)),
      m_features(std::make_unique<FeaturesView>(state, AppSettings::shared().defaults())),
      m_header(std::make_unique<IslandHeader>(state, m_actions, sources.speaker)),
      m_home(std::make_unique<HomeMenu>(state, m_actions, sources)),
      m_keys(sources.keys),
      m_shortcuts(std::make_unique<ShortcutList>(sources.keys)),
      m_tips(std::make_unique<PermissionTipHost>()),
      m_settings(std::make_unique<SettingsViewSource>(
          state, sources.speaker,
          SettingsView::Actions{
              [this] { NotchActions::call(m_actions.quit); },
              [this] { NotchActions::call(m_actions.devTriggerApproval); },
              [this] { NotchActions::call(m_actions.devToggleMeetingRecording); },
              [this] { NotchActions::call(m_actions.refreshMeetingDetection); },
              [this] { NotchActions::call(m_actions.restartOnboarding); },
              [this] { NotchActions::call(m_actions.showChecklist); },
          }))
{
    // Every published field may move the switch or the size; refresh() tells the view only of
    // what actually changed. The sound level, which changes with every buffer the microphone
    // hands over, only moves the bars, which read it themselves.
    const QMetaObject* meta = state.metaObject();
    // Looked up by name at run time, so refresh() must stay a slot with that exact signature; a
    // rename would give an invalid method and no connections.
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("refresh()"));
    // Starting at propertyOffset() skips the properties inherited from base classes; a property
    // without a notify signal has nothing to connect.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal() && qstrcmp(property.name(), "level") != 0)
            connect(&state, property.notifySignal(), this, slot);
    }
    connect(&Localization::shared(), &Localization::languageChanged, this, &NotchView::refresh);
    refresh();
}

NotchView::~NotchView() = default;

QObject* NotchView::approvalCard() const
{
    return m_approval.get();
}

QObject* NotchView::mcpConnectedCard() const
{
    return m_mcpConnected.get();
}

QObject* NotchView::meetingPromptCard() const
{
    return m_meetingPrompt.get();
}

// Makes a new object at each call, unlike the page getters, which hand out models this view owns.
// Null without a registry.
MCPView* NotchView::makeConnectionsScreen(QObject* owner)
{
    return m_registry ? new MCPView(m_state, *m_registry, owner) : nullptr;
}

OnboardingView* NotchView::makeOnboardingView(QObject* owner)
{
    return new OnboardingView(m_state, m_actions, m_keys, owner);
}

QObject* NotchView::chatPage() const
{
    return m_chat.get();
}

// Null when the view was made without a task store.
QObject* NotchView::tasksPage() const
{
    return m_tasks.get();
}

QObject* NotchView::meetingsPage() const { return m_meetings.get(); }

QObject* NotchView::remindersPage() const
{
    return m_reminders.get();
}

QObject* NotchView::reminderAlarmCard() const
{
    return m_reminderAlarm.get();
}

QObject* NotchView::clipboardPage() const
{
    return m_clipboard.get();
}

QObject* NotchView::featuresPage() const
{
    return m_features.get();
}

// The first match wins, so the order of the tests is the priority. Lower flags are not cleared
// here: an approval request over open settings shows the approval card, and settings shows again
// once the request is gone, if still open. A new page has to be placed by its rank.
NotchView::Page NotchView::pageOf(const IslandGeometry::Inputs& in)
{
    if (in.updateBlocked)
        return Page::updateRequired;
    if (in.approvalRequest)
        return Page::approval;
    if (in.onboarding)
        return Page::onboarding;
    if (in.reminderAlert)
        return Page::reminderAlarm;
    if (in.meetingPrompt)
        return Page::meetingPrompt;
    if (in.mcpPrompt)
        return Page::mcpPrompt;
    if (in.settingsOpen)
        return Page::settings;
    if (in.tasksOpen)
        return Page::tasks;
    if (in.remindersOpen)
        return Page::reminders;
    if (in.meetingsOpen)
        return Page::meetings;
    if (in.connectionsOpen)
        return Page::connections;
    if (in.featuresOpen)
        return Page::features;
    if (in.shortcutsOpen)
        return Page::shortcuts;
    if (in.clipboardOpen)
        return Page::clipboard;
    if (in.chatOpen)
        return Page::chat;
    // Tested after the pages and before the menu: a drag over an open chat keeps the chat, while
    // one over the menu replaces it with the drop zone.
    if (in.dropTargeted)
        return Page::dropZone;
    if (in.menuOpen)
        return Page::menu;
    if (in.visible)
        return Page::status;
    return Page::none;
}

void NotchView::refresh()
{
    const IslandGeometry::Inputs in = IslandGeometry::Inputs::of(m_state);
    const Page page = pageOf(in);
    const QSizeF size = IslandGeometry::islandSize(in, m_notchWidth, m_topInset);
    const bool expanded = IslandGeometry::isExpanded(in);
    const bool showsPage = IslandGeometry::showsPage(in);
    using P = AppState::Phase;
    const P phase = m_state.phase();
    const bool live = m_state.visible()
        && (phase == P::listening || phase == P::thinking || phase == P::acting || phase == P::confirming
            || phase == P::speaking || phase == P::success);
    const qreal corner = IslandGeometry::cornerRadius(in);
    // Without a notch to hide it, the closed island is not drawn at all; a drag over it still
    // shows the drop zone and its outline.
    const qreal opacity = m_notchWidth > 0 || expanded || in.dropTargeted ? 1 : 0;
    const bool mirrored = Localization::shared().current() == AppLanguage::arabic;
    // Both run ahead of the early return, because they may have changes that none of the eight
    // values compared below shows.
    m_header->refresh(size.width(), m_notchWidth, showsPage, live);
    m_home->refresh();
    if (page == m_page && size == m_size && expanded == m_expanded && showsPage == m_showsPage
        && live == m_statusIsLive && corner == m_cornerRadius && opacity == m_opacity && mirrored == m_mirrored)
        return;
    // All fields are stored before the signal, so a listener such as
    // NotchController::updateShape() reads a size, corner and opacity that belong together.
    m_page = page;
    m_size = size;
    m_expanded = expanded;
    m_showsPage = showsPage;
    m_statusIsLive = live;
    m_cornerRadius = corner;
    m_opacity = opacity;
    m_mirrored = mirrored;
    Q_EMIT changed();
}

qreal NotchView::springAt(qreal progress)
{
    return islandSpring.progress(progress);
}

QEasingCurve NotchView::spring()
{
    // curve() takes the spring's two constants as whole thousandths, 0.32 as 320 and 0.78 as 780.
    // They repeat islandSpring, so a change must be made in both places, or the curve and
    // springDuration() stop matching.
    return Spring::curve<320, 780>();
}

int NotchView::springDuration()
{
    return islandSpring.duration();
}

// Each height is stored only while its request is still present, so a late report from a card on
// its way out leaves the state alone. Pages other than these six are ignored.
void NotchView::storeCardHeight(int card, qreal height)
{
    switch (Page(card)) {
    case Page::updateRequired:
        if (m_state.updateBlocked())
            m_state.setUpdateBlockedContentHeight(height);
        break;
    case Page::approval:
        if (m_state.approvalRequest())
            m_state.setApprovalContentHeight(height);
        break;
    case Page::onboarding:
        if (m_state.onboardingStep())
            m_state.setOnboardingContentHeight(height);
        break;
    case Page::reminderAlarm:
        if (m_state.reminderAlert())
            m_state.setReminderAlertContentHeight(height);
        break;
    case Page::meetingPrompt:
        if (m_state.meetingPrompt())
            m_state.setMeetingPromptContentHeight(height);
        break;
    case Page::mcpPrompt:
        if (m_state.mcpPrompt())
            m_state.setMcpPromptContentHeight(height);
        break;
    default:
        break;
    }
}

// dh is added only to the resizable pages: with dh 60, settings is 580 high while shortcuts stays
// at 210. detail counts for the status page alone, giving 28 with text and 8 without. The cards,
// chat and menu get 0 here.
qreal NotchView::hostHeight(int page, qreal dh, const QString& detail)
{
    switch (Page(page)) {
    case Page::settings:
        return 520 + dh;
    case Page::tasks:
    case Page::reminders:
        return 380 + dh;
    case Page::meetings:
    case Page::features:
    case Page::connections:
        return 430 + dh;
    case Page::clipboard:
        return 340 + dh;
    case Page::shortcuts:
        return 210;
    case Page::dropZone:
        return 90;
    case Page::status:
        return detail.isEmpty() ? 8 : 28;
    default:
        return 0;
    }
}

// The page's title is looked up first and then put into the pending pattern, both through the
// shared Localization; the language argument is not read. Pages without a case give an empty
// string.
QString NotchView::pendingText(int page, const QString&)
{
    const char* title = nullptr;
    switch (Page(page)) {
    case Page::settings:
        title = "notch.title.settings";
        break;
    case Page::tasks:
        title = "notch.title.tasks";
        break;
    case Page::reminders:
        title = "notch.title.reminders";
        break;
    case Page::meetings:
        title = "notch.title.meetings";
        break;
    case Page::connections:
        title = "notch.title.connections";
        break;
    case Page::features:
        title = "notch.title.features";
        break;
    default:
        return {};
    }
    const Localization& texts = Localization::shared();
    return texts.format(QStringLiteral("notch.page.pending"), {texts.string(QString::fromLatin1(title))});
}

QString NotchView::standInName(Page page)
{
    // These names are literals and do not follow the interface language; other pages give an empty
    // string.
    switch (page) {
    case Page::reminderAlarm:
        return QStringLiteral("Reminder");
    case Page::mcpPrompt:
        return QStringLiteral("MCP connection");
    default:
        return {};
    }
}

bool NotchView::darkScheme(Page page)
{
    // Written as a list of exceptions, so a page newly added to the enum is dark unless it is
    // named here.
    return page != Page::shortcuts && page != Page::dropZone && page != Page::menu && page != Page::status
        && page != Page::none;
}

} // namespace vorlex
