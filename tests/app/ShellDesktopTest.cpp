// The shell on the desktop harness: the status item in a tray whose watcher runs on the
// harness's session bus, and the accessibility switch of the harness's bus launcher reaching
// the delegate. Each clock step waits for the peer's answer first.
#include "StatusNotifierWatcher.h"

#include "app/AppDelegate.h"
#include "app/HotkeyMonitor.h"
#include "app/StatusItem.h"
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/Permissions.h"
#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"
#include "support/RunTask.h"
#include "voice/SpeechService.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusVariant>
#include <QtGui/QIcon>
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

// The status item's symbolic glyph installed in a hicolor theme under folder, as `cmake --install`
// puts it.
void installSymbolicGlyph(const QString& folder)
{
    const QString theme = folder + QStringLiteral("/hicolor");
    ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/symbolic/apps")));
    QFile index(theme + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=symbolic/apps\n\n"
                "[symbolic/apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    index.close();
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORLEX_ICONS_DIR "/vorlex-symbolic.svg"),
                            theme + QStringLiteral("/symbolic/apps/vorlex-symbolic.svg")));
}

QVariant itemProperty(const QString& service, const char* name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QString::fromLatin1(name);
    // The item is this process's own: it answers from the event loop.
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(get);
    EXPECT_TRUE(test::processEventsUntil([&] { return call.isFinished(); }));
    const QDBusMessage reply = call.reply();
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// The sizes of an item's IconPixmap (a(iiay)), each with as many ARGB bytes as it claims.
QList<QSize> pixmapSizes(const QVariant& value)
{
    QList<QSize> sizes;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray data;
        argument.beginStructure();
        argument >> width >> height >> data;
        argument.endStructure();
        if (data.size() == qsizetype(width) * height * 4)
            sizes.append(QSize(width, height));
    }
    argument.endArray();
    return sizes;
}

// A panel finds the item's glyph by its name in its icon theme and recolours it as its own
// symbolic icons; hosts that take pixmaps still get them.
TEST_F(ShellDesktopTest, TheStatusItemNamesItsSymbolicGlyphBesideItsPixmaps)
{
    const QString icons = test::TemporaryHome::path() + QStringLiteral("/icons");
    installSymbolicGlyph(icons);
    const QStringList searched = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths({icons});
    launch();
    ASSERT_TRUE(test::processEventsUntil([] { return s_watcher->items().size() == 1; }));
    const QString service = s_watcher->items().first();
    EXPECT_EQ(itemProperty(service, "IconName").toString(), StatusItem::symbolicIconName());
    // Qt adds the sizes panels ask for most to the glyph's own.
    const QList<QSize> sizes = pixmapSizes(itemProperty(service, "IconPixmap"));
    EXPECT_TRUE(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(32, 32))) << sizes.size() << " pixmaps";
    QIcon::setThemeSearchPaths(searched);

    // GTK's icon theme, as GNOME's and Xfce's panels use it, loads the glyph in the colour it
    // asks for.
    QProcess gtk;
    gtk.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
theme = Gtk.IconTheme()
theme.set_search_path([sys.argv[1]])
info = theme.lookup_icon("vorlex-symbolic", 32, 0)
pixbuf, _ = info.load_symbolic(Gdk.RGBA(1, 0, 0, 1), None, None, None)
data, stride, n = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
seen = set()
for y in range(pixbuf.get_height()):
    for x in range(pixbuf.get_width()):
        p = data[y * stride + x * n: y * stride + x * n + n]
        if p[3] > 200:
            seen.add(tuple(p[:3]))
print(sorted(seen))
)"), icons});
    ASSERT_TRUE(gtk.waitForFinished(30000));
    EXPECT_EQ(gtk.exitCode(), 0) << gtk.readAllStandardError().toStdString();
    EXPECT_EQ(gtk.readAllStandardOutput().trimmed(), "[(255, 0, 0)]") << "every opaque pixel of the glyph in the panel's colour";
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
