/*
 * Checks the small notch controls on two levels. Plain tests call KitLook's functions and the
 * shadow painter directly and compare numbers, colours and pixels; KitViewTest loads the QML
 * items, moves the pointer over them and steps a manual clock through their fades. Permission
 * chips and the tip bubble meet in a PermissionTipHost: the hovered chip fills it, and the bubble
 * shows what it holds. Hosts created inside a test body must outlive the loaded QML, so those
 * tests unload it themselves.
 */
#include "notch/KitLook.h"
#include "notch/PermissionTipHost.h"
#include "notch/SoftShadow.h"

#include "foundation/SettingsStore.h"
#include "guides/ChecklistCenter.h"
#include "guides/ChecklistQuest.h"
#include "platform/quick/SymbolNames.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"
#include "support/ViewHarness.h"

#include <QtQuick/QQuickItem>

#include <cmath>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

TEST(WidgetKitTest, HeaderButtonsBrightenByStateAndHover)
{
    struct Case {
        const char* symbol;
        bool active, hovering;
        qreal size, foreground;
    };
    // Active wins over hovering: the gear stays at 1.0 with or without the pointer. The symbol
    // size depends on the symbol alone.
    for (const Case& c : std::vector<Case>{{"plus", false, false, 14, 0.5},
                                           {"command", false, true, 12.5, 0.9},
                                           {"gearshape", true, false, 11.5, 1.0},
                                           {"gearshape", true, true, 11.5, 1.0}}) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(KitLook::wingSymbolSize(QString::fromLatin1(c.symbol)), c.size);
        EXPECT_EQ(KitLook::wingForeground(c.active, c.hovering), c.foreground);
    }
    EXPECT_EQ(KitLook::pinSymbol(true), QStringLiteral("pin.fill"));
    EXPECT_EQ(KitLook::pinSymbol(false), QStringLiteral("pin"));
    EXPECT_EQ(KitLook::pinForeground(true, false), 1.0);
    EXPECT_EQ(KitLook::pinForeground(false, true), 0.9);
    EXPECT_NE(KitLook::pinHelp(true), KitLook::pinHelp(false));
}

TEST(WidgetKitTest, ChecklistChipIsAmberUntilElevenQuestsAreDone)
{
    // Both status chips: an 18-wide slot at rest, the content padded 8 a side under the pointer.
    EXPECT_EQ(KitLook::statusChipWidth(false, 8), 18);
    // 60 of content plus 8 on either side. At rest the content width is ignored, which is why 8
    // gave 18 above.
    EXPECT_EQ(KitLook::statusChipWidth(true, 60), 76);
    EXPECT_EQ(KitLook::statusChipFill(false), 0);
    // A quest whose icon has no entry in the symbol table fails here, by name.
    for (const ChecklistQuest& quest : ChecklistQuest::all())
        EXPECT_TRUE(SymbolNames::known(quest.icon)) << "no glyph for " << quest.icon.toStdString();
    // 10 and 11 lie on either side of the change: one open quest is enough to keep the chip amber.
    EXPECT_EQ(KitLook::checklistColor(10), QColor::fromRgbF(1.0f, 0.8f, 0.3f));
    EXPECT_EQ(KitLook::checklistColor(11), QColor::fromRgbF(0.42f, 0.86f, 0.55f));
    EXPECT_EQ(KitLook::checklistProgress(10), QStringLiteral("Getting started: 10 of 11"));
    EXPECT_EQ(KitLook::permissionHelp(QStringLiteral("Microphone"), false), QStringLiteral("Microphone: not allowed yet"));
}

TEST(WidgetKitTest, TipBubbleSitsAboveItsChipInsideTheRootsMargins)
{
    const QSizeF root(300, 200);
    const QSizeF bubble(80, 20);
    struct Case {
        const char* name;
        QRectF chip;
        QPointF centre;
    };
    // With a gap of 5 and a margin of 6, "middle" gives x = 140 + 9 = 149 and y = 100 - 5 - 10 =
    // 85. At the left edge the chip's centre, 9, is raised to 6 + 40 = 46; at the right edge 295
    // is lowered to 300 - 6 - 40 = 254. At the top 4 - 5 - 10 = -11 is raised to 6 + 10 = 16, so
    // the bubble may cover its chip there.
    for (const Case& c : std::vector<Case>{
             {"middle", QRectF(140, 100, 18, 18), QPointF(149, 85)},
             {"left edge", QRectF(0, 100, 18, 18), QPointF(46, 85)},
             {"right edge", QRectF(290, 100, 10, 18), QPointF(254, 85)},
             {"at the top", QRectF(140, 4, 18, 18), QPointF(149, 16)}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KitLook::tipCentre(c.chip, root, bubble, 5, 6), c.centre);
    }
    // Too wide to fit between the margins: centred in the root.
    EXPECT_EQ(KitLook::tipCentre(QRectF(10, 100, 18, 18), root, QSizeF(288, 20), 5, 6).x(), 150);
    // The badge's centre lies on the disc's rim at 45°.
    const qreal centre = 34 - 7 - KitLook::badgeOffset() + 3.5;
    // The 7-wide badge sits in the top right corner of the 34-wide disc, inset by the same offset
    // both ways, so its centre must be one radius, 17, from the disc's centre at (17, 17). That
    // holds for an offset of about 1.48.
    EXPECT_NEAR(std::hypot(centre - 17, (KitLook::badgeOffset() + 3.5) - 17), 17, 1e-9);
}

