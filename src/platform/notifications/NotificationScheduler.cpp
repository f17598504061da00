/*
 * Turns calendar fields into a wall time, keeps that wall time in m_pending, and converts it to an
 * instant only when one is needed, so a zone change moves the instant and not the stored value. A
 * request goes from schedule through nextWall into arm, whose timer posts to onTimer; that either
 * arms another stretch or calls fire, which emits due. The clock hook and the watcher lead back
 * into arm by way of the constructor's callback and rearm. Entries are looked up by identifier at
 * each step, since m_pending may have changed in between.
 */
#include "platform/notifications/NotificationScheduler.h"

#include "foundation/Executor.h"
#include "platform/notifications/TimeChangeWatcher.h"

#include <algorithm>

namespace vorlex {

namespace {

using Components = NotificationScheduler::DateComponents;

// Eight years cover the 29th of February and every weekday of every month day.
constexpr int searchDays = 366 * 8 + 2;

// An absent field passes, so valid has to ask for hour and minute separately.
bool inRange(const std::optional<int>& value, int low, int high)
{
    return !value || (*value >= low && *value <= high);
}

bool valid(const Components& c)
{
    return c.hour && c.minute && inRange(c.year, 1, 9999) && inRange(c.month, 1, 12) && inRange(c.day, 1, 31) &&
        inRange(c.hour, 0, 23) && inRange(c.minute, 0, 59) && inRange(c.second, 0, 59) && inRange(c.weekday, 1, 7);
}

bool matchesDate(const Components& c, QDate date)
{
    // Qt counts Monday as 1 and Sunday as 7.
    const int weekday = date.dayOfWeek() % 7 + 1;
    // By now Sunday's 7 has become 1, Monday's 1 has become 2 and Saturday's 6 has become 7, the
    // numbering DateComponents uses.
    return (!c.year || *c.year == date.year()) && (!c.month || *c.month == date.month()) &&
        (!c.day || *c.day == date.day()) && (!c.weekday || *c.weekday == weekday);
}

// The instant at which the local wall time (its fields in a UTC date-time) happens in zone: the
// first of two in a repeated hour, the end of the gap for one that a gap skips.
QDateTime resolve(const QDateTime& wall, const QTimeZone& zone)
{
    // The offsets a day to either side are the candidates on both sides of a nearby transition.
    // Away from one they are equal and the loop finds the same instant twice.
    const int before = zone.offsetFromUtc(wall.addDays(-1));
    const int after = zone.offsetFromUtc(wall.addDays(1));
    std::optional<QDateTime> first;
    for (const int offset : {before, after}) {
        const QDateTime at = wall.addSecs(-offset);
        // A candidate counts only if its offset is really in force at the instant it yields. With
        // offsets of +2 h before and +1 h after a change at 01:00 UTC, wall time 02:30 gives 00:30
        // and 01:30 UTC; both hold, and the earlier wins.
        if (zone.offsetFromUtc(at) == offset && (!first || at < *first))
            first = at;
    }
    if (first)
        return *first;
    // No offset fits, so the wall time lies in a gap. Going from +1 h to +2 h at 01:00 UTC, 02:30
    // minus the larger offset is 00:30 UTC, just before the transition, so the next transition is
    // the gap's end, 01:00 UTC or 03:00 local.
    const QTimeZone::OffsetData gapEnd = zone.nextTransition(wall.addSecs(-std::max(before, after)));
    return gapEnd.atUtc.isValid() ? gapEnd.atUtc.toUTC() : wall.addSecs(-before);
}

// The next wall time after afterWall (when given) that matches and happens after now.
std::optional<QDateTime> nextWall(const Components& c, const std::optional<QDateTime>& afterWall, const QDateTime& now,
                                  const QTimeZone& zone)
{
    const QTime time(*c.hour, *c.minute, c.second.value_or(0));
    const auto fits = [&](QDate date) -> std::optional<QDateTime> {
        const QDateTime wall(date, time, Qt::UTC);
        // Both limits are strict: a repeating request cannot get the wall time it just had, and a
        // match exactly at now counts as passed.
        if ((afterWall && wall <= *afterWall) || resolve(wall, zone) <= now)
            return std::nullopt;
        return wall;
    };
    // A full date has one candidate, so no scan is needed. QDate rejects days such as 30 February,
    // and matchesDate still checks a weekday given along with the date.
    if (c.year && c.month && c.day) {
        const QDate date(*c.year, *c.month, *c.day);
        if (!date.isValid() || !matchesDate(c, date))
            return std::nullopt;
        return fits(date);
    }
    // A day back: a wall time early in today's local date may still lie ahead in another offset.
    QDate start = now.toTimeZone(zone).date().addDays(-1);
    if (afterWall && afterWall->date() > start)
        start = afterWall->date();
    for (int i = 0; i < searchDays; ++i) {
        const QDate date = start.addDays(i);
        // Dates only grow from here, so once past the wanted year nothing can match.
        if (c.year && date.year() > *c.year)
            break;
        if (matchesDate(c, date))
            if (std::optional<QDateTime> wall = fits(date))
                return wall;
    }
    return std::nullopt;
}

} // namespace

NotificationScheduler::NotificationScheduler(QDBusConnection systemBus, QObject* parent)
    : QObject(parent), m_systemBus(std::move(systemBus))
{
    // A timer must not outlive the clock that armed it.
    m_clockHook = Clock::onReplaced([this] {
        // Only arms, never fires: a request whose time has already passed on the new clock gets a
        // delay of zero and comes due through onTimer.
        for (Pending& pending : m_pending)
            arm(pending);
    });
}

NotificationScheduler::~NotificationScheduler() = default;

// Works without the Clock or any pending request. A match exactly at after is not returned: for
// 09:00 daily and after at 09:00 local, the result is 09:00 the next day.
std::optional<QDateTime> NotificationScheduler::nextMatch(const DateComponents& components, const QDateTime& after,
                                                          const QTimeZone& zone)
{
    if (!valid(components))
        return std::nullopt;
    const std::optional<QDateTime> wall = nextWall(components, std::nullopt, after.toUTC(), zone);
    if (!wall)
        return std::nullopt;
    return resolve(*wall, zone);
}

QString NotificationScheduler::schedule(Request request)
{
    if (!valid(request.components))
        return QStringLiteral("tarih alanları geçersiz");
    const std::optional<QDateTime> wall =
        nextWall(request.components, std::nullopt, Clock::shared().now().toUTC(), QTimeZone::systemTimeZone());
    if (!wall)
        return QStringLiteral("tarih alanlarına ileride uyan bir zaman yok");
    // Comes after both checks, so a refused request changes nothing, and before the push, so
    // identifiers stay unique; find relies on that, as it returns the first hit.
    remove({request.identifier});
    m_pending.push_back(Pending{std::move(request), *wall, nullptr});
    arm(m_pending.back());
    if (!m_watcher) {
        m_watcher = new TimeChangeWatcher(m_systemBus, this);
        connect(m_watcher, &TimeChangeWatcher::changed, this, &NotificationScheduler::rearm);
    }
    return {};
}

// Erasing an entry destroys its timer too, and invalidates pointers obtained from find. An onTimer
// call already posted for it then finds no entry and does nothing.
void NotificationScheduler::remove(const QStringList& identifiers)
{
    std::erase_if(m_pending, [&](const Pending& p) { return identifiers.contains(p.request.identifier); });
}

QStringList NotificationScheduler::pendingIdentifiers() const
{
    QStringList identifiers;
    for (const Pending& pending : m_pending)
        identifiers.append(pending.request.identifier);
    return identifiers;
}

// Resolved in the zone in force now, so the answer can change between calls without the request
// being armed again.
std::optional<QDateTime> NotificationScheduler::nextFireDate(const QString& identifier) const
{
    for (const Pending& pending : m_pending)
        if (pending.request.identifier == identifier)
            return resolve(pending.wall, QTimeZone::systemTimeZone());
    return std::nullopt;
}

void NotificationScheduler::rearm()
{
    const QDateTime now = Clock::shared().now();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // Walks a copy of the identifiers and looks each one up anew, because fire may erase entries,
    // and slots connected to due may schedule or remove others during the loop.
    for (const QString& identifier : pendingIdentifiers()) {
        Pending* pending = find(identifier);
        if (!pending)
            continue;
        if (resolve(pending->wall, zone) <= now)
            fire(identifier);
        else
            arm(*pending);
    }
}

// The pointer is good only until m_pending next grows or shrinks.
NotificationScheduler::Pending* NotificationScheduler::find(const QString& identifier)
{
    const auto found = std::find_if(m_pending.begin(), m_pending.end(),
                                    [&](const Pending& p) { return p.request.identifier == identifier; });
    return found == m_pending.end() ? nullptr : &*found;
}

void NotificationScheduler::arm(Pending& pending)
{
    const qint64 left = Clock::shared().now().msecsTo(resolve(pending.wall, QTimeZone::systemTimeZone()));
    // A match 2 h 30 min away is reached in stretches of 1 h, 1 h and 30 min, with onTimer arming
    // the next each time. A passed one gives a negative left, raised to 0.
    const Clock::Duration delay = std::clamp(Clock::Duration(left), Clock::Duration(0), maxArm);
    // The callback carries the identifier rather than a reference to pending, whose place in the
    // vector may change before the timer runs.
    const QString identifier = pending.request.identifier;
    // Out of the timer's own call: handling it replaces the timer.
    pending.timer = Clock::shared().schedule(
        delay, [this, identifier] { postTo(this, [this, identifier] { onTimer(identifier); }); });
}

void NotificationScheduler::onTimer(const QString& identifier)
{
    Pending* pending = find(identifier);
    // The entry may have been removed between the timer's expiry and this posted call.
    if (!pending)
        return;
    // The time zone may have changed since it was armed, or the timer ran only part of the way.
    if (resolve(pending->wall, QTimeZone::systemTimeZone()) > Clock::shared().now())
        arm(*pending);
    else
        fire(identifier);
}

// Requires identifier to be pending; rearm and onTimer both look it up just before calling.
void NotificationScheduler::fire(const QString& identifier)
{
    Pending* pending = find(identifier);
    // A copy, because remove below destroys the stored request while due still has to hand it out.
    const Request request = pending->request;
    std::optional<QDateTime> next;
    // Searching from the current time skips every match missed meanwhile: a daily request overdue
    // by three days comes due once, then moves to its next time ahead.
    if (request.repeats)
        next = nextWall(request.components, pending->wall, Clock::shared().now().toUTC(), QTimeZone::systemTimeZone());
    if (next) {
        pending->wall = *next;
        arm(*pending);
    } else {
        remove({identifier});
    }
    // Emitted last, when m_pending is settled, so a slot may schedule or remove requests, this
    // identifier included.
    Q_EMIT due(request);
}

} // namespace vorlex
