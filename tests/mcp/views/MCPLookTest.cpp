// The screen's decisions that need no server: the pill's colours, each status's look, the
// list of closed tools and the address cut to two lines.
#include "foundation/Localization.h"
#include "mcp/MCPServerStatus.h"
#include "mcp/views/MCPLook.h"
#include "platform/quick/Typography.h"

#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

// Channels are fractions from 0 to 1, so 0.28 is an alpha of 28 per cent. The casts are there
// because fromRgbF takes float, not qreal.
QColor rgba(qreal r, qreal g, qreal b, qreal a)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Colours equal to within what 8-bit channels keep.
void expectColour(const QColor& actual, const QColor& expected, const std::string& what)
{
    // The tolerance is just over half an 8-bit step (1/510, about 0.00196). An alpha of 0.28 kept
    // in 8 bits becomes 71/255, or 0.2784, and passes, while a channel a whole step away (0.0039)
    // fails. Alpha is compared too, since the looks differ mostly by it.
    EXPECT_NEAR(actual.redF(), expected.redF(), 0.002) << what;
    EXPECT_NEAR(actual.greenF(), expected.greenF(), 0.002) << what;
    EXPECT_NEAR(actual.blueF(), expected.blueF(), 0.002) << what;
    EXPECT_NEAR(actual.alphaF(), expected.alphaF(), 0.002) << what;
}

} // namespace

TEST(MCPLook, PillColoursFollowTheFirstMatchingRule)
{
    const QColor white(Qt::white);
    const QColor salmon = MCPLook::dangerSalmon();
    const QColor blue = MCPLook::accentBlue();
    struct Case {
        const char* what;
        QColor tint;
        bool prominent, disabled, hovering;
        QColor label, fill;
    };
    // The first row sets all three flags, so it passes only if disabled is tested before the
    // others. A prominent white pill is filled with the accent, while a prominent salmon one keeps
    // its own tint. The last row guards the white case: a blue tint must get the 0.14 fill of a
    // coloured pill, not the 0.09 of a white one.
    const Case cases[] = {
        {"disabled wins over prominent and hover", white, true, true, true, rgba(1, 1, 1, 0.28), rgba(1, 1, 1, 0.05)},
        {"disabled salmon", salmon, false, true, false, rgba(1, 1, 1, 0.28), rgba(1, 1, 1, 0.05)},
        {"prominent white is the accent", white, true, false, false, rgba(0, 0, 0, 1), rgba(0.45, 0.65, 1, 0.88)},
        {"prominent white hovered", white, true, false, true, rgba(0, 0, 0, 1), rgba(0.45, 0.65, 1, 1)},
        {"prominent salmon keeps its tint", salmon, true, false, false, rgba(0, 0, 0, 1), rgba(1, 0.55, 0.45, 0.88)},
        {"white", white, false, false, false, rgba(1, 1, 1, 0.85), rgba(1, 1, 1, 0.09)},
        {"white hovered", white, false, false, true, rgba(1, 1, 1, 1), rgba(1, 1, 1, 0.16)},
        {"salmon", salmon, false, false, false, rgba(1, 0.55, 0.45, 0.85), rgba(1, 0.55, 0.45, 0.14)},
        {"salmon hovered", salmon, false, false, true, rgba(1, 0.55, 0.45, 1), rgba(1, 0.55, 0.45, 0.24)},
        {"blue tint is no white", blue, false, false, false, rgba(0.45, 0.65, 1, 0.85), rgba(0.45, 0.65, 1, 0.14)},
    };
    for (const Case& c : cases) {
        expectColour(MCPLook::pillLabel(c.tint, c.prominent, c.disabled, c.hovering), c.label, std::string(c.what) + " label");
        expectColour(MCPLook::pillFill(c.tint, c.prominent, c.disabled, c.hovering), c.fill, std::string(c.what) + " fill");
    }
}

