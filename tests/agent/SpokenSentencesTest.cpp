#include "agent/SpokenSentences.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace vorlex {
namespace {

TEST(SpokenSentencesTest, SplitsFinishedSentencesAndKeepsTheRest)
{
    struct Case {
        QString text;
        int offset;
        QStringList sentences;
        int offsetAfter;
        QString rest;
    };
    const Case cases[] = {
        // A "." before a number does not end the sentence.
        {QStringLiteral("It costs 3.5 euros. Then"), 0, {QStringLiteral("It costs 3.5 euros.")}, 19, QStringLiteral("Then")},
        {QStringLiteral("Pi is \u0663.14!"), 0, {QStringLiteral("Pi is \u0663.14!")}, 11, QString()},
        // The empty piece of the line feed is dropped; "OK" waits for its end.
        {QStringLiteral("Wait!\nOK"), 0, {QStringLiteral("Wait!")}, 6, QStringLiteral("OK")},
        // Lone terminators say nothing, but the offset moves past them; "a." is two characters.
        {QStringLiteral(". ?\n\na. b"), 0, {QStringLiteral("a.")}, 7, QStringLiteral("b")},
        // A "." at the very end counts: the decimals may still be on their way.
        {QStringLiteral("It costs 3."), 0, {QStringLiteral("It costs 3.")}, 11, QString()},
        {QStringLiteral("Hmm\u2026 fine? yes"), 0, {QStringLiteral("Hmm\u2026"), QStringLiteral("fine?")}, 10, QStringLiteral("yes")},
        {QStringLiteral("No end in sight"), 0, {}, 0, QStringLiteral("No end in sight")},
        // The text grows: only what follows the offset is read.
        {QStringLiteral("Hello. World! Bye"), 6, {QStringLiteral("World!")}, 13, QStringLiteral("Bye")},
        {QStringLiteral("Done."), 5, {}, 5, QString()},
        {QStringLiteral("Done."), 9, {}, 9, QString()},
        // Offsets count what the reader sees: "e" with its accent and the toned thumb are one each.
        {QStringLiteral("Cafe\u0301 \U0001F44D\U0001F3FD. Next"), 0, {QStringLiteral("Cafe\u0301 \U0001F44D\U0001F3FD.")}, 7,
         QStringLiteral("Next")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        int offset = c.offset;
        EXPECT_EQ(splitSpokenSentences(c.text, offset), c.sentences);
        EXPECT_EQ(offset, c.offsetAfter);
        EXPECT_EQ(remainingTextFrom(c.text, offset), c.rest);
    }
}

} // namespace
} // namespace vorlex
