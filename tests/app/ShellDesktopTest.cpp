// The shell on the desktop harness: the status item in a tray whose watcher runs on the
// harness's session bus, and the accessibility switch of the harness's bus launcher reaching
// the delegate. Each clock step waits for the peer's answer first.
#include "StatusNotifierWatcher.h"

#include "app/AppDelegate.h"
#include "app/HotkeyMonitor.h"
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/Permissions.h"
#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "voice/SpeechService.h"

#include <QtCore/QFile>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtWidgets/QSystemTrayIcon>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

// The bus launcher's switch, as the desktop's accessibility setting flips it.
void setAccessibility(bool enabled)
{
    QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(enabled));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(set);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

QString logText()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ShellDesktopTest : public testing::Test {
protected:
    // The tray's host is looked for once per process, before the first status item.
    static void SetUpTestSuite()
    {
        s_watcher = new test::StatusNotifierWatcher;
        ASSERT_TRUE(s_watcher->startAndWait()) << "the watcher could not take its name";
    }
    static void TearDownTestSuite()
    {
        delete s_watcher;
        s_watcher = nullptr;
    }

    void SetUp() override
    {
        SettingsStore& settings = AppSettings::shared().defaults();
        // No permission requests at launch: the tour is not done.
        settings.remove(QStringLiteral("onboardingCompleted"));
        settings.remove(QStringLiteral("onboardingStep"));
    }

    // The delegate's timers go before the clock that armed them; the harness's accessibility
    // stays on for the next test.
    void TearDown() override
    {
        if (delegate) {
            EXPECT_TRUE(test::processEventsUntil([this] { return !delegate->hasDelayedWork(); }));
            delegate->shutDown();
        }
        delegate.reset();
        clock.reset();
        setAccessibility(true);
    }

    void launch()
    {
        delegate = std::make_unique<AppDelegate>();
        test::runTask(delegate->startUp());
        EXPECT_TRUE(test::processEventsUntil([&] { return !delegate->speech->preparing(); }));
    }

    static inline test::StatusNotifierWatcher* s_watcher = nullptr;
    std::unique_ptr<test::ManualClock> clock;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ShellDesktopTest, TwoLanguageChangesLeaveOneStatusItem)
{
    launch();
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    ASSERT_NE(delegate->statusItem, nullptr);
    EXPECT_EQ(delegate->statusItem->toolTip(), QStringLiteral("Vorlex"));
    ASSERT_TRUE(test::processEventsUntil([] { return s_watcher->items().size() == 1; }));
    const int registered = s_watcher->registrations();

    Localization& localization = Localization::shared();
    const AppLanguage was = localization.current();
    // Each change registers a new item once the old one has left the bus; the watcher tells of
    // each before the next change, as a person switching languages twice would see it.
    const auto registeredAfter = [&](int changes) {
        return test::processEventsUntil([&] {
            return s_watcher->registrations() == registered + changes && s_watcher->items().size() == 1;
        });
    };
    localization.setLanguage(was == AppLanguage::german ? AppLanguage::french : AppLanguage::german);
    ASSERT_TRUE(registeredAfter(1));
    localization.setLanguage(was);
    ASSERT_TRUE(registeredAfter(2));
    EXPECT_EQ(s_watcher->items().size(), 1);
    EXPECT_EQ(s_watcher->mostAtOnce(), 1) << "the old item left before the new one came";
}

TEST_F(ShellDesktopTest, GrantingAccessibilityRestartsTheHotkeysAfterTheWait)
{
    setAccessibility(false);
    clock = std::make_unique<test::ManualClock>();
    launch();
    AppState& state = *delegate->state;
    ASSERT_FALSE(state.permissions().accessibility);
    EXPECT_FALSE(delegate->hotkey->isFiltering()) << "without the permission nothing is grabbed";

    setAccessibility(true);
    // The launcher's PropertiesChanged has reached the delegate once its wait is armed.
    ASSERT_TRUE(test::processEventsUntil([&] { return clock->pendingTimers(AppDelegate::accessibilitySettleDelay) > 0; }));
    const QDateTime stamp = delegate->lastPermissionRefresh;
    clock->advance(AppDelegate::accessibilitySettleDelay - 1ms);
    EXPECT_EQ(delegate->lastPermissionRefresh, stamp);
    clock->advance(1ms);
    EXPECT_EQ(delegate->lastPermissionRefresh, clock->now());
    // The snapshot's checks answer from the bus, the sound server and the X server.
    ASSERT_TRUE(test::processEventsUntil([&] { return state.permissions().accessibility; }));
    EXPECT_TRUE(logText().contains(QStringLiteral("Erişilebilirlik izni verildi — kısayol dinleyicisi yenilendi.")));
    EXPECT_TRUE(delegate->hotkey->isFiltering()) << "the monitor started again with the permission";
    EXPECT_EQ(state.phase(), AppState::Phase::notice);
    EXPECT_EQ(state.title(), Localization::shared().string(QStringLiteral("status.ready")));
    EXPECT_EQ(state.detail(), Localization::shared().string(QStringLiteral("status.ready.detail")));
}

} // namespace
} // namespace vorlex
