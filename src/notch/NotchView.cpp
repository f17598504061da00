#include "notch/NotchView.h"

#include "foundation/Localization.h"
#include "mcp/MCPConnectionPrompt.h"
#include "meetings/MeetingDetector.h"
#include "reminders/Reminder.h"
#include "state/AppState.h"
#include "state/views/ApprovalCardModel.h"
#include "state/views/ChatPageModel.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QMetaProperty>

#include <cmath>

namespace vorlex {

namespace {

constexpr double springResponse = 0.32;
constexpr double springDamping = 0.78;

double springStep(double seconds)
{
    const double omega = 2 * M_PI / springResponse;
    const double root = std::sqrt(1 - springDamping * springDamping);
    const double decay = std::exp(-springDamping * omega * seconds);
    return 1 - decay * (std::cos(omega * root * seconds) + springDamping / root * std::sin(omega * root * seconds));
}

qreal springEasing(qreal progress)
{
    return NotchView::springAt(progress);
}

} // namespace

NotchView::NotchView(AppState& state, qreal notchWidth, qreal topInset, NotchActions actions, QObject* parent)
    : QObject(parent),
      m_state(state),
      m_notchWidth(notchWidth),
      m_topInset(topInset),
      m_actions(std::move(actions)),
      m_approval(std::make_unique<ApprovalCardModel>(state, m_actions)),
      m_chat(std::make_unique<ChatPageModel>(state, m_actions))
{
    // Every published field may move the switch or the size; refresh() tells the view only of
    // what actually changed.
    const QMetaObject* meta = state.metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("refresh()"));
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal())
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

QObject* NotchView::chatPage() const
{
    return m_chat.get();
}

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
    if (page == m_page && size == m_size && expanded == m_expanded && showsPage == m_showsPage
        && live == m_statusIsLive && corner == m_cornerRadius && opacity == m_opacity && mirrored == m_mirrored)
        return;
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
    if (progress >= 1)
        return 1;
    // Scaled so the curve ends exactly on its target.
    const double end = springStep(springDuration() / 1000.0);
    return springStep(progress * springDuration() / 1000.0) / end;
}

QEasingCurve NotchView::spring()
{
    QEasingCurve curve;
    curve.setCustomType(springEasing);
    return curve;
}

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

QString NotchView::standInName(Page page)
{
    switch (page) {
    case Page::updateRequired:
        return QStringLiteral("Update required");
    case Page::approval:
        return QStringLiteral("Approval");
    case Page::onboarding:
        return QStringLiteral("Tour");
    case Page::reminderAlarm:
        return QStringLiteral("Reminder");
    case Page::meetingPrompt:
        return QStringLiteral("Meeting");
    case Page::mcpPrompt:
        return QStringLiteral("MCP connection");
    case Page::settings:
        return QStringLiteral("Settings");
    case Page::tasks:
        return QStringLiteral("Tasks");
    case Page::reminders:
        return QStringLiteral("Reminders");
    case Page::meetings:
        return QStringLiteral("Meetings");
    case Page::connections:
        return QStringLiteral("Connections");
    case Page::features:
        return QStringLiteral("Features");
    case Page::shortcuts:
        return QStringLiteral("Shortcuts");
    case Page::clipboard:
        return QStringLiteral("Clipboard");
    case Page::chat:
        return QStringLiteral("Chat");
    case Page::dropZone:
        return QStringLiteral("Drop zone");
    case Page::menu:
        return QStringLiteral("Home menu");
    case Page::status:
        return QStringLiteral("Status line");
    case Page::none:
        break;
    }
    return {};
}

bool NotchView::darkScheme(Page page)
{
    return page != Page::shortcuts && page != Page::dropZone && page != Page::menu && page != Page::status
        && page != Page::none;
}

} // namespace vorlex
