/*
 * Schedules notification requests under a hand-driven clock and checks the local times at which
 * they come due. The fixture sets the zone, records each due signal in fires with the clock's
 * time, and moves time with runUntil(), so days and months pass without waiting. Tests that jump
 * with setNow() then call rearm() themselves or let a bus signal trigger the new calculation. For
 * the latter, SystemServices sends the sleep and time zone signals from a second connection to the
 * same private bus.
 */
#include "platform/notifications/NotificationScheduler.h"

#include "support/ManualClock.h"
#include "support/PrivateBus.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <ctime>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// Stands in for the system bus: logind and timedated are played by the test.
[[maybe_unused]] testing::Environment* const g_bus = testing::AddGlobalTestEnvironment(new test::PrivateSessionBus);

using Components = NotificationScheduler::DateComponents;

// A field left empty matches any value, so hour and minute alone come due every day. The fields
// stand in the order year, month, day, hour, minute, second, weekday.
Components at(int hour, int minute) { return {std::nullopt, std::nullopt, std::nullopt, hour, minute, std::nullopt, std::nullopt}; }
// Without a second the request comes due at the start of the minute: 14:05 fires at 14:05:00.
Components on(int year, int month, int day, int hour, int minute, std::optional<int> second = std::nullopt)
{
    return {year, month, day, hour, minute, second, std::nullopt};
}
// Weekdays run from 1 for Sunday to 7 for Saturday, unlike QDate::dayOfWeek(), where 1 is Monday.
Components weekly(int weekday, int hour, int minute)
{
    Components c = at(hour, minute);
    c.weekday = weekday;
    return c;
}
Components monthly(int day, int hour, int minute)
{
    Components c = at(hour, minute);
    c.day = day;
    return c;
}

// Reads the zone again once the test has put TZ back.
struct ZoneReset {
    ~ZoneReset() { tzset(); }
};

// Local times in the test's zone, Europe/Berlin, as the scheduler reads them.
class SchedulerTest : public testing::Test {
protected:
    SchedulerTest() : zone{{"TZ", QByteArray("Europe/Berlin")}}
    {
        // Makes the C library take up the TZ value just set, before a test schedules anything.
        tzset();
        QObject::connect(&scheduler, &NotificationScheduler::due, &scheduler,
                         [this](const NotificationScheduler::Request& r) {
                             // The handler runs directly within the emission, so clock.now() is
                             // the moment of firing. An entry reads "daily
                             // 2026-02-01T09:00:00+01:00".
                             fires.push_back(r.identifier + QLatin1Char(' ') + local(clock.now()));
                         });
    }
    static QDateTime berlin(const QString& text)
    {
        // The offset is part of the text, so the result does not depend on the current TZ.
        return QDateTime::fromString(text, Qt::ISODate).toUTC();
    }
    // Uses the zone in force at the time of the call: after a change to Tokyo the same instant is
    // written with +09:00.
    static QString local(const QDateTime& at) { return at.toTimeZone(QTimeZone::systemTimeZone()).toString(Qt::ISODate); }

    void schedule(const QString& identifier, Components components, bool repeats)
    {
        // schedule() returns an empty string on success and otherwise a reason. The assertion
        // leaves only this helper, so the calling test goes on after a failure.
        ASSERT_EQ(scheduler.schedule({identifier, QStringLiteral("Title"), QStringLiteral("Body"),
                                      QStringLiteral("REMINDER"), {}, components, repeats}),
                  QString());
    }
    // Lets the clock run up to end, timer by timer.
    void runUntil(const QDateTime& end)
    {
        // The next timer is asked for anew on each turn, because a firing may arm another one. A
        // timer exactly at end still runs; only later ones stop the loop.
        while (const std::optional<Clock::Duration> next = clock.nextTimer()) {
            if (clock.now().addMSecs(next->count()) > end)
                break;
            clock.advanceToNextTimer();
        }
        // Covers the stretch after the last timer, so the clock stands exactly at end when the
        // caller checks.
        clock.advance(Clock::Duration(clock.now().msecsTo(end)));
    }

