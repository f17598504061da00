/*
 * Checks that microphone lines repeating the other side's words are removed and that all other
 * lines stay. A table of line pairs probes the limits of time and likeness, a second test covers
 * joining, order and logging, and the last calls the comparison helpers directly. Logging is
 * checked by counting a message in the log file before and after a call, since earlier tests may
 * have written the same message.
 */
#include "meetings/EchoRemoval.h"

#include "foundation/Log.h"
#include "foundation/Paths.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using Speaker = TranscriptSegment::Speaker;

// Each call makes a new id, so two calls with equal arguments still differ; the tests therefore
// compare results with the elements of their own input.
TranscriptSegment segment(Speaker speaker, double start, double end, const QString& text)
{
    TranscriptSegment s;
    s.id = QUuid::createUuid();
    s.speaker = speaker;
    s.start = start;
    s.end = end;
    s.text = text;
    return s;
}

int logLines(const QString& text)
{
    // Without the flush, messages still buffered would be missing from the count. A log that
    // cannot be opened counts as 0, the same as no match.
    flushLog();
    QFile log(Paths::logFile());
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return int(QString::fromUtf8(log.readAll()).count(text));
}

struct EchoCase {
    const char* name;
    QString mic;
    double micStart;
    double micEnd;
    QString system;
    double systemStart;
    double systemEnd;
    bool dropped;
};

TEST(EchoRemovalTest, DropsMicrophoneLinesThatRepeatTheOtherSide)
{
    // Several cases come in pairs on either side of a limit. The gap runs from the end of one line
    // to the start of the other: 1.9 - 1 = 0.9 s still drops the line, 2.0 - 1 = 1.0 s keeps it.
    // For 12 letters, 9 / 12 = 0.75 drops it and 8 / 12 = 0.67 keeps it.
    const std::vector<EchoCase> cases = {
        {"a word of a longer line", QStringLiteral("Evet."), 10, 11, QStringLiteral("Evet, tamam."), 10.5, 12, true},
        {"punctuation only", QStringLiteral("... !?"), 10, 11, QStringLiteral("... !?"), 10, 11, false},
        {"0.9 s apart", QStringLiteral("merhaba dünya"), 0, 1, QStringLiteral("merhaba dünya"), 1.9, 3, true},
        {"1.0 s apart", QStringLiteral("merhaba dünya"), 0, 1, QStringLiteral("merhaba dünya"), 2.0, 3, false},
        // 11 letters need 0.9: two changes (0.82) keep the line, one (0.91) drops it.
        {"11 letters, two changes", QStringLiteral("abcdefghijk"), 0, 2, QStringLiteral("abcdefghiXY"), 0, 2, false},
        {"11 letters, one change", QStringLiteral("abcdefghijk"), 0, 2, QStringLiteral("abcdefghijX"), 0, 2, true},
        // 12 already need only 0.75: three changes are exactly that.
        {"12 letters, three changes", QStringLiteral("abcdefghijkl"), 0, 2, QStringLiteral("abcdefghiXYZ"), 0, 2, true},
        {"12 letters, four changes", QStringLiteral("abcdefghijkl"), 0, 2, QStringLiteral("abcdefghWXYZ"), 0, 2, false},
        {"Turkish capitals", QStringLiteral("KIŞ"), 0, 1, QStringLiteral("kış"), 0, 1, true},
        {"dotless is not dotted", QStringLiteral("KIŞ"), 0, 1, QStringLiteral("kiş"), 0, 1, false},
        // A compatibility ideograph and its canonical equivalent.
        {"canonically equivalent", QString(QChar(0xF900)), 0, 1, QString(QChar(0x8C48)), 0, 1, true},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TranscriptSegment> input = {
            segment(Speaker::others, c.systemStart, c.systemEnd, c.system),
            segment(Speaker::me, c.micStart, c.micEnd, c.mic),
        };
        const QList<TranscriptSegment> kept = removeEchoCopies(input);
        EXPECT_EQ(kept.size(), c.dropped ? 1 : 2);
        // The count alone would also pass if the system line had been removed in place of the
        // microphone's.
        EXPECT_EQ(kept.first(), input.first());
    }
}

TEST(EchoRemovalTest, ComparesWithNearbySystemLinesInTimeOrderAndLogsTheCount)
{
    // Says that 1 echo copy was dropped from the transcript. The number is part of the text, so a
    // call that drops two lines would not match.
    const QString line = QStringLiteral("Transkriptte 1 yankı kopyası elendi (mikrofona sızan karşı taraf sesi).");
    const int before = logLines(line);

    // The mic line spans two system lines given out of order: only joined by start do they
    // hold its words.
    const QList<TranscriptSegment> input = {
        segment(Speaker::me, 0, 1, QStringLiteral("bir iki")),
        segment(Speaker::others, 5.5, 6, QStringLiteral("iki üç")),
        segment(Speaker::me, 5, 6, QStringLiteral("bir iki üç")),
        segment(Speaker::others, 4, 5, QStringLiteral("bir")),
    };
    // By start the system lines read "bir" (4 s), then "iki üç" (5.5 s), which together hold the
    // third line's words. The first line ends 3 s before any system line begins, so it stays.
    const QList<TranscriptSegment> kept = removeEchoCopies(input);
    ASSERT_EQ(kept.size(), 3);
    // What is kept stays in input order: the line at 4 s still comes after the one at 5.5 s, so
    // the sorting must not reach the result.
    EXPECT_EQ(kept[0], input[0]);
    EXPECT_EQ(kept[1], input[1]);
    EXPECT_EQ(kept[2], input[3]);
    EXPECT_EQ(logLines(line), before + 1);

    // No system lines: all comes back, and nothing is logged.
    const QList<TranscriptSegment> mine = {input[0], input[2]};
    EXPECT_EQ(removeEchoCopies(mine), mine);
    EXPECT_EQ(logLines(line), before + 1);
}

TEST(EchoRemovalTest, SimilarityFindsTheBestStretch)
{
    EXPECT_DOUBLE_EQ(echoSimilarity(echoCharacters(QStringLiteral("evet")), echoCharacters(QStringLiteral("Evet, tamam."))), 1.0);
    // The best stretch is "abxd", which agrees in 3 of 4 letters.
    EXPECT_DOUBLE_EQ(echoSimilarity(echoCharacters(QStringLiteral("abcd")), echoCharacters(QStringLiteral("xxabxdxx"))), 0.75);
    // Nothing to compare scores 0 and not a full match, in line with the punctuation-only case
    // above, which is kept.
    EXPECT_DOUBLE_EQ(echoSimilarity({}, echoCharacters(QStringLiteral("a"))), 0.0);
    // Spaces and punctuation go, while digits and capitals stay; case is evened out by
    // echoCharacters, as the "Evet" comparison above shows.
    EXPECT_EQ(echoNormalized(QStringLiteral("Ça va? 12 — ok!")), QStringLiteral("Çava12ok"));
}

} // namespace
} // namespace vorlex
