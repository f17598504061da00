// The delegate's observers: the permissions, the menu and settings pages, the language.
#include "app/AppDelegate.h"

#include "app/AccessibilityStatusWatcher.h"
#include "app/HotkeyMonitor.h"
#include "foundation/AppSettings.h"
#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Permissions.h"
#include "foundation/Subscribe.h"
#include "state/AppState.h"
#include "voice/Speaker.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>

namespace vorlex {

void AppDelegate::observePermissions()
{
    m_accessibilityWatcher = std::make_unique<AccessibilityStatusWatcher>();
    permissionObservers.push_back(connect(m_accessibilityWatcher.get(), &AccessibilityStatusWatcher::changed, this,
                                          &AppDelegate::onAccessibilityChanged));
    permissionObservers.push_back(connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                          [this](Qt::ApplicationState applicationState) {
                                              if (applicationState == Qt::ApplicationActive)
                                                  onAppActivated();
                                          }));
    // The menu or the settings page opening; the menu's closing is no reason to look.
    panelObserver = subscribe(state.get(), &AppState::menuOpenChanged, &AppState::menuOpen, this, [this](bool open) {
        if (open)
            refreshPermissionsIfStale(false);
    });
    settingsObserver = subscribe(state.get(), &AppState::settingsOpenChanged, &AppState::settingsOpen, this, [this](bool open) {
        if (open)
            refreshPermissionsIfStale(false);
        else
            onSettingsClosed();
    });
}

void AppDelegate::observeLanguage()
{
    languageObserver = connect(&Localization::shared(), &Localization::languageChanged, this,
                               &AppDelegate::applyLanguageChange);
}

void AppDelegate::refreshPermissionsIfStale(bool force)
{
    const QDateTime now = Clock::shared().now();
    if (!force && lastPermissionRefresh.isValid()
        && lastPermissionRefresh.msecsTo(now) < permissionRefreshThrottle.count())
        return;
    lastPermissionRefresh = now;
    const QPointer<AppDelegate> self(this);
    addDelayedWork(Job::start([self](CancelToken) -> QCoro::Task<void> {
        if (self)
            co_await self->applyPermissionSnapshot();
    }));
}

void AppDelegate::onAccessibilityChanged()
{
    const QPointer<AppDelegate> self(this);
    // The desktop's own bus takes a moment to follow the switch.
    addDelayedWork(Job::start([self](CancelToken token) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(accessibilitySettleDelay, token);
        if (!self)
            co_return;
        self->lastPermissionRefresh = Clock::shared().now();
        co_await self->applyPermissionSnapshot();
    }));
}

void AppDelegate::onAppActivated() { refreshPermissionsIfStale(true); }

QCoro::Task<void> AppDelegate::applyPermissionSnapshot()
{
    const QPointer<AppDelegate> self(this);
    // Each check runs in another process or thread with its own time-out; the main loop only
    // waits for the answers.
    const PermissionStatus fresh = co_await Permissions::snapshot();
    if (!self)
        co_return;
    const PermissionStatus previous = state->permissions();
    if (fresh == previous)
        co_return;
    const bool accessibilityGranted = fresh.accessibility && !previous.accessibility;
    state->setPermissions(fresh);
    if (!accessibilityGranted)
        co_return;
    logInfo(QStringLiteral("Erişilebilirlik izni verildi — kısayol dinleyicisi yenilendi."));
    // Now with the global monitors and the key grabs that need the permission.
    restartHotkeys(true);
    const Localization& texts = Localization::shared();
    state->showNotice(texts.string(QStringLiteral("status.ready")), texts.string(QStringLiteral("status.ready.detail")));
}

void AppDelegate::addDelayedWork(Job job)
{
    std::erase_if(m_delayedWork, [](const Job& done) { return done.isFinished(); });
    m_delayedWork.push_back(std::move(job));
}

bool AppDelegate::hasDelayedWork() const
{
    return std::any_of(m_delayedWork.begin(), m_delayedWork.end(), [](const Job& job) { return !job.isFinished(); });
}

void AppDelegate::onSettingsClosed() { prepareSpeech(); }

void AppDelegate::applyLanguageChange()
{
    buildMainMenu();
    buildStatusItem();
    prepareSpeech();
    const QPointer<AppDelegate> self(this);
    Job::start([self, locale = AppSettings::shared().speechLocale()](CancelToken) -> QCoro::Task<void> {
        if (self)
            co_await self->speaker->voicesForLanguage(locale);
    });
}

void AppDelegate::showSettingsCannotSave(const QString& cause)
{
    state->showNotice(Localization::shared().string(QStringLiteral("status.settingsNotSaved")), cause);
}

void AppDelegate::showSettingsReset(const QString& asidePath)
{
    const Localization& texts = Localization::shared();
    state->showNotice(texts.string(QStringLiteral("status.settingsReset")),
                      texts.format(QStringLiteral("status.settingsReset.detail"), {asidePath}));
}

} // namespace vorlex