    // Members are destroyed in reverse order, so this one must stay before zone: TZ is restored
    // first, and only then does tzset() read it.
    ZoneReset reset;
    test::ScopedEnvironment zone;
    // Has to be declared before scheduler, so that it exists when the scheduler is built and
    // outlives it.
    test::ManualClock clock{berlin(QStringLiteral("2026-01-31T10:15:00+01:00"))};
    QDBusConnection bus = QDBusConnection::connectToBus(test::PrivateSessionBus::address(), QStringLiteral("scheduler"));
    NotificationScheduler scheduler{bus};
    std::vector<QString> fires;
};

struct Case {
    const char* name;
    const char* start;
    std::vector<std::pair<QString, Components>> requests;
    bool repeats;
    const char* end;
    std::vector<QString> fires;
};

TEST_F(SchedulerTest, EachRequestComesDueAtItsMatchesInLocalTime)
{
    // In Berlin the clocks jump from 02:00 to 03:00 on 29 March 2026, so 02:30 does not exist and
    // 03:00 is used for that day only. On 25 October 02:30 happens twice, and only the first, at
    // +02:00, counts. The monthly case starts at 10:15 on 31 January, after that day's 09:00, so
    // its first match is 31 March, already in summer time.
    const std::vector<Case> cases{
        {"a full date, once", "2026-01-31T10:15:00+01:00", {{"once", on(2026, 2, 3, 14, 5)}}, false,
         "2026-02-10T00:00:00+01:00", {"once 2026-02-03T14:05:00+01:00"}},
        {"a full date to the second (a snooze)", "2026-01-31T10:15:00+01:00", {{"snooze", on(2026, 1, 31, 10, 30, 40)}},
         false, "2026-02-01T00:00:00+01:00", {"snooze 2026-01-31T10:30:40+01:00"}},
        {"daily at 09:00", "2026-01-31T10:15:00+01:00", {{"daily", at(9, 0)}}, true, "2026-02-03T12:00:00+01:00",
         {"daily 2026-02-01T09:00:00+01:00", "daily 2026-02-02T09:00:00+01:00", "daily 2026-02-03T09:00:00+01:00"}},
        {"weekdays through a week (1 is Sunday)", "2026-01-31T10:15:00+01:00",
         {{"w1", weekly(1, 9, 0)}, {"w2", weekly(2, 9, 0)}, {"w4", weekly(4, 9, 0)}, {"w6", weekly(6, 9, 0)},
          {"w7", weekly(7, 9, 0)}},
         true, "2026-02-07T12:00:00+01:00",
         {"w1 2026-02-01T09:00:00+01:00", "w2 2026-02-02T09:00:00+01:00", "w4 2026-02-04T09:00:00+01:00",
          "w6 2026-02-06T09:00:00+01:00", "w7 2026-02-07T09:00:00+01:00"}},
        {"monthly on the 31st skips the shorter months", "2026-01-31T10:15:00+01:00", {{"monthly", monthly(31, 9, 0)}},
         true, "2026-06-01T00:00:00+02:00",
         {"monthly 2026-03-31T09:00:00+02:00", "monthly 2026-05-31T09:00:00+02:00"}},
        {"02:30 in the spring gap comes at 03:00", "2026-03-28T12:00:00+01:00", {{"daily", at(2, 30)}}, true,
         "2026-03-30T12:00:00+02:00", {"daily 2026-03-29T03:00:00+02:00", "daily 2026-03-30T02:30:00+02:00"}},
        {"a one-shot in the gap too", "2026-03-28T12:00:00+01:00", {{"once", on(2026, 3, 29, 2, 30)}}, false,
         "2026-03-30T12:00:00+02:00", {"once 2026-03-29T03:00:00+02:00"}},
        {"02:30 in the autumn's repeated hour comes once", "2026-10-24T12:00:00+02:00", {{"daily", at(2, 30)}}, true,
         "2026-10-26T12:00:00+01:00", {"daily 2026-10-25T02:30:00+02:00", "daily 2026-10-26T02:30:00+01:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.setNow(berlin(QString::fromLatin1(c.start)));
        fires.clear();
        for (const auto& [identifier, components] : c.requests)
            schedule(identifier, components, c.repeats);
        runUntil(berlin(QString::fromLatin1(c.end)));
        EXPECT_EQ(fires, c.fires);
        // Repeating requests stay pending after they fire. Left in place, they would add their own
        // firings to the next case.
        scheduler.remove(scheduler.pendingIdentifiers());
    }
}

TEST_F(SchedulerTest, FieldsThatNeverMatchAgainAreRefusedAndKeepThePendingRequest)
{
    schedule(QStringLiteral("r"), at(9, 0), true);
    // Each of these is scheduled under the identifier already pending. The past date is refused
    // because it names its year and cannot come round again; the minute, unlike the date fields,
    // may not be left empty.
    const std::vector<std::pair<const char*, Components>> refused{
        {"a full date in the past", on(2026, 1, 30, 9, 0)},
        {"the 30th of February", on(2026, 2, 30, 9, 0)},
        {"hour 24", at(24, 0)},
        {"no minute", {std::nullopt, std::nullopt, std::nullopt, 9, std::nullopt, std::nullopt, std::nullopt}},
        {"weekday 8", weekly(8, 9, 0)},
    };
    for (const auto& [name, components] : refused)
        EXPECT_FALSE(scheduler.schedule({QStringLiteral("r"), {}, {}, {}, {}, components, false}).isEmpty()) << name;
    // It is 10:15 on 31 January, so the daily request that was kept comes next on the following
    // morning.
    EXPECT_EQ(scheduler.nextFireDate(QStringLiteral("r")), berlin(QStringLiteral("2026-02-01T09:00:00+01:00")));
}

TEST_F(SchedulerTest, ANewRequestReplacesThePendingOneAndRemovalDisarms)
{
    schedule(QStringLiteral("a"), on(2026, 1, 31, 11, 0), false);
    schedule(QStringLiteral("a"), on(2026, 1, 31, 12, 0), false);
    schedule(QStringLiteral("b"), on(2026, 1, 31, 11, 30), false);
    schedule(QStringLiteral("c"), at(13, 0), true);
    EXPECT_EQ(scheduler.pendingIdentifiers(), (QStringList{"a", "b", "c"}));
    // An identifier that is not pending is passed over without disturbing the others.
    scheduler.remove({QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("unknown")});
    runUntil(berlin(QStringLiteral("2026-02-02T00:00:00+01:00")));
    EXPECT_EQ(fires, std::vector<QString>{"a 2026-01-31T12:00:00+01:00"});
    // Nothing is left: "a" was a one-shot and drops out once it has fired, the others were
    // removed.
    EXPECT_TRUE(scheduler.pendingIdentifiers().isEmpty());
}

TEST_F(SchedulerTest, SettingTheClockNeitherRepeatsNorLosesAMatch)
{
    // The fixture starts at 10:15; going back to 08:00 puts the first 09:00 match still ahead.
    clock.setNow(berlin(QStringLiteral("2026-01-31T08:00:00+01:00")));
    schedule(QStringLiteral("daily"), at(9, 0), true);
    runUntil(berlin(QStringLiteral("2026-01-31T09:30:00+01:00")));
    ASSERT_EQ(fires.size(), 1u);

    // Back an hour, to before the match that came: it does not come again.
    clock.setNow(berlin(QStringLiteral("2026-01-31T08:30:00+01:00")));
    // The run below passes 09:00 on the same day a second time, and the count must stay at one, so
    // the scheduler has to remember which match it has already delivered.
    scheduler.rearm();
    runUntil(berlin(QStringLiteral("2026-01-31T10:00:00+01:00")));
    EXPECT_EQ(fires.size(), 1u);

    // Forward a day, past the next match: it comes once at once, then the one after on time.
    clock.setNow(berlin(QStringLiteral("2026-02-01T10:00:00+01:00")));
    // The 09:00 match of 1 February was jumped over, so it is delivered at the new time, 10:00,
    // and recorded as such.
    scheduler.rearm();
    runUntil(berlin(QStringLiteral("2026-02-02T10:00:00+01:00")));
    EXPECT_EQ(fires, (std::vector<QString>{"daily 2026-01-31T09:00:00+01:00", "daily 2026-02-01T10:00:00+01:00",
                                           "daily 2026-02-02T09:00:00+01:00"}));
}

// logind and timedated as the scheduler hears them, on the bus it was given.
class SystemServices {
public:
    SystemServices() : m_bus(QDBusConnection::connectToBus(test::PrivateSessionBus::address(), QStringLiteral("system")))
    {
        // Owning both names lets a receiver that selects signals by sender name accept those sent
        // from this connection.
        registered = m_bus.registerService(QStringLiteral("org.freedesktop.login1")) &&
            m_bus.registerService(QStringLiteral("org.freedesktop.timedate1"));
    }
    ~SystemServices()
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
        m_bus.unregisterService(QStringLiteral("org.freedesktop.timedate1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("system"));
    }
    // logind sends true just before the system sleeps and false after it has resumed.
    void prepareForSleep(bool sleeping)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        m_bus.send(signal);
    }
    void timezoneChanged(const QString& zone)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/timedate1"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // The arguments are the interface, the changed properties with their values, and the names
        // of properties invalidated without a value, of which there are none.
        signal << QStringLiteral("org.freedesktop.timedate1") << QVariantMap{{QStringLiteral("Timezone"), zone}}
               << QStringList();
        m_bus.send(signal);
    }
    // Sends nothing, but comes back after every signal sent before it was delivered.
    void sync() { m_bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"))); }

    bool registered = false;

private:
    QDBusConnection m_bus;
};

TEST_F(SchedulerTest, AMatchPassedAsleepComesOnceOnResumeAndAZoneChangeMovesTheRest)
{
    SystemServices system;
    ASSERT_TRUE(system.registered);
    schedule(QStringLiteral("daily"), at(11, 0), true);
    schedule(QStringLiteral("once"), on(2026, 2, 2, 9, 0), false);
    // Asleep from 10:20 to 14:00 the next day: the monotonic timers did not run meanwhile.
    clock.advance(5min);
    system.prepareForSleep(true);
    // Setting the clock skips the timers. Two matches at 11:00 are missed, on 31 January and on 1
    // February, yet only one notification is expected, at 14:00.
    clock.setNow(berlin(QStringLiteral("2026-02-01T14:00:00+01:00")));
    system.prepareForSleep(false);
    // The signals travel over the bus, so the event loop has to run before the scheduler can hear
    // them.
    ASSERT_TRUE(test::processEventsUntil([&] { return !fires.empty(); }));
    EXPECT_EQ(fires, std::vector<QString>{"daily 2026-02-01T14:00:00+01:00"});
    EXPECT_EQ(scheduler.nextFireDate(QStringLiteral("daily")), berlin(QStringLiteral("2026-02-02T11:00:00+01:00")));

    // Now in Tokyo: 09:00 there comes eight hours before 09:00 in Berlin.
    const test::ScopedEnvironment tokyo{{"TZ", QByteArray("Asia/Tokyo")}};
    // The zone must be switched before the signal goes out, because the scheduler works out the
    // new times when it receives it.
    tzset();
    system.timezoneChanged(QStringLiteral("Asia/Tokyo"));
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return scheduler.nextFireDate(QStringLiteral("once")) == berlin(QStringLiteral("2026-02-02T01:00:00+01:00")); }));
    fires.clear();
    // The daily request now means 11:00 in Tokyo, which is 03:00 in Berlin. Stopping at 02:00
    // leaves it out, so only the one-shot fires.
    runUntil(berlin(QStringLiteral("2026-02-02T02:00:00+01:00")));
    EXPECT_EQ(fires, std::vector<QString>{"once 2026-02-02T09:00:00+09:00"});
}

} // namespace
