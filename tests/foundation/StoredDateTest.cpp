/*
 * Pins the text form of stored dates in both directions: UTC, whole seconds and a closing Z. One
 * test writes a zoned date, reads the same text back and feeds the parser near misses. The other
 * holds the writer against QDateTime::toString with the equivalent pattern, first at the edges of
 * the year range and then in a sweep over it.
 */
#include "foundation/StoredDate.h"

#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

TEST(StoredDate, WritesUTCInWholeSecondsAndReadsOnlyThatForm)
{
    // Berlin is one hour ahead of UTC on 1 March, so 09:30 becomes 08:30, and the 750 ms are cut
    // off rather than rounded up to 08:30:01.
    const QDateTime berlin(QDate(2025, 3, 1), QTime(9, 30, 0, 750), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(StoredDate::text(berlin), QStringLiteral("2025-03-01T08:30:00Z"));
    const QDateTime read = StoredDate::parse(QStringLiteral("2025-03-01T08:30:00Z"));
    EXPECT_EQ(read, QDateTime(QDate(2025, 3, 1), QTime(8, 30), QTimeZone::utc()));

    for (const char* text : {"2025-03-01T08:30:00.123Z", "2025-03-01T08:30:00+01:00", "2025-03-01T08:30:00",
                             "2025-03-01 08:30:00Z", "2025-3-1T8:30:00Z", "2025-02-30T08:30:00Z", "2025-03-01T24:30:00Z", "", "yesterday"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(StoredDate::parse(QString::fromLatin1(text)).isValid());
    }
}

TEST(StoredDate, WritesWhatTheQtFormatterWritesAtTheEdges)
{
    const QString format = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'");
    // A null expected text leaves the comparison with Qt as the sole check, used for years that do
    // not fit four digits.
    const std::pair<QDateTime, const char*> cases[] = {
        {QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()), "0001-01-01T00:00:00Z"},
        {QDateTime(QDate(999, 7, 4), QTime(5, 6, 7), QTimeZone::utc()), "0999-07-04T05:06:07Z"},
        {QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc()), "9999-12-31T23:59:59Z"},
        // Past midnight in Tokyo is the day before in UTC.
        {QDateTime(QDate(2024, 1, 1), QTime(3, 0), QTimeZone("Asia/Tokyo")), "2023-12-31T18:00:00Z"},
        {QDateTime(QDate(10000, 1, 1), QTime(0, 0), QTimeZone::utc()), nullptr},
        {QDateTime(QDate(-1, 1, 1), QTime(0, 0), QTimeZone::utc()), nullptr},
        {QDateTime(), ""},
    };
    for (const auto& [date, expected] : cases) {
        SCOPED_TRACE(date.toString(Qt::ISODateWithMs).toStdString());
        const QString written = StoredDate::text(date);
        // The pattern's Z is a quoted literal, so without toUTC() Qt would print Tokyo's 03:00
        // with a Z behind it.
        EXPECT_EQ(written, date.toUTC().toString(format));
        if (expected) {
            EXPECT_EQ(written, QString::fromLatin1(expected));
        }
    }
    // Every digit position over the years the stores write.
    for (int year = 1; year <= 9999; year += 7) {
        // Days stop at 28 so that every month accepts them; year 1 gives 0001-02-02T01:01:07.
        const QDateTime date(QDate(year, 1 + year % 12, 1 + year % 28), QTime(year % 24, year % 60, (year * 7) % 60),
                             QTimeZone::utc());
        ASSERT_EQ(StoredDate::text(date), date.toString(format)) << year;
    }
}

} // namespace
} // namespace vorlex