TEST(MCPLook, StatusColoursAndTexts)
{
    // The language lives in a shared object and the texts below are English, so it is set before
    // any text is asked for.
    Localization::shared().setLanguage(AppLanguage::english);
    using Case = MCPServerStatus::Case;
    struct Row {
        MCPServerStatus status;
        QColor colour;
        const char* text;
    };
    const Row rows[] = {
        {MCPServerStatus::running(3), rgba(0.32, 0.72, 0.42, 1), "Running · 3 tools"},
        {MCPServerStatus::failed(QStringLiteral("boom")), rgba(0.88, 0.40, 0.34, 1), "Failed"},
        {MCPServerStatus::stopped(), rgba(1, 1, 1, 0.25), "Stopped"},
        {MCPServerStatus::starting(), QColor(255, 165, 0), "Starting…"},
        {MCPServerStatus::needsAuthorization(), rgba(0.95, 0.75, 0.30, 1), "Sign-in needed"},
        {MCPServerStatus::needsClientID(), rgba(0.95, 0.75, 0.30, 1), "Client ID needed"},
    };
    for (const Row& row : rows) {
        expectColour(MCPLook::statusColor(int(row.status.kind)), row.colour, row.text);
        // The middle dot and the ellipsis lie outside ASCII, so the expected text is decoded as
        // UTF-8.
        EXPECT_EQ(row.status.text(), QString::fromUtf8(row.text));
    }
    // The second argument scales the status's own alpha instead of replacing it. Running is
    // opaque, so 0.16 stays 0.16, but stopped starts at 0.25 and gives 0.25 × 0.9 = 0.225.
    expectColour(MCPLook::statusColor(int(Case::running), 0.16), rgba(0.32, 0.72, 0.42, 0.16), "tile");
    expectColour(MCPLook::statusColor(int(Case::stopped), 0.9), rgba(1, 1, 1, 0.225), "stopped text");
}

TEST(MCPLook, TheClosedListShowsEightNamesThenAnEllipsis)
{
    QStringList names;
    for (int i = 1; i <= 9; ++i)
        names.append(QStringLiteral("tool_%1").arg(i));
    EXPECT_EQ(MCPLook::closedList(names.mid(0, 1)), QStringLiteral("tool_1"));
    EXPECT_EQ(MCPLook::closedList(names.mid(0, 8)),
              QStringLiteral("tool_1, tool_2, tool_3, tool_4, tool_5, tool_6, tool_7, tool_8"));
    // The ninth name is dropped and the ellipsis follows the eighth directly, without a comma.
    // Exactly eight names, as above, get no ellipsis.
    EXPECT_EQ(MCPLook::closedList(names),
              QStringLiteral("tool_1, tool_2, tool_3, tool_4, tool_5, tool_6, tool_7, tool_8\u2026"));
    EXPECT_EQ(MCPLook::closedList({}), QString());
}

TEST(MCPLook, AnAddressLongerThanTwoLinesIsCutInTheMiddle)
{
    const QString shortAddress = QStringLiteral("npx -y server");
    EXPECT_EQ(MCPLook::twoLineAddress(shortAddress, 9.5, 200), shortAddress);
    // The text is 239 characters long (18 before the run of letters, 200 in it, 21 after), too
    // much for two lines of 200.
    const QString longAddress = QStringLiteral("node /opt/servers/") + QString(200, QLatin1Char('a')) + QStringLiteral("/index.js --root /srv");
    const QString cut = MCPLook::twoLineAddress(longAddress, 9.5, 200);
    // The start names the program and the end holds its last arguments, so both must survive and
    // only the middle may go.
    EXPECT_TRUE(cut.startsWith(QStringLiteral("node /opt"))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(QStringLiteral("--root /srv"))) << cut.toStdString();
    EXPECT_TRUE(cut.contains(QChar(0x2026)));
    QFont font(Typography::monoFamily());
    font.setPixelSize(10);
    // The cut text is measured as one unbroken run, so the limit is two lines of 200. setPixelSize
    // takes whole numbers, hence a font of 10 here.
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(cut), 400);
}

TEST(MCPLook, TheSampleAndTheRedirectAddress)
{
    const QStringList lines = MCPLook::sample().split(QLatin1Char('\n'));
    // This must stop the test on failure, because the checks below index up to lines[8].
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], QStringLiteral("{"));
    EXPECT_EQ(lines[5], QStringLiteral("               \"/home/\u2026/Documents\"]"));
    EXPECT_EQ(lines[8], QStringLiteral("}"));
    EXPECT_EQ(MCPLook::redirectAddress(), QStringLiteral("http://127.0.0.1:51737/callback"));
}
