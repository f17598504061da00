/*
 * Turns a fetched or stored policy into one of three levels for the running build and signals when
 * that level changes. start() applies the stored policy and launches the first refresh(); each
 * refresh fetches, stores a readable result, falls back to the stored one otherwise, and ends in
 * apply(). A default Policy has both bounds at zero, so with neither a fetch nor a usable cache no
 * build of zero or above is held back. A fetch can outlast the gate, so the destructor cancels
 * m_lifetime and refresh() checks a QPointer before touching members again.
 */
#include "app/VersionGate.h"

#include "app/MakerDocument.h"
#include "metrics/MakerHost.h"
#include "foundation/AppSettings.h"
#include "foundation/AppVersion.h"
#include "foundation/Executor.h"
#include "foundation/JSONValue.h"
#include "foundation/JSONWriter.h"
#include "foundation/Job.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

const QString kHostKey = QStringLiteral("versionHost");
const QString kPolicyKey = QStringLiteral("versionGatePolicy");
const QString kFetchedAtKey = QStringLiteral("versionGateFetchedAt");
constexpr Clock::Duration kRefreshInterval = 21600s;
// Spans 28 refresh intervals (604800 / 21600), so a few failed fetches in a row do not drop the
// stored policy.
constexpr qint64 kCacheLifetimeSeconds = 604800;

std::optional<int64_t> wholeNumber(const JSONValue* value)
{
    const std::optional<int64_t> whole = value ? value->intValue() : std::nullopt;
    // Converting back exposes a fraction: no integer turned into a double equals 3.5, so such a
    // bound is refused rather than rounded.
    if (!whole || double(*whole) != *value->numberValue())
        return std::nullopt;
    return whole;
}

} // namespace

QByteArray VersionGate::Policy::encode() const
{
    JSONWriter writer;
    writer.beginObject().key("minimumBuild").value(minimumBuild).key("noticeBuild").value(noticeBuild).endObject();
    return writer.ok() ? writer.takeBytes() : QByteArray();
}

std::optional<VersionGate::Policy> VersionGate::Policy::decode(const QByteArray& json)
{
    const JSONValue value = JSONValue::parse(json);
    const std::optional<int64_t> minimum = wholeNumber(value.member("minimumBuild"));
    const std::optional<int64_t> notice = wholeNumber(value.member("noticeBuild"));
    if (!minimum || !notice)
        return std::nullopt;
    return Policy{*minimum, *notice};
}

VersionGate::VersionGate(SettingsStore& settings, QObject* parent) : QObject(parent), m_settings(settings)
{
    // A timer must not outlive the clock that armed it.
    m_clockHook = Clock::onReplaced([this] {
        if (m_timer)
            armTimer();
    });
}

VersionGate::~VersionGate() { m_lifetime.cancel(); }

VersionGate& VersionGate::shared()
{
    // Never deleted, so the destructor, and with it the cancel, does not run for this instance at
    // exit.
    static VersionGate* gate = new VersionGate(AppSettings::shared().defaults());
    return *gate;
}

void VersionGate::start()
{
    // Comes before the fetch so that a build already known to be blocked is blocked without
    // waiting for the network.
    apply(cachedPolicy());
    armTimer();
    Job::start([this](CancelToken) { return refresh(); });
}

void VersionGate::armTimer()
{
    m_timer = Clock::shared().schedule(kRefreshInterval, [this] {
        // Arming again assigns m_timer and so destroys the timer that has just fired; the work is
        // posted to this object instead of being done inside that timer's own callback.
        postTo(this, [this] {
            armTimer();
            Job::start([this](CancelToken) { return refresh(); });
        });
    });
}