class KitViewTest : public testing::Test {
protected:
    QQuickItem* load(const char* type, const QVariantMap& properties = {}, qreal width = 120)
    {
        return views.load(QStringLiteral("Vorlex.Notch"), QString::fromLatin1(type), properties, width);
    }

    test::ManualClock clock;
    // Declared after the clock it points to, so it is destroyed first.
    test::ViewHarness views{&clock};
};

TEST_F(KitViewTest, PinButtonShowsItsStateAndFadesOnHover)
{
    QQuickItem* pin = load("PinButton", {{QStringLiteral("pinned"), false}}, 16);
    QQuickItem* symbol = views.find(QStringLiteral("pinSymbol"));
    EXPECT_EQ(symbol->property("symbol").toString(), QStringLiteral("pin"));
    EXPECT_DOUBLE_EQ(symbol->opacity(), 0.5);
    views.hover(pin);
    // About half of the 120 ms fade, so the opacity must lie strictly between its two ends; the 80
    // ms further down carry it past the end.
    views.advance(60ms);
    EXPECT_GT(symbol->opacity(), 0.5);
    EXPECT_LT(symbol->opacity(), 0.9) << "the hover change eases in over 0.12 s";
    views.advance(80ms);
    EXPECT_DOUBLE_EQ(symbol->opacity(), 0.9);
    pin->setProperty("pinned", true);
    views.advance(150ms);
    EXPECT_EQ(symbol->property("symbol").toString(), QStringLiteral("pin.fill"));
    // The pointer is still over the button: pinned gives 1.0, not the hover's 0.9.
    EXPECT_DOUBLE_EQ(symbol->opacity(), 1.0);
}

// A message that three lines cannot hold at the banner's size shrinks before it is cut.
TEST_F(KitViewTest, OfflineBannerShrinksALongMessageBeforeCuttingIt)
{
    const QString words = QStringLiteral("Vorlex cannot reach the internet, so cloud models wait. ");
    struct Case {
        const char* name;
        // 0 stands for a message grown by the test itself until it only just overflows.
        int repeats;
        qreal size;
        bool cut;
    };
    for (const Case& c : std::vector<Case>{{"one line", 1, 10.5, false},
                                           {"a little too long", 0, 9.5, false},
                                           {"far too long", 12, 9.5, true}}) {
        SCOPED_TRACE(c.name);
        // Just over three lines at the full size: as many words as fill three lines there, and one more.
        QString message = words.repeated(c.repeats);
        if (c.repeats == 0) {
            // Adds one word at a time and reloads the bar until the full-size text reports that it
            // is truncated. Setting message ends the loop, and the 2000 character limit ends it if
            // nothing ever overflows. Measuring this way keeps the case independent of the font's
            // widths.
            for (QString probe = words; message.isEmpty() && probe.size() < 2000; probe += QStringLiteral("word ")) {
                load("OfflineNoticeBar", {{QStringLiteral("message"), probe}}, 300);
                if (views.find(QStringLiteral("offlineMessageFullSize"))->property("truncated").toBool())
                    message = probe;
            }
            ASSERT_FALSE(message.isEmpty());
        }
        // The probes left other texts loaded, so the bar is loaded afresh with the final message.
        load("OfflineNoticeBar", {{QStringLiteral("message"), message}}, 300);
        QQuickItem* text = views.find(QStringLiteral("offlineMessage"));
        EXPECT_DOUBLE_EQ(text->property("size").toDouble(), c.size);
        EXPECT_EQ(text->property("truncated").toBool(), c.cut);
    }
}

