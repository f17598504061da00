#pragma once

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QPainterPath>

namespace vorlex {

class AppState;

// The island's pure geometry: the size rule for every state of AppState, the panel that hosts
// it, its rectangle on a screen, the hover and drop zones and its outline. Screen rectangles
// are the desktop's logical pixels with y growing downwards, so the island's top edge is the
// screen's top edge. Nothing here is cached; every value is computed from its arguments.
class IslandGeometry {
public:
    // What the size rule, the corner radius and the visibility tests read of AppState, taken
    // at once so the rules stay plain functions.
    struct Inputs {
        bool updateBlocked = false;
        double updateBlockedContentHeight = 0;
        bool approvalRequest = false;
        double approvalContentHeight = 0;
        bool onboarding = false;
        double onboardingContentHeight = 0;
        bool reminderAlert = false;
        double reminderAlertContentHeight = 0;
        bool meetingPrompt = false;
        double meetingPromptContentHeight = 0;
        bool mcpPrompt = false;
        double mcpPromptContentHeight = 0;
        bool settingsOpen = false;
        bool tasksOpen = false;
        bool remindersOpen = false;
        bool meetingsOpen = false;
        bool connectionsOpen = false;
        bool featuresOpen = false;
        bool shortcutsOpen = false;
        bool clipboardOpen = false;
        bool chatOpen = false;
        double chatContentHeight = 0;
        bool chatHistoryOpen = false;
        bool showsPendingAttachments = false;
        bool dropTargeted = false;
        bool menuOpen = false;
        bool updateNotice = false;
        bool offlineNotice = false;
        double offlineNoticeContentHeight = 0;
        bool visible = false;
        bool detailEmpty = true;
        QSizeF dockSizeDelta{0, 0};

        static Inputs of(const AppState& state);
        // A card of the page switch's rows 1 to 6 is up.
        bool cardShown() const;
        // A page other than a card is open (the hover zone widens, the shape flares).
        bool anyPageOpen() const;
    };

    // The top inset where the desktop's top bar reserves nothing.
    static constexpr qreal fallbackTopInset = 24;

    // Width of cards and most pages, and of the settings page; dw unclamped.
    static qreal cardWidth(qreal notchWidth, qreal dw);
    static qreal wideWidth(qreal notchWidth, qreal dw);
    // The chat page's body below the input bar.
    static qreal chatBody(const Inputs& in);
    // The island size rule: the first row that applies decides.
    static QSizeF islandSize(const Inputs& in, qreal notchWidth, qreal topInset);

    // The strip the top bar reserves above the available area, else the fallback.
    static qreal topInset(const QRectF& screen, const QRectF& available);
    // Halves away from zero, as the island is placed on whole pixels.
    static qreal roundHalfAway(qreal value);
    // The panel that hosts the island: the settings page's size plus 80 wide and 40 high,
    // never shrinking with a negative delta.
    static QRectF panelFrame(const QRectF& screen, qreal notchWidth, qreal topInset, const QSizeF& dockSizeDelta);
    // The island hanging from the top centre of the screen.
    static QRectF islandRect(const QRectF& screen, const QSizeF& size);
    // Where the pointer counts as on the island: 20 above its top edge always, and 8 to the
    // sides and below while something is open.
    static QRectF hoverZone(const QRectF& island, bool widened);
    // Where files may be dropped: 8 to the sides, 60 above the top edge.
    static QRectF dropZone(const QRectF& island);

    // An expanded island shows something; a drop highlight alone does not count.
    static bool isExpanded(const Inputs& in);
    static bool showsPage(const Inputs& in);
    // 26 with a page or card, 16 with only the status line, 11 closed.
    static qreal cornerRadius(const Inputs& in);
    static qreal flareRadius(const Inputs& in) { return isExpanded(in) ? 11 : 0; }

    // The notch outline in r: the ears reach flare beyond r on both sides of the top edge, the
    // bottom corners are rounded by corner; both limited to what r can hold.
    static qreal limitedFlare(const QSizeF& r, qreal flare);
    static qreal limitedCorner(const QSizeF& r, qreal corner);
    static QPainterPath shapePath(const QRectF& r, qreal corner, qreal flare);
};

} // namespace vorlex