QCoro::Task<void> VersionGate::refresh()
{
    QPointer<VersionGate> self(this);
    std::optional<Policy> policy;
    try {
        policy = co_await fetch();
    } catch (const CancelledError&) {
        // Cancellation is no failed read: falling through would apply the cached policy on behalf
        // of a gate that is going away.
        co_return;
    }
    // The gate may have been destroyed during the await, and everything below uses its members.
    if (!self)
        co_return;
    if (policy) {
        storePolicy(*policy);
    } else {
        logInfo(QStringLiteral("Sürüm denetimi okunamadı — kapı açık bırakıldı."));
        policy = cachedPolicy();
    }
    apply(*policy);
}

QCoro::Task<std::optional<VersionGate::Policy>> VersionGate::fetch()
{
    const std::optional<QUrl> url = MakerHost::url(m_settings, kHostKey, QStringLiteral("/version.json"));
    if (!url)
        co_return std::nullopt;
    try {
        co_return Policy::decode(co_await MakerDocument::get(*url, m_lifetime.token()));
    } catch (const CancelledError&) {
        // Rethrown ahead of the catch-all, which would turn a cancel into an ordinary failed
        // fetch.
        throw;
    } catch (...) {
        co_return std::nullopt;
    }
}

VersionGate::Policy VersionGate::cachedPolicy() const
{
    const QDateTime fetchedAt
        = QDateTime::fromString(m_settings.string(kFetchedAtKey).value_or(QString()), Qt::ISODateWithMs);
    // A missing or unreadable time gives an invalid date and counts as expired. The bound is
    // exclusive: at 604799 seconds the policy still holds, at 604800 it is dropped.
    if (!fetchedAt.isValid() || fetchedAt.secsTo(Clock::sharedNow()) >= kCacheLifetimeSeconds)
        return {};
    return Policy::decode(m_settings.string(kPolicyKey).value_or(QString()).toUtf8()).value_or(Policy());
}

void VersionGate::storePolicy(const Policy& policy)
{
    const QByteArray json = policy.encode();
    if (json.isEmpty())
        return;
    m_settings.set(kPolicyKey, JSONValue(QString::fromUtf8(json)));
    // Renewed on each successful fetch even if the policy is unchanged, which restarts its
    // lifetime. UTC keeps the age right when the machine changes time zone.
    m_settings.set(kFetchedAtKey, JSONValue(Clock::sharedNow().toUTC().toString(Qt::ISODateWithMs)));
}

int64_t VersionGate::buildNumber(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    // Stricter than toLongLong, which would skip surrounding spaces: " 42" gives 0 here, "+42"
    // gives 42.
    if (!decimal.match(text).hasMatch())
        return 0;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    // Digits beyond the 64-bit range, such as 9223372036854775808, pass the pattern but fail the
    // conversion and also give 0.
    return ok ? value : 0;
}

int64_t VersionGate::currentBuild() { return buildNumber(AppVersion::buildNumber()); }

VersionGate::Level VersionGate::levelFor(int64_t build, const Policy& policy)
{
    // The minimum is tested first, so blocked wins even if the notice bound is the lower one. With
    // minimum 100 and notice 120, build 99 is blocked, 100 to 119 get the notice and 120 is ok.
    if (build < policy.minimumBuild)
        return Level::blocked;
    if (build < policy.noticeBuild)
        return Level::notice;
    return Level::ok;
}

void VersionGate::apply(const Policy& policy)
{
    const int64_t build = currentBuild();
    const Level level = levelFor(build, policy);
    if (level == m_level)
        return;
    // Set before the signal, so a slot that calls level() already sees the new value.
    m_level = level;
    const QString number = QString::number(build);
    switch (level) {
    case Level::ok: logInfo(QStringLiteral("Sürüm denetimi: bu derleme (build %1) güncel.").arg(number)); break;
    case Level::notice:
        logInfo(QStringLiteral("Sürüm denetimi: build %1 için güncelleme hatırlatması açıldı.").arg(number));
        break;
    case Level::blocked:
        logInfo(QStringLiteral("Sürüm denetimi: build %1 artık desteklenmiyor, uygulama kilitlendi.").arg(number));
        break;
    }
    Q_EMIT levelChanged(level);
}

} // namespace vorlex
