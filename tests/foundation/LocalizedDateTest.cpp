#include "foundation/LocalizedDate.h"
#include "support/ScopedEnvironment.h"

#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <thread>

namespace vorlex {
namespace {

// Formatters are kept from one call to the next: the zone of the moment and each locale must
// still be the ones a date is written in, on every thread.
TEST(LocalizedDate, FollowsTheSystemZoneAndTheLocaleFromOneCallToTheNext)
{
    const QDateTime noon(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc());
    const auto at = [&](const char* zone, const char* locale) {
        const test::ScopedEnvironment environment{{"TZ", QByteArray(zone)}};
        return LocalizedDate::formatPattern(noon, QStringLiteral("d MMMM HH:mm"), QString::fromLatin1(locale));
    };
    EXPECT_EQ(at("UTC", "en"), QStringLiteral("15 January 12:00"));
    EXPECT_EQ(at("Asia/Tokyo", "en"), QStringLiteral("15 January 21:00"));
    EXPECT_EQ(at("UTC", "en"), QStringLiteral("15 January 12:00"));
    EXPECT_EQ(at("UTC", "tr"), QStringLiteral("15 Ocak 12:00"));

    const test::ScopedEnvironment environment{{"TZ", QByteArray("America/New_York")}};
    QString other;
    std::thread([&] { other = LocalizedDate::format(noon, QStringLiteral("HHmm"), QStringLiteral("en")); }).join();
    EXPECT_EQ(other, QStringLiteral("07:00"));
    EXPECT_EQ(LocalizedDate::format(noon, QStringLiteral("HHmm"), QStringLiteral("en")), QStringLiteral("07:00"));
}

} // namespace
} // namespace vorlex
