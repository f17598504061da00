#pragma once

#include "foundation/Clock.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>
#include <QtDBus/QDBusConnection>

#include <memory>
#include <optional>
#include <vector>

namespace vorlex {

class TimeChangeWatcher;

// Timed notifications, which the desktop's notification service does not keep: each pending
// request is armed on the Clock at the next local time that matches its calendar fields, read in
// the time zone in force when it comes due, and handed back through due() when that time comes.
//
// A wall time that a daylight-saving gap skips comes due at the first instant after the gap; one
// that occurs twice comes due once, at the first. When the wall clock is set, the machine resumes
// or the time zone changes, every request is armed again: a match passed meanwhile comes due
// once at once, then a repeating request arms its next. Requests live in memory only. Main
// thread only.
class NotificationScheduler : public QObject {
    Q_OBJECT

public:
    // The calendar fields a time must match; absent fields match any value, except second,
    // which is 0 when absent. Hour and minute are required. Weekday 1 is Sunday, 7 Saturday.
    // The uses: a full date (year to minute, or to second) once; hour and minute daily; with a
    // weekday weekly; with a day of the month monthly.
    struct DateComponents {
        std::optional<int> year;
        std::optional<int> month;
        std::optional<int> day;
        std::optional<int> hour;
        std::optional<int> minute;
        std::optional<int> second;
        std::optional<int> weekday;
    };

    struct Request {
        QString identifier;
        QString title;
        QString body;
        QString category;
        QMap<QString, QString> userInfo;
        DateComponents components;
        bool repeats = false;
    };

    // Timers are armed for at most this long at a time, so a drifting or re-zoned wall clock is
    // caught up with even without a signal.
    static constexpr Clock::Duration maxArm = std::chrono::hours(1);

    // systemBus is where the resume and time-zone signals come from (see TimeChangeWatcher);
    // the watching starts with the first request.
    explicit NotificationScheduler(QDBusConnection systemBus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~NotificationScheduler() override;

    // Arms request at its next match, replacing a pending one with the same identifier. An empty
    // text when armed, else why not (fields out of range, or no match ahead); the pending one
    // then stays.
    QString schedule(Request request);
    void remove(const QStringList& identifiers);
    QStringList pendingIdentifiers() const;
    // When a pending request comes due next (UTC).
    std::optional<QDateTime> nextFireDate(const QString& identifier) const;

    // Arms every request again against the current wall clock and time zone.
    void rearm();

    // The first instant after `after` (UTC) that matches, in zone; none when none ever does.
    static std::optional<QDateTime> nextMatch(const DateComponents& components, const QDateTime& after,
                                              const QTimeZone& zone);

Q_SIGNALS:
    void due(const vorlex::NotificationScheduler::Request& request);

private:
    struct Pending {
        Request request;
        // The local wall time it is armed for, its fields carried in a UTC date-time.
        QDateTime wall;
        std::unique_ptr<ClockTimer> timer;
    };

    Pending* find(const QString& identifier);
    void arm(Pending& pending);
    void onTimer(const QString& identifier);
    void fire(const QString& identifier);

    QDBusConnection m_systemBus;
    std::vector<Pending> m_pending;
    QPointer<TimeChangeWatcher> m_watcher;
    std::shared_ptr<void> m_clockHook;
};

} // namespace vorlex