// Both texts are shown as they are, as text; the key glyphs come from the shortcuts table.
TEST_F(KitViewTest, KeyCapShowsItsTextsAsTheyAre)
{
    load("KeyCap", {{QStringLiteral("symbol"), QStringLiteral("⌘")}, {QStringLiteral("label"), QStringLiteral("V")}});
    QQuickItem* symbol = views.find(QStringLiteral("keyCapSymbol"));
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->property("text").toString(), QStringLiteral("⌘"));
    // Both widths are read now, because the next load replaces these items.
    const qreal withSymbol = views.root()->implicitWidth();
    const qreal symbolWidth = symbol->implicitWidth();
    const qreal bare = load("KeyCap", {{QStringLiteral("label"), QStringLiteral("V")}})->implicitWidth();
    EXPECT_FALSE(views.find(QStringLiteral("keyCapSymbol"))->isVisible());
    // The symbol costs its own width plus a spacing of 3; a label alone must pay for neither.
    EXPECT_NEAR(withSymbol - bare, symbolWidth + 3, 0.01) << "no spacing without a symbol";
}

// The shadows are painted on the CPU: every renderer must show the same soft edge, fading from
// the tint's alpha inside the caster to nothing at the item's edge, and fall by the offset.
TEST(WidgetKitTest, SoftShadowFadesFromTheCasterToItsReach)
{
    struct Case {
        SoftShadow::Shape shape;
        QSizeF caster;
        qreal blur, yOffset, scale;
    };
    const QColor tint(0, 0, 0, 115);
    for (const Case& c : std::vector<Case>{{SoftShadow::Shape::capsule, {60, 20}, 5, 2, 1},
                                           {SoftShadow::Shape::capsule, {60, 20}, 5, 2, 2},
                                           {SoftShadow::Shape::capsule, {60, 20}, 0, 0, 1},
                                           {SoftShadow::Shape::brandGlyph, {16, 16}, 3, 0, 2}}) {
        SCOPED_TRACE(testing::Message() << int(c.shape) << " blur " << c.blur << " scale " << c.scale);
        const QImage image = SoftShadow::shadowImage(c.shape, c.caster, tint, c.blur, c.yOffset, c.scale);
        // The room the shadow needs on each side. Blur 5 and offset 2 give 7, so a 60 by 20 caster
        // makes an image of 74 by 34, or 148 by 68 at scale 2.
        const qreal reach = std::ceil(c.blur + std::abs(c.yOffset));
        ASSERT_EQ(image.size(), ((c.caster + QSizeF(2 * reach, 2 * reach)) * c.scale).toSize());
        // Takes item coordinates and scales them to pixels, so the same points serve both scales.
        const auto alphaAt = [&](qreal x, qreal y) { return qAlpha(image.pixel(QPointF(x * c.scale, y * c.scale).toPoint())); };
        const qreal width = c.caster.width() + 2 * reach;
        const qreal height = c.caster.height() + 2 * reach;
        int strongest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
        // Blurring spreads the tint's alpha and must never add to it.
        EXPECT_LE(strongest, tint.alpha());
        EXPECT_GT(strongest, tint.alpha() / 2) << "a shadow too faint to see";
        EXPECT_LE(alphaAt(0, 0), 1);
        EXPECT_LE(alphaAt(width - 0.5, height - 0.5), 1);
        // The points sampled below are laid out for a capsule with a solid middle, so the glyph
        // stops at the general bounds.
        if (c.shape != SoftShadow::Shape::capsule)
            continue;
        EXPECT_NEAR(alphaAt(width / 2, height / 2 + c.yOffset), tint.alpha(), 2) << "the caster's middle";
        EXPECT_EQ(qRed(image.pixel(image.width() / 2, image.height() / 2)), 0) << "tinted, not lit";
        // One unit outside the caster's unshifted top and bottom. With blur 5 and offset 2 the
        // caster spans 7 to 27 and its shadow 9 to 29: the upper point, 6, is 3 outside the
        // shadow, while the lower one, 28, is still inside it, so below must be the stronger.
        const qreal above = alphaAt(width / 2, reach - 1);
        const qreal below = alphaAt(width / 2, height - reach + 1);
        if (c.blur == 0) {
            EXPECT_EQ(above, 0) << "no blur leaves a hard edge";
            EXPECT_EQ(below, 0);
        } else {
            EXPECT_GT(above, 0) << "the blur reaches past the edge";
            EXPECT_GT(below, above) << "the shadow falls down by its offset";
        }
    }
}

