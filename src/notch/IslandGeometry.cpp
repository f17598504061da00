/*
 * Turns a snapshot of the island's state into sizes, screen rectangles and an outline. Inputs::of
 * copies the state once; islandSize picks the size from that copy, and islandRect centres the size
 * on the screen, where hoverZone and dropZone then enlarge it. panelFrame works without the state,
 * from the notch and the size delta alone. A notch width of 0 or less means no notch and selects
 * fixed widths instead of ones derived from the notch.
 */
#include "notch/IslandGeometry.h"

#include "mcp/MCPConnectionPrompt.h"
#include "meetings/MeetingDetector.h"
#include "reminders/Reminder.h"
#include "state/AppState.h"

#include <algorithm>
#include <cmath>

namespace vorlex {

// A field added to Inputs has to be copied here too, or the rules keep seeing its default. The
// optional cards are reduced to whether they hold a value; their contents don't affect the
// geometry.
IslandGeometry::Inputs IslandGeometry::Inputs::of(const AppState& state)
{
    Inputs in;
    in.updateBlocked = state.updateBlocked();
    in.updateBlockedContentHeight = state.updateBlockedContentHeight();
    in.approvalRequest = state.approvalRequest().has_value();
    in.approvalContentHeight = state.approvalContentHeight();
    in.onboarding = state.onboardingStep().has_value();
    in.onboardingContentHeight = state.onboardingContentHeight();
    in.reminderAlert = state.reminderAlert().has_value();
    in.reminderAlertContentHeight = state.reminderAlertContentHeight();
    in.meetingPrompt = state.meetingPrompt().has_value();
    in.meetingPromptContentHeight = state.meetingPromptContentHeight();
    in.mcpPrompt = state.mcpPrompt().has_value();
    in.mcpPromptContentHeight = state.mcpPromptContentHeight();
    in.settingsOpen = state.settingsOpen();
    in.tasksOpen = state.tasksOpen();
    in.remindersOpen = state.remindersOpen();
    in.meetingsOpen = state.meetingsOpen();
    in.connectionsOpen = state.connectionsOpen();
    in.featuresOpen = state.featuresOpen();
    in.shortcutsOpen = state.shortcutsOpen();
    in.clipboardOpen = state.clipboardOpen();
    in.chatOpen = state.chatOpen();
    in.chatContentHeight = state.chatContentHeight();
    in.chatHistoryOpen = state.chatHistoryOpen();
    in.showsPendingAttachments = state.showsPendingAttachments();
    in.dropTargeted = state.dropTargeted();
    in.menuOpen = state.menuOpen();
    in.updateNotice = state.updateNotice();
    in.offlineNotice = state.offlineNotice();
    in.offlineNoticeContentHeight = state.offlineNoticeContentHeight();
    in.visible = state.visible();
    in.detailEmpty = state.detail().isEmpty();
    in.dockSizeDelta = state.dockSizeDelta();
    return in;
}

bool IslandGeometry::Inputs::cardShown() const
{
    return approvalRequest || reminderAlert || meetingPrompt || mcpPrompt || updateBlocked;
}

// Shortcuts and the home menu are left out, so isExpanded and showsPage test those two themselves.
bool IslandGeometry::Inputs::anyPageOpen() const
{
    return settingsOpen || chatOpen || tasksOpen || remindersOpen || meetingsOpen || connectionsOpen || featuresOpen
        || clipboardOpen;
}

// With a notch the width follows it but not below 410: a notch of 200 gives 425, one of 180 gives
// 410 because 405 is too narrow. dw is added last, so a negative one can go below that minimum.
qreal IslandGeometry::cardWidth(qreal n, qreal dw)
{
    return dw + (n > 0 ? std::max(n + 225, qreal(410)) : 415);
}

qreal IslandGeometry::wideWidth(qreal n, qreal dw)
{
    return dw + (n > 0 ? std::max(n + 225, qreal(410)) + 96 : 511);
}

// Measured content is capped at 370 before the dock delta is added, so a delta of 50 lets content
// of 500 take 420. A negative delta can't push it under 24. Without measured content only a
// positive delta adds height. The attachment strip comes on top in both cases.
qreal IslandGeometry::chatBody(const Inputs& in)
{
    const qreal dh = in.dockSizeDelta.height();
    const qreal strip = in.showsPendingAttachments ? 34 : 0;
    if (in.chatContentHeight > 0)
        return std::max(std::min(in.chatContentHeight, 370.0) + dh, qreal(24)) + strip;
    return std::max(dh, qreal(0)) + strip;
}

// The order of the tests is the priority: a card covers an open page, and a drop highlight sizes
// the island only when no page is open, though it does win over the home menu.
QSizeF IslandGeometry::islandSize(const Inputs& in, qreal n, qreal t)
{
    const qreal dw = in.dockSizeDelta.width();
    const qreal dh = in.dockSizeDelta.height();
    const qreal card = cardWidth(n, dw);
    // Measured cards are at least 96 high, which also covers a height still at 0. They take the
    // width delta through card but ignore the height delta.
    const auto measured = [&](double height) { return QSizeF(card, t + std::max(height, 96.0)); };
    if (in.updateBlocked)
        return measured(in.updateBlockedContentHeight);
    if (in.approvalRequest)
        return measured(in.approvalContentHeight);
    if (in.onboarding)
        return QSizeF(card, t + std::clamp(in.onboardingContentHeight, 96.0, 520.0));
    if (in.reminderAlert)
        return measured(in.reminderAlertContentHeight);
    if (in.meetingPrompt)
        return measured(in.meetingPromptContentHeight);
    if (in.mcpPrompt)
        return measured(in.mcpPromptContentHeight);
    if (in.settingsOpen)
        return QSizeF(wideWidth(n, dw), t + 520 + dh);
    if (in.tasksOpen || in.remindersOpen)
        return QSizeF(card, t + 380 + dh);
    if (in.meetingsOpen || in.connectionsOpen || in.featuresOpen)
        return QSizeF(card, t + 430 + dh);
    if (in.shortcutsOpen)
        return QSizeF(card, t + 210);
    if (in.clipboardOpen)
        return QSizeF(card, t + 340 + dh);
    if (in.chatOpen)
        return QSizeF(card, t + (in.chatHistoryOpen ? 0 : 48) + chatBody(in));
    if (in.dropTargeted)
        return QSizeF(card, t + 90);
    if (in.menuOpen) {
        // An offline text of 20 counts as 34 plus 16, so with the update notice the menu is 152 +
        // 43 + 50 = 245 below the top inset. A negative height delta is ignored here, unlike on
        // the settings or tasks page.
        const qreal offline = in.offlineNotice ? std::max(in.offlineNoticeContentHeight, 34.0) + 16 : 0;
        return QSizeF(card, t + 152 + (in.updateNotice ? 43 : 0) + offline + std::max(dh, qreal(0)));
    }
    if (in.visible)
        return QSizeF(n > 0 ? std::max(n + 190, qreal(360)) : 380, t + (in.detailEmpty ? 8 : 28));
    return QSizeF(n > 0 ? n : 190, t);
}

// The screen's own top is subtracted because a screen can start anywhere on the desktop: 1112
// against 1080 reserves 32.
qreal IslandGeometry::topInset(const QRectF& screen, const QRectF& available)
{
    const qreal reserved = available.top() - screen.top();
    return reserved > 0 ? reserved : fallbackTopInset;
}

qreal IslandGeometry::roundHalfAway(qreal value)
{
    return std::round(value);
}

// The base repeats wideWidth without its delta: a notch of 200 gives 521 in both, and 506 is the
// 410 minimum plus 96. Change the two together, or the settings page no longer fits the panel as
// intended.
QRectF IslandGeometry::panelFrame(const QRectF& screen, qreal n, qreal t, const QSizeF& delta)
{
    const qreal base = n > 0 ? (n + 225 > 410 ? n + 321 : 506) : 511;
    const qreal width = std::max(delta.width(), qreal(0)) + base + 80;
    const qreal height = t + 520 + std::max(delta.height(), qreal(0)) + 40;
    return QRectF(roundHalfAway(screen.center().x() - width / 2), screen.top(), width, height);
}

// A width of 425 on a screen from 0 to 1440 starts at 507.5, which becomes 508. Only the left edge
// is rounded; the size stays as given.
QRectF IslandGeometry::islandRect(const QRectF& screen, const QSizeF& size)
{
    return QRectF(roundHalfAway(screen.center().x() - size.width() / 2), screen.top(), size.width(), size.height());
}

// y grows downwards, so the negative top offset extends the zone upwards, past the screen edge the
// island hangs from.
QRectF IslandGeometry::hoverZone(const QRectF& island, bool widened)
{
    const qreal side = widened ? 8 : 0;
    return island.adjusted(-side, -20, side, widened ? 8 : 0);
}

QRectF IslandGeometry::dropZone(const QRectF& island)
{
    return island.adjusted(-8, -60, 8, 0);
}

bool IslandGeometry::isExpanded(const Inputs& in)
{
    return in.anyPageOpen() || in.shortcutsOpen || in.menuOpen || in.visible || in.cardShown() || in.onboarding;
}

// A card takes the place of a page that is still open underneath, so the card test must come
// first.
bool IslandGeometry::showsPage(const Inputs& in)
{
    if (in.cardShown())
        return false;
    return in.menuOpen || in.anyPageOpen() || in.shortcutsOpen;
}

// Both groups give 26, so their order doesn't matter; the status line's 16 or 11 applies only when
// neither matches.
qreal IslandGeometry::cornerRadius(const Inputs& in)
{
    // The connections page and the update-required card take the status line's rule.
    if (in.settingsOpen || in.chatOpen || in.tasksOpen || in.remindersOpen || in.meetingsOpen || in.featuresOpen
        || in.clipboardOpen || in.shortcutsOpen || in.menuOpen)
        return 26;
    if (in.approvalRequest || in.onboarding || in.reminderAlert || in.meetingPrompt || in.mcpPrompt)
        return 26;
    return in.visible ? 16 : 11;
}

// Flare and corner each get at most half the height, so together they never exceed a side and its
// straight line can't run backwards. The width sets no limit here because the ears point outwards.
qreal IslandGeometry::limitedFlare(const QSizeF& r, qreal flare)
{
    return std::max(std::min(flare, r.height() / 2), qreal(0));
}

// The two bottom corners share the width, so each gets at most half of it. A corner of 26 on a
// height of 32 becomes 16.
qreal IslandGeometry::limitedCorner(const QSizeF& r, qreal corner)
{
    return std::max(std::min(std::min(corner, r.height() / 2), r.width() / 2), qreal(0));
}

// Runs from the tip of the left ear down the left side, along the bottom and up to the right ear;
// closing the path draws the top edge. Each curve uses the rectangle's own corner as its control
// point, which bends the ears inwards and rounds the bottom. A flare of 0 leaves square top
// corners.
QPainterPath IslandGeometry::shapePath(const QRectF& r, qreal cornerRadius, qreal flareRadius)
{
    const qreal flare = limitedFlare(r.size(), flareRadius);
    const qreal corner = limitedCorner(r.size(), cornerRadius);
    QPainterPath path;
    path.moveTo(r.left() - flare, r.top());
    path.quadTo(r.left(), r.top(), r.left(), r.top() + flare);
    path.lineTo(r.left(), r.bottom() - corner);
    path.quadTo(r.left(), r.bottom(), r.left() + corner, r.bottom());
    path.lineTo(r.right() - corner, r.bottom());
    path.quadTo(r.right(), r.bottom(), r.right(), r.bottom() - corner);
    path.lineTo(r.right(), r.top() + flare);
    path.quadTo(r.right(), r.top(), r.right() + flare, r.top());
    path.closeSubpath();
    return path;
}

} // namespace vorlex
