/*
 * Reads the feed, compares its build number with the running one and reports the result. The
 * user's check and the daily one both go through checkAndShow, which awaits check and then decides
 * whether a dialog appears. While check waits for the feed, m_checking makes canCheckForUpdates
 * refuse another start. Failures travel as an Outcome; only a cancellation travels as an
 * exception, and the code it passes through touches no member, because the updater is gone by
 * then.
 */
#include "app/Updater.h"

#include "app/MakerDocument.h"
#include "app/UpdateDialog.h"
#include "app/VersionGate.h"
#include "metrics/MakerHost.h"
#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Executor.h"
#include "foundation/JSONValue.h"
#include "foundation/Job.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/SecureHost.h"
#include "foundation/SettingsStore.h"

#include <QtWidgets/QMessageBox>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

const QString kHostKey = QStringLiteral("updateHost");
constexpr Clock::Duration kCheckInterval = 24h;

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// Works on its own copies and not on the updater, so it can still unwind after the updater is
// destroyed. hostSet only picks the message when there is no address: a host that cannot be used,
// or none entered.
QCoro::Task<Updater::Outcome> readFeed(std::optional<QUrl> url, bool hostSet, CancelToken token)
{
    Updater::Outcome outcome;
    try {
        if (!url)
            throw AppError(text(hostSet ? "error.maker.badHost" : "error.update.noHost"));
        const std::optional<Updater::Release> release = Updater::decodeFeed(co_await MakerDocument::get(*url, token));
        if (!release)
            throw AppError(text("error.update.badFeed"));
        // Only the build number counts, not the version text. With build 120 running, a feed with
        // 121 offers an update, while 120 or 119 means up to date.
        if (release->build > VersionGate::currentBuild()) {
            outcome.kind = Updater::Outcome::Kind::available;
            outcome.release = release;
        } else {
            outcome.kind = Updater::Outcome::Kind::upToDate;
        }
    } catch (const CancelledError&) {
        // Must not become a failed outcome: check would then go on and write to members of a
        // destroyed updater.
        throw;
    } catch (...) {
        outcome.kind = Updater::Outcome::Kind::failed;
        outcome.error = errorDescription(std::current_exception());
    }
    co_return outcome;
}

} // namespace

Updater::Updater(SettingsStore& settings, QObject* parent) : QObject(parent), m_settings(settings)
{
    // A timer must not outlive the clock that armed it.
    m_clockHook = Clock::onReplaced([this] { armDailyCheck(); });
    armDailyCheck();
}

Updater::~Updater()
{
    m_lifetime.cancel();
    // The pointer is null if the user has already closed the dialog, and deleting null does
    // nothing.
    delete m_dialog;
}

Updater& Updater::shared()
{
    // Never deleted, so its destructor, which may delete a widget, does not run during static
    // destruction.
    static Updater* updater = new Updater(AppSettings::shared().defaults());
    return *updater;
}

bool Updater::canCheckForUpdates() const
{
    // A host of nothing but spaces counts as not set.
    return !m_checking && !m_settings.string(kHostKey).value_or(QString()).trimmed().isEmpty();
}

void Updater::checkForUpdates()
{
    if (canCheckForUpdates())
        Job::start([this](CancelToken) { return checkAndShow(true); });
}

void Updater::armDailyCheck()
{
    m_dailyTimer = Clock::shared().schedule(kCheckInterval, [this] {
        // Arming again replaces m_dailyTimer, the very timer whose callback is running, so it is
        // handed to postTo instead of being done inside the callback. The next day is armed first,
        // whether or not a check can start now.
        postTo(this, [this] {
            armDailyCheck();
            if (canCheckForUpdates())
                Job::start([this](CancelToken) { return checkAndShow(false); });
        });
    });
}

QCoro::Task<Updater::Outcome> Updater::check()
{
    m_checking = true;
    const bool hostSet = !m_settings.string(kHostKey).value_or(QString()).trimmed().isEmpty();
    // Cancelled only when the updater goes: nothing of it may be touched then.
    const Outcome outcome = co_await readFeed(MakerHost::url(m_settings, kHostKey, QStringLiteral("/update.json")),
                                              hostSet, m_lifetime.token());
    m_checking = false;
    switch (outcome.kind) {
    case Outcome::Kind::upToDate:
        logInfo(QStringLiteral("Güncelleme denetimi: bu derleme (build %1) en yeni sürüm.").arg(VersionGate::currentBuild()));
        break;
    case Outcome::Kind::available:
        logInfo(QStringLiteral("Güncelleme denetimi: yeni sürüm var (%1, build %2).")
                    .arg(outcome.release->version)
                    .arg(outcome.release->build));
        break;
    case Outcome::Kind::failed: logError(QStringLiteral("Güncelleme denetimi başarısız: ") + outcome.error); break;
    }
    co_return outcome;
}

QCoro::Task<void> Updater::checkAndShow(bool userStarted)
{
    Outcome outcome;
    try {
        outcome = co_await check();
    } catch (const CancelledError&) {
        co_return;
    }
    // A daily check interrupts the user only for a newer build; its other results go to the log
    // alone.
    if (userStarted || outcome.kind == Outcome::Kind::available)
        show(outcome);
}

void Updater::show(const Outcome& outcome)
{
    // At most one result stays open: the earlier dialog closes before the new one takes its place.
    if (m_dialog)
        m_dialog->close();
    m_dialog = UpdateDialog::create(outcome);
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

// Gives a release only when all three members are present and usable, so callers need no further
// tests.
std::optional<Updater::Release> Updater::decodeFeed(const QByteArray& json)
{
    const JSONValue feed = JSONValue::parse(json);
    const JSONValue* build = feed.member("build");
    const JSONValue* version = feed.member("version");
    const JSONValue* url = feed.member("url");
    if (!build || !version || !version->isString() || !url || !url->isString())
        return std::nullopt;
    const std::optional<int64_t> number = build->intValue();
    // Refuses a build that is not a whole number: no integer turned back into a double equals
    // 12.5.
    if (!number || double(*number) != *build->numberValue())
        return std::nullopt;
    const QString versionText = version->toQString().trimmed();
    const QUrl page(url->toQString(), QUrl::StrictMode);
    // The page opens in the browser: only a web address, never a file or another program's scheme.
    if (versionText.isEmpty() || !page.isValid() || page.host().isEmpty() || !isSecureOrLoopback(page))
        return std::nullopt;
    return Release{*number, versionText, page};
}

} // namespace vorlex
