#include "foundation/StoredDate.h"

#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

TEST(StoredDate, WritesUTCInWholeSecondsAndReadsOnlyThatForm)
{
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

} // namespace
} // namespace vorlex
