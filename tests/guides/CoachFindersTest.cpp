#include "guides/CoachFinders.h"

#include <gtest/gtest.h>

namespace vorlex {
namespace {

TEST(CoachFinders, RowTargetSitsOnePitchAboveTheRightColumn)
{
    const QRectF sheet(600, 100, 400, 300); // x0 = 740, right bound 970
    struct Case {
        const char* what;
        std::vector<QRectF> controls;
        std::optional<QRectF> target;
        double pitch;
    };
    const std::vector<Case> cases = {
        {"one 10-high slider", {QRectF(750, 300, 100, 10)}, QRectF(750, 264, 100, 26), 36},
        {"one 20-high slider", {QRectF(750, 300, 100, 20)}, QRectF(750, 260, 100, 32), 40},
        {"two rows, out of order", {QRectF(760, 230, 50, 20), QRectF(750, 200, 40, 20)}, QRectF(750, 170, 80, 32), 30},
        {"left edge exactly at x0 counts", {QRectF(740, 300, 100, 10)}, QRectF(740, 264, 100, 26), 36},
        {"at the right bound, at the sheet's top or left of x0: none",
         {QRectF(970, 300, 20, 10), QRectF(800, 100, 50, 20), QRectF(739, 250, 50, 20)}, std::nullopt, 0},
        {"empty", {}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        double pitch = 0;
        EXPECT_EQ(CoachFinders::rowTarget(sheet, c.controls, nullptr, &pitch), c.target) << c.what;
        EXPECT_EQ(pitch, c.pitch) << c.what;
    }
}

TEST(CoachFinders, InfoButtonMatchersInOrderAndCase)
{
    struct Case {
        const char* id;
        std::vector<bool> passes;
    };
    const std::vector<Case> cases = {
        {"AX_SPOKEN_VOICE.infoButton", {true, true, false, false}},
        {"ax_spoken_voice.INFOBUTTON", {false, true, false, false}},
        {"AX_SPOKEN_VOICE", {false, false, true, false}},
        {"ax_spoken_voice", {false, false, false, false}},
        {"SYSTEMVOICE.row", {false, false, false, true}},
    };
    for (const Case& c : cases)
        for (int m = 0; m < CoachFinders::kInfoButtonMatchers; ++m)
            EXPECT_EQ(CoachFinders::matchesInfoButton(m, QString::fromLatin1(c.id)), c.passes[size_t(m)]) << c.id << " " << m;
}

TEST(CoachFinders, RightColumnLogPagesTenEntriesALineInTopOrder)
{
    std::vector<std::pair<QRectF, QString>> entries;
    for (int i = 23; i >= 1; --i)
        entries.push_back({QRectF(800, 100 + i, 10, 10), QStringLiteral("e%1").arg(i)});
    const QStringList lines = CoachFinders::rightColumnLines(entries);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Sağ sütun 1/3: e1 | e2 | "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("| e10")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Sağ sütun 2/3: e11 | ")));
    EXPECT_EQ(lines[2], QStringLiteral("Sağ sütun 3/3: e21 | e22 | e23"));
    EXPECT_EQ(lines[3], QStringLiteral("Sağ sütun toplam öğe: 23"));
    EXPECT_EQ(CoachFinders::rightColumnLines({}), QStringList{QStringLiteral("Sağ sütun toplam öğe: 0")});
}

TEST(CoachFinders, OffScreenAgainstTheUnionOfScreens)
{
    const std::vector<QRectF> screens = {QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1280, 1024)};
    EXPECT_FALSE(CoachFinders::isOffScreen(QRectF(2000, 1000, 50, 20), screens));
    EXPECT_TRUE(CoachFinders::isOffScreen(QRectF(100, 5000, 50, 20), screens));
    EXPECT_TRUE(CoachFinders::isOffScreen(QRectF(2000, 1030, 50, 20), screens));
    EXPECT_FALSE(CoachFinders::isOffScreen(QRectF(100, 5000, 50, 20), {}));
}

} // namespace
} // namespace vorlex