TEST_F(KitViewTest, PermissionTipFollowsTheHoveredChip)
{
    PermissionTipHost tips;
    views.loadSource(QStringLiteral(R"(
import QtQuick
import Vorlex.Notch

Rectangle {
    id: root
    required property PermissionTipHost tips
    color: "black"
    implicitHeight: 70
    Row {
        x: 12
        y: 40
        spacing: 6
        PermissionChip { objectName: "mic"; tips: root.tips; icon: "mic.fill"; label: "Microphone"; granted: true }
        PermissionChip { objectName: "screen"; tips: root.tips; icon: "rectangle.inset.filled"; label: "Screen"; granted: false }
    }
    PermissionTipBubble { tips: root.tips }
}
)"),
                     {{QStringLiteral("tips"), QVariant::fromValue(&tips)}}, 240);
    EXPECT_FALSE(tips.present());
    views.hover(views.find(QStringLiteral("mic")));
    EXPECT_EQ(tips.tipID(), QStringLiteral("Microphone"));
    EXPECT_TRUE(tips.granted());
    // Going straight from one chip to the next has to switch the tip; the first chip's leaving
    // must not clear what the second has set.
    views.hover(views.find(QStringLiteral("screen")));
    EXPECT_EQ(tips.tipID(), QStringLiteral("Screen"));
    EXPECT_FALSE(tips.granted());
    views.advance(200ms);
    QQuickItem* bubble = views.find(QStringLiteral("tipBubble"));
    EXPECT_DOUBLE_EQ(bubble->opacity(), 1);
    // The bubble's bottom keeps a gap of 5 above the hovered chip, with half a unit allowed for
    // rounding.
    EXPECT_LE(bubble->y() + bubble->height(), tips.target().top() - 5 + 0.5);
    views.savePng(QStringLiteral("kit-permission-tip"));
    views.unhover();
    EXPECT_FALSE(tips.present());
    // tips is a local, while the harness belongs to the fixture and outlives this body; without
    // the unload the QML would be left bound to a destroyed host.
    views.unload();
}

TEST_F(KitViewTest, KitGallery)
{
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
    ChecklistCenter center(state, settings);
    PermissionTipHost tips;
    views.loadSource(QStringLiteral(R"(
import QtQuick
import Vorlex.Guides
import Vorlex.Notch

Rectangle {
    id: root
    required property ChecklistCenter center
    required property PermissionTipHost tips
    color: "black"
    implicitHeight: 150
    Row {
        x: 12; y: 12; spacing: 12
        BrandButton {}
        BackButton { title: "Settings" }
        WingButton { symbol: "plus" }
        WingButton { symbol: "command"; active: true }
        StopButton {}
        PinButton { pinned: true }
    }
    Row {
        x: 12; y: 48; spacing: 10
        MenuTile { icon: "mic.fill"; title: "Talk"; tint: "#66aaff"; hasBadge: true; badge: "#ff6650" }
        MenuTile { icon: "keyboard.fill"; title: "Write"; tint: "#ffcc55" }
        ActionPill { icon: "plus"; title: "New task"; tint: "#66dd88"; anchors.verticalCenter: parent.verticalCenter }
    }
    Row {
        x: 12; y: 118; spacing: 8
        KeyCap { symbol: "⌘"; label: "V" }
        KeyCap { symbol: "⌥"; label: "Space" }
        KeyCap { label: "esc" }
        PermissionChip { tips: root.tips; icon: "mic.fill"; label: "Microphone"; granted: true }
        PermissionChip { tips: root.tips; icon: "rectangle.inset.filled"; label: "Screen"; granted: false }
        ChecklistChip { objectName: "checklist"; center: root.center }
    }
}
)"),
                     {{QStringLiteral("center"), QVariant::fromValue(&center)},
                      {QStringLiteral("tips"), QVariant::fromValue(&tips)}},
                     360);
    ASSERT_TRUE(views.root());
    views.advance(400ms);
    views.savePng(QStringLiteral("kit-gallery"));
    QQuickItem* chip = views.find(QStringLiteral("checklist"));
    // The chip reports its rectangle to the center, and the size there has to match the item's
    // own.
    EXPECT_EQ(center.homeDotRect().size(), QSizeF(chip->width(), chip->height()));
    views.hover(chip);
    views.advance(200ms);
    // 18 is the chip's width at rest.
    EXPECT_GT(chip->width(), 18) << "the dot widens to its labelled capsule";
    views.savePng(QStringLiteral("kit-checklist-chip-hover"));
    // center, tips and state are locals that the loaded QML reads, so it has to go before they do.
    views.unload();
}

} // namespace
