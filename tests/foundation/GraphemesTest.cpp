#include "foundation/Graphemes.h"

using namespace vorlex;

TEST(Graphemes, CountUserPerceivedCharacters)
{
    // A flag right after a joined emoji is where Qt's own boundary finder goes wrong.
    const QString text = QStringLiteral("👨‍👩‍👧🇹🇷e\u0301👍🏽a");
    EXPECT_EQ(Graphemes::count(text), 5);
    EXPECT_EQ(Graphemes::count(QString()), 0);
    // Text below U+0300 is counted without the break iterator: CR LF is still one.
    EXPECT_EQ(Graphemes::count(QStringLiteral("a\r\nb\r\r\n\u00e9\u00ad\t")), 8);
    EXPECT_EQ(Graphemes::count(QStringLiteral("\r\n\n\r")), 3);
    EXPECT_EQ(Graphemes::count(QStringLiteral("ae\u0301\r\n")), 3);
    EXPECT_EQ(Graphemes::prefix(text, 2), QStringLiteral("👨‍👩‍👧🇹🇷"));
    EXPECT_EQ(Graphemes::prefix(text, 4), QStringLiteral("👨‍👩‍👧🇹🇷e\u0301👍🏽"));
    EXPECT_EQ(Graphemes::prefix(text, 5), text);
    EXPECT_EQ(Graphemes::prefix(text, 50), text);
    EXPECT_EQ(Graphemes::prefix(text, 0), QString());
    EXPECT_EQ(Graphemes::suffix(text, 3), QStringLiteral("e\u0301👍🏽a"));
    EXPECT_EQ(Graphemes::suffix(text, 4), QStringLiteral("🇹🇷e\u0301👍🏽a"));
    EXPECT_EQ(Graphemes::suffix(text, 50), text);
    EXPECT_EQ(Graphemes::suffix(text, 0), QString());
}
