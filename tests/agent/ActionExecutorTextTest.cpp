/*
 * Checks helpers whose result depends on their arguments alone, so no window or running agent is
 * needed. Key names go through KeyCombo to X11 keysyms and modifier bits, while ActionExecutor
 * supplies the sentences, text chunks and screenshot steps. The screenshot test is a chain: the
 * crop feeds the marks, and the marked image feeds the JPEG step. Desktop entry lines are split
 * into arguments without starting a program.
 */
#include "agent/actions/ActionExecutor.h"
#include "platform/input/InputSynthesizer.h"
#include "platform/input/KeyCombo.h"
#include "platform/windows/DesktopEntries.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

// One text as the model might write it, with the combination it must give. An empty `expected`
// means that the parser has to refuse the whole text.
struct ComboCase {
    const char* text;
    std::optional<KeyCombo> expected;
};

TEST(KeyComboTest, ParsesTheGrammarOfTheModel)
{
    using M = KeyCombo::Modifier;
    // cmd and ctrl both end up as control, so four modifier names in one row can leave three bits.
    // With two plain keys the last one counts: "ctrl+a+b" gives b. "cmd++" yields '=' with
    // control, while "cmd+plus" yields '+'. Function keys count up from F1 at 0xffbe, so F13 is
    // 0xffbe + 12 = 0xffca.
    const ComboCase cases[] = {
        {"cmd++", KeyCombo{'=', M::control}},
        {"cmd+shift", std::nullopt},
        {" Cmd + Shift + T ", KeyCombo{'t', M::control | M::shift}},
        {"ctrl+a+b", KeyCombo{'b', M::control}},
        {"⌘⇧t", std::nullopt},
        {"f13", KeyCombo{0xffca, 0}},
        {"f24", KeyCombo{0xffd5, 0}},
        {"f25", std::nullopt},
        {"f12", KeyCombo{0xffc9, 0}},
        {"super+a", KeyCombo{'a', M::super}},
        {"Win+Meta+e", KeyCombo{'e', M::super}},
        {"super+bogus", std::nullopt},
        {"bogus+a", std::nullopt},
        {"kp_enter", KeyCombo{0xff8d, 0}},
        {"shift+insert", KeyCombo{0xff63, M::shift}},
        {"menu", KeyCombo{0xff67, 0}},
        {"print", KeyCombo{0xff61, 0}},
        {"cmd+plus", KeyCombo{'+', M::control}},
        {"return", KeyCombo{0xff0d, 0}},
        {"enter", KeyCombo{0xff0d, 0}},
        {"ESC", KeyCombo{0xff1b, 0}},
        {"backspace", KeyCombo{0xff08, 0}},
        {"forwarddelete", KeyCombo{0xffff, 0}},
        {"pagedown", KeyCombo{0xff56, 0}},
        {"opt+left", KeyCombo{0xff51, M::alt}},
        {"⌥+⌃+⇧+⌘+up", KeyCombo{0xff52, M::alt | M::control | M::shift}},
        {"fn+f1", KeyCombo{0xffbe, 0}},
        {"command+option+/", KeyCombo{'/', M::control | M::alt}},
        {"cmd+`", KeyCombo{'`', M::control}},
        {"", std::nullopt},
        {"+", KeyCombo{'+', 0}},
        {" + ", KeyCombo{'+', 0}},
        {"cmd+enter2", std::nullopt},
    };
    // EXPECT lets the loop go on after a mismatch, and the streamed text tells which row failed.
    for (const ComboCase& c : cases)
        EXPECT_EQ(KeyCombo::parse(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// The list is built by hand as 26 letters, 10 digits, 23 words, 11 punctuation marks and 24
// function keys, which makes 94. A name added to the table has to be added here too, and the three
// counts raised.
TEST(KeyComboTest, TableHasItsNinetyFourNames)
{
    int known = 0;
    QStringList names;
    for (char ch = 'a'; ch <= 'z'; ++ch)
        names << QString(QLatin1Char(ch));
    for (char ch = '0'; ch <= '9'; ++ch)
        names << QString(QLatin1Char(ch));
    names << QStringLiteral("return") << QStringLiteral("enter") << QStringLiteral("kp_enter") << QStringLiteral("tab")
          << QStringLiteral("space") << QStringLiteral("spacebar") << QStringLiteral("delete") << QStringLiteral("backspace")
          << QStringLiteral("forwarddelete") << QStringLiteral("escape") << QStringLiteral("esc")
          << QStringLiteral("left") << QStringLiteral("right") << QStringLiteral("down") << QStringLiteral("up")
          << QStringLiteral("home") << QStringLiteral("end") << QStringLiteral("pageup") << QStringLiteral("pagedown")
          << QStringLiteral("insert") << QStringLiteral("menu") << QStringLiteral("print") << QStringLiteral("plus");
    for (const char ch : std::string_view("-=[];',./\\`"))
        names << QString(QLatin1Char(ch));
    // These are written with a capital F and must still be found, so the lookup may not depend on
    // case.
    for (int i = 1; i <= 24; ++i)
        names << QStringLiteral("F%1").arg(i);
    // has_value() adds 0 or 1, so a name missing from the table leaves `known` below 94 while the
    // list keeps its size.
    for (const QString& name : names)
        known += KeyCombo::keysymFor(name).has_value();
    EXPECT_EQ(names.size(), 94);
    EXPECT_EQ(known, 94);
    EXPECT_EQ(KeyCombo::keyNames().size(), 94);
    // A bare "+" is the separator and has no entry in the table, although parse() accepts it as a
    // key. "cmd" is a modifier and must not pass for a key either.
    EXPECT_FALSE(KeyCombo::keysymFor(QStringLiteral("+")));
    EXPECT_FALSE(KeyCombo::keysymFor(QStringLiteral("cmd")));
    // The model is told the first name the grammar does not know.
    EXPECT_EQ(KeyCombo::unknownPart(QStringLiteral("ctrl + Hyper + x + zz")), QStringLiteral("Hyper"));
    // The second plus is a key here, so it may not be reported as an unknown part.
    EXPECT_EQ(KeyCombo::unknownPart(QStringLiteral("cmd++")), std::nullopt);
    EXPECT_EQ(KeyCombo::unknownPart(QStringLiteral("fn+super+f24")), std::nullopt);
}

TEST(ActionTextsTest, PreviewsDescriptionsAndPoints)
{
    // The limit counts the characters kept, without the ellipsis: 61 letters become 60 and the
    // sign, 61 in all. Exactly 60 letters stay as they are.
    EXPECT_EQ(ActionExecutor::preview(QString(61, QLatin1Char('x')), 60), QString(60, QLatin1Char('x')) + QStringLiteral("…"));
    EXPECT_EQ(ActionExecutor::preview(QString(60, QLatin1Char('x')), 60), QString(60, QLatin1Char('x')));
    EXPECT_EQ(ActionExecutor::preview(QStringLiteral("a\nb\tc"), 60), QStringLiteral("a ⏎ b c"));
    // A flag is one character.
    EXPECT_EQ(ActionExecutor::preview(QStringLiteral("🇹🇷🇹🇷"), 1), QStringLiteral("🇹🇷…"));

    // The role loses its AX prefix, and the description is preferred to the value. The value is
    // used when title and description are both empty, and with no text at all the role stands
    // alone. Without a role there is no description, even if a title exists.
    EXPECT_EQ(ActionExecutor::describe(QStringLiteral("AXTextField"), QString(), QStringLiteral("d"), QStringLiteral("v")),
              QStringLiteral("TextField \"d\""));
    EXPECT_EQ(ActionExecutor::describe(QStringLiteral("AXButton"), QStringLiteral("Send"), QString(), std::nullopt),
              QStringLiteral("Button \"Send\""));
    EXPECT_EQ(ActionExecutor::describe(QStringLiteral("AXTextArea"), QString(), QString(), QStringLiteral("l1\nl2")),
              QStringLiteral("TextArea \"l1 ⏎ l2\""));
    EXPECT_EQ(ActionExecutor::describe(QStringLiteral("AXGroup"), QString(), QString(), QString()),
              QStringLiteral("Group"));
    EXPECT_EQ(ActionExecutor::describe(QString(), QStringLiteral("x"), QString(), std::nullopt), std::nullopt);

    // Halves are rounded away from zero, so 10.5 becomes 11 and -2.5 becomes -3. The click count
    // goes before the button: a right click with count 2 is still called a double click.
    EXPECT_EQ(ActionExecutor::clickedPointText(10.5, -2.5, true, 2), QStringLiteral("Double-clicked at (11, -3)."));
    EXPECT_EQ(ActionExecutor::clickedPointText(1, 2, true, 1), QStringLiteral("Right-clicked at (1, 2)."));
    EXPECT_EQ(ActionExecutor::clickedPointText(1, 2, false, 1), QStringLiteral("Clicked at (1, 2)."));
    EXPECT_EQ(ActionExecutor::outsideScreenMessage(-5, 10, QRectF(0, 0, 1920, 1080)),
              QStringLiteral("The point (-5, 10) is outside the screen. The usable area is 1920×1080 points starting "
                             "at (0, 0). Screen coordinates are points, not image pixels — convert them with the "
                             "scale given in the screenshot note."));
}

TEST(ActionTextsTest, ChunksTextByUtf16Units)
{
    // A chunk holds at most 20 UTF-16 units, so 50 letters split into 20, 20 and 10.
    const auto ascii = ActionExecutor::unicodeChunks(QString(50, QLatin1Char('a')));
    ASSERT_EQ(ascii.size(), 3u);
    EXPECT_EQ(ascii[0].size(), 20);
    EXPECT_EQ(ascii[1].size(), 20);
    EXPECT_EQ(ascii[2].size(), 10);
    // 19 units and a character of two: it goes into the next chunk whole.
    const auto wide = ActionExecutor::unicodeChunks(QString(19, QLatin1Char('a')) + QStringLiteral("😀b"));
    // ASSERT ends the test on a wrong count, before the indexes below could run past the end of
    // the vector.
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[0], QString(19, QLatin1Char('a')));
    EXPECT_EQ(wide[1], QStringLiteral("😀b"));
    // Empty text gives no chunks at all, not a single empty one.
    EXPECT_TRUE(ActionExecutor::unicodeChunks(QString()).empty());
}

TEST(ActionTextsTest, CharactersHaveTheirKeysyms)
{
    EXPECT_EQ(InputSynthesizer::keysymForCharacter(U'a'), 0x61u);
    EXPECT_EQ(InputSynthesizer::keysymForCharacter(U'é'), 0xe9u);
    // Latin-1 characters are their own keysym. Others are 0x1000000 plus the code point, so U+2713
    // becomes 0x1002713.
    EXPECT_EQ(InputSynthesizer::keysymForCharacter(U'✓'), 0x1002713u);
    EXPECT_EQ(ActionExecutor::pasteCombo(true), (KeyCombo{'v', KeyCombo::control | KeyCombo::shift}));
}

TEST(DesktopEntriesTest, ExecLinesBecomeArgumentListsWithoutAShell)
{
    // Builds an entry around the Exec text. The fixed name and file path are what %c and %k are
    // replaced with below.
    const auto line = [](const char* exec) {
        return DesktopEntries::commandLine({QStringLiteral("id"), QStringLiteral("My App"),
                                            QStringLiteral("/apps/my.desktop"), QString::fromUtf8(exec)});
    };
    EXPECT_EQ(line("app %U"), QStringList{QStringLiteral("app")});
    // %c stays one argument although the name has a space in it. File codes are dropped because no
    // file is passed: "-f%f" shrinks to "-f", and a %U standing alone leaves no empty argument
    // behind.
    EXPECT_EQ(line("\"/opt/My App/run\" --name %c -f%f"),
              (QStringList{QStringLiteral("/opt/My App/run"), QStringLiteral("--name"), QStringLiteral("My App"),
                           QStringLiteral("-f")}));
    EXPECT_EQ(line("run \"a \\\"b\\\"\" 100%%"),
              (QStringList{QStringLiteral("run"), QStringLiteral("a \"b\""), QStringLiteral("100%")}));
    EXPECT_EQ(line("run %k"), (QStringList{QStringLiteral("run"), QStringLiteral("/apps/my.desktop")}));
    // Shell syntax outside quotes is not run as such: the line is refused.
    EXPECT_EQ(line("sh -c echo;rm"), std::nullopt);
    EXPECT_EQ(line("run $HOME"), std::nullopt);
    // An open quote, an unknown field code and an empty line are refused as a whole; no partial
    // argument list comes back.
    EXPECT_EQ(line("run \"open"), std::nullopt);
    EXPECT_EQ(line("run %z"), std::nullopt);
    EXPECT_EQ(line(""), std::nullopt);
    // Quoted, the same characters are plain text of one argument.
    EXPECT_EQ(line("sh -c \"echo;rm\""),
              (QStringList{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo;rm")}));
}

// Lets a test give its box and strokes with y downward and turns them into the y-upward form of
// ScreenRegion. A box at y 50 with height 100 has its bottom at 150, so its y becomes 982 - 150 =
// 832.
ScreenRegion regionOf(QRectF topLeftBox, double scale, std::vector<ScreenRegion::Stroke> strokes = {})
{
    // A 1512×982-point screen at the origin; the region's rectangles are y upward.
    ScreenRegion region;
    region.screenFrame = QRectF(0, 0, 1512, 982);
    region.screenRect = QRectF(topLeftBox.x(), 982 - topLeftBox.bottom(), topLeftBox.width(), topLeftBox.height());
    region.scaleFactor = scale;
    // The strokes were taken by value, so flipping them in place leaves the caller's points alone.
    // It has to happen before they are moved into the region.
    for (auto& stroke : strokes)
        for (QPointF& p : stroke)
            p.setY(982 - p.y());
    region.strokes = std::move(strokes);
    return region;
}

TEST(CaptureStepsTest, CropsMarksAndScales)
{
    // A 2× display: a region of 200×100 points is 400×200 pixels.
    QImage display(3024, 1964, QImage::Format_RGB32);
    display.fill(Qt::white);
    // Relative to the box and doubled, the first stroke runs from pixel (20, 20) to (380, 180),
    // with its middle at (200, 100). The single point lands on (100, 100), well away from that
    // line.
    const ScreenRegion region = regionOf(QRectF(100, 50, 200, 100), 2, {{QPointF(110, 60), QPointF(290, 140)}, {QPointF(150, 100)}});
    const auto cut = ActionExecutor::cropToRegion(display, region, 1512, 982);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), QSize(400, 200));
    const auto marked = ActionExecutor::drawMarks(*cut, region);
    ASSERT_TRUE(marked);
    // The line runs corner to corner; its core is opaque red, 6 pixels wide at 2×.
    const QColor middle = marked->pixelColor(200, 100);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);
    // The line is slanted, so 7 pixels up is about 6.4 from its centre: past the core's half width
    // of 3, but still in the halo. 12 pixels up is about 11 away, where the white must be
    // untouched.
    const QColor halo = marked->pixelColor(200, 100 - 7);
    EXPECT_GT(halo.green(), 100) << "the halo is translucent";
    EXPECT_LT(halo.green(), 250);
    EXPECT_EQ(marked->pixelColor(200, 100 - 12), QColor(Qt::white));
    // The one-point stroke is not drawn.
    EXPECT_EQ(marked->pixelColor(100, 100), QColor(Qt::white));

    // A box that starts at x 2000 misses the 1512-point screen, and a screen width of zero gives
    // no scale from points to pixels. Both must give an empty result.
    EXPECT_FALSE(ActionExecutor::cropToRegion(display, regionOf(QRectF(2000, 50, 200, 100), 1), 1512, 982));
    EXPECT_FALSE(ActionExecutor::cropToRegion(display, region, 0, 982));

    const QImage wide(4000, 1000, QImage::Format_RGB32);
    // The longer side sets the factor: 1568 / 4000 = 0.392, so 1000 becomes 392. An image already
    // within the limit is not enlarged.
    EXPECT_EQ(ActionExecutor::downscale(wide, 1568).size(), QSize(1568, 392));
    const QImage small(800, 600, QImage::Format_RGB32);
    EXPECT_EQ(ActionExecutor::downscale(small, 1568).size(), QSize(800, 600));

    const QByteArray jpeg = ActionExecutor::jpegData(*marked, 0.75);
    // FF D8 is the marker that opens a JPEG stream. Decoding it again shows that encoding kept the
    // size.
    EXPECT_TRUE(jpeg.startsWith("\xff\xd8"));
    EXPECT_EQ(QImage::fromData(jpeg).size(), QSize(400, 200));
}

} // namespace
} // namespace vorlex
