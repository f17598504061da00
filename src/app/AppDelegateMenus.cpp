// The delegate's menus, status item, URL scheme and reopen rule.
#include "app/AppDelegate.h"

#include "app/MainMenu.h"
#include "app/StatusItem.h"
#include "app/Updater.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "mcp/MCPOAuth.h"
#include "notch/NotchController.h"
#include "state/AppState.h"
#include "tasks/TaskCenter.h"

#include <QtCore/QPointer>
#include <QtQuick/QQuickWindow>
#include <QtWidgets/QSystemTrayIcon>

namespace vorlex {
namespace {

// A later launch's argument that is an address: a scheme and something after it.
std::optional<QUrl> argumentURL(const QString& argument)
{
    const QUrl url(argument, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.isLocalFile())
        return std::nullopt;
    return url;
}

} // namespace

MenuActions AppDelegate::menuActions()
{
    const QPointer<AppDelegate> self(this);
    MenuActions actions;
    actions.openSettings = [self] {
        if (self)
            self->openSettings();
    };
    actions.checkForUpdates = [self] {
        if (self)
            self->checkForUpdates();
    };
    actions.canCheckForUpdates = [] { return Updater::shared().canCheckForUpdates(); };
    actions.openChat = [self] {
        if (self)
            self->openChatFromMenu();
    };
    actions.stop = [self] {
        if (self)
            Q_EMIT self->stopRequested();
    };
    actions.quit = [self] {
        if (self)
            self->quit();
    };
    return actions;
}

void AppDelegate::buildMainMenu()
{
    // Replaced, never edited: the texts are those of the language at build time.
    m_mainMenu = std::make_unique<MainMenu>(menuActions());
}

void AppDelegate::buildStatusItem()
{
    // The old item leaves the tray before a new one is made, so there is never a second.
    statusItem.reset();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        logInfo(QStringLiteral("Masaüstünde sistem tepsisi yok — durum simgesi gösterilmiyor."));
        return;
    }
    statusItem = std::make_unique<StatusItem>(menuActions());
}

bool AppDelegate::validateMenuItem(const QAction* item) const
{
    const bool isUpdateCheck = (m_mainMenu && item == &m_mainMenu->checkForUpdatesAction())
                               || (statusItem && item == &static_cast<StatusItem*>(statusItem.get())->checkForUpdatesAction());
    return !isUpdateCheck || Updater::shared().canCheckForUpdates();
}

void AppDelegate::activateIsland()
{
    if (!notch)
        return;
    if (QQuickWindow* panel = notch->panel()) {
        panel->raise();
        panel->requestActivate();
    }
}

void AppDelegate::openSettings()
{
    state->openSettings();
    activateIsland();
}

void AppDelegate::openChatFromMenu() { openTypingMode(); }

void AppDelegate::checkForUpdates()
{
    // The updater's dialog comes to the front of its own accord.
    Updater::shared().checkForUpdates();
}

void AppDelegate::handleOpenURLs(const QList<QUrl>& urls)
{
    const QPointer<AppDelegate> self(this);
    for (const QUrl& url : urls) {
        if (url.scheme().compare(QLatin1String("vorlex"), Qt::CaseInsensitive) != 0)
            continue;
        // The sign-in matches it by its state and logs one it does not know.
        MCPOAuth::shared()->handleCallback(url);
        addDelayedWork(Job::start([self](CancelToken token) -> QCoro::Task<void> {
            co_await Clock::shared().sleep(urlReturnDelay, token);
            if (!self)
                co_return;
            self->state->openConnections();
            self->activateIsland();
        }));
    }
}

void AppDelegate::handleArguments(const QStringList& arguments)
{
    QList<QUrl> urls;
    for (const QString& argument : arguments)
        if (const std::optional<QUrl> url = argumentURL(argument))
            urls.append(*url);
    if (urls.isEmpty())
        handleReopen();
    else
        handleOpenURLs(urls);
}

bool AppDelegate::handleReopen()
{
    if (state->onboardingStep()) {
        activateIsland();
        return true;
    }
    const QPointer<AppDelegate> self(this);
    addDelayedWork(Job::start([self](CancelToken token) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(reopenDelay, token);
        if (!self)
            co_return;
        // A notification's answer has just opened its own page.
        if (self->lastNotificationRouteAt.isValid()
            && self->lastNotificationRouteAt.msecsTo(Clock::shared().now()) <= notificationRouteGrace.count())
            co_return;
        if (self->taskCenter && self->taskCenter->store().hasActiveTasks())
            self->openTasksPanel();
        else
            self->openSettings();
    }));
    return true;
}

} // namespace vorlex
