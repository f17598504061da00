// The meeting center's detection: when to look for a meeting window, and which meetings were
// offered or refused already.
#include "meetings/MeetingCenter.h"

#include "foundation/AppSettings.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"

#include <QtCore/QPointer>

namespace vorlex {

// Earlier state goes before the mode is read, so switching to off also cancels a waiting check and
// forgets which meetings were asked about or declined.
void MeetingCenter::startDetection()
{
    m_windowWatcher.stop();
    m_pendingCheck.cancel();
    m_memory.clear();
    m_pendingScope.clear();
    m_pendingScopeAll = false;
    m_lastLoggedTitles.reset();
    if (AppSettings::shared().meetingDetectionMode() == MeetingDetectionMode::off)
        return;
    // The watcher keeps this callback, so it holds a QPointer: a change reported after the center
    // is destroyed finds null and does nothing.
    const QPointer<MeetingCenter> self(this);
    m_windowWatcher.onChange = [self](const std::optional<QString>& bundleID) {
        if (self)
            self->scheduleDetectionCheck(bundleID);
    };
    m_windowWatcher.start(MeetingDetector::supportedBundleIDs());
    // Checks at once and without a scope, so a meeting that is already open needs no window change
    // to be found.
    runDetectionCheck(std::nullopt);
}

std::optional<MeetingDetector::Detection> MeetingCenter::detectForRecording()
{
    return MeetingDetector::detect(std::nullopt);
}

// Gathers a burst of changes into one check. Each call adds its id and restarts the delay, so a
// Zoom change followed by a Teams change within the delay gives one check scoped to both; one call
// without an id widens it to every application.
void MeetingCenter::scheduleDetectionCheck(const std::optional<QString>& bundleID)
{
    if (bundleID)
        m_pendingScope.insert(*bundleID);
    else
        m_pendingScopeAll = true;
    m_pendingCheck.cancel();
    const QPointer<MeetingCenter> self(this);
    m_pendingCheck = Job::start([self](CancelToken token) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(detectionDebounce, token);
        // A cancelled job leaves before touching the pending scope, so the ids it was waiting with
        // pass on to the job that replaced it.
        if (!self || token.isCancelled())
            co_return;
        std::optional<QSet<QString>> scope;
        if (!self->m_pendingScopeAll)
            scope = self->m_pendingScope;
        self->m_pendingScope.clear();
        self->m_pendingScopeAll = false;
        self->runDetectionCheck(scope);
    });
}

void MeetingCenter::runDetectionCheck(const std::optional<QSet<QString>>& scope)
{
    if (m_isRecording || !permissions)
        return;
    const PermissionStatus granted = permissions();
    if (!granted.screenRecording || !granted.microphone)
        return;
    const QPointer<MeetingCenter> self(this);
    const std::optional<MeetingDetector::Detection> detection = MeetingDetector::detect(scope, [self](const QString& text) {
        if (self)
            self->logDetectionTitles(text);
    });
    if (!detection) {
        forgetStaleMemory(std::nullopt, scope);
        return;
    }
    // Runs before the lookup and exempts the current meeting, so its asked and declined flags
    // survive however long ago it was last seen.
    forgetStaleMemory(detection->identity, scope);
    const QDateTime now = Clock::shared().now();
    if (auto known = m_memory.find(detection->identity); known != m_memory.end()) {
        // Refreshed even for a meeting already asked about or declined, so the forget interval
        // counts from the last sighting and not from the offer.
        known->lastSeen = now;
        if (known->asked || known->declined)
            return;
    } else {
        m_memory.insert(detection->identity, MeetingMemory{now, false, false, detection->source == MeetingSource::meet,
                                                           detection->bundleID});
    }
    logInfo(QStringLiteral("Toplantı algılandı: ") + MeetingDetector::applicationName(detection->source) + QStringLiteral(" \u2014 ")
            + detection->title + QStringLiteral(" [") + detection->identity + QStringLiteral("]"));
    // A callback that could not show the card leaves the meeting un-asked: the next check that
    // finds it offers it again.
    if (onMeetingDetected && onMeetingDetected(*detection) && self)
        if (auto entry = m_memory.find(detection->identity); entry != m_memory.end())
            entry->asked = true;
}

// An entry ages out only when its application was within the scope, because a check that did not
// look at an application says nothing about its meetings.
void MeetingCenter::forgetStaleMemory(const std::optional<QString>& currentIdentity,
                                      const std::optional<QSet<QString>>& scope)
{
    const QDateTime now = Clock::shared().now();
    for (auto it = m_memory.begin(); it != m_memory.end();) {
        const MeetingMemory& entry = it.value();
        // Declined is tested first, so a refused browser meeting gets the declined interval, not
        // the browser one.
        const double allowed = entry.declined         ? declinedForgetInterval
                               : entry.isBrowserBased ? browserForgetInterval
                                                      : appForgetInterval;
        // With no current identity the comparison is unequal for every key, which leaves the scope
        // alone to decide.
        const bool considered = it.key() != currentIdentity && (!scope || scope->contains(entry.bundleID));
        if (considered && double(entry.lastSeen.msecsTo(now)) / 1000.0 > allowed) {
            logInfo(QStringLiteral("Toplantı hafızası temizlendi (") + it.key()
                    + QStringLiteral(") \u2014 yeni toplantı yeniden sorulabilir."));
            it = m_memory.erase(it);
        } else {
            ++it;
        }
    }
}

void MeetingCenter::logDetectionTitles(const QString& text)
{
    // Compares with the latest text only: A, A, B, A is logged as A, B, A.
    if (m_lastLoggedTitles == text)
        return;
    m_lastLoggedTitles = text;
    logInfo(QStringLiteral("Toplantı algılama: ") + text);
}

void MeetingCenter::declineMeeting(const MeetingDetector::Detection& detection)
{
    // Replaces the existing entry or creates one, so a refusal holds even if the meeting was
    // forgotten while its card was showing.
    m_memory.insert(detection.identity, MeetingMemory{Clock::shared().now(), true, true,
                                                     detection.source == MeetingSource::meet, detection.bundleID});
    logInfo(QStringLiteral("Toplantı kaydı reddedildi: ") + detection.title
            + QStringLiteral(" \u2014 bu toplantı için bir daha sorulmayacak."));
}

} // namespace vorlex
