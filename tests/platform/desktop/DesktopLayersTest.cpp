/*
 * Exercises the X11 connection, the window, display and desktop entry lookups and the
 * accessibility naming on the desktop that DesktopHarness sets up for the whole program. The
 * window test starts a real fixture application and compares what the lookups report with what the
 * fixture knows about itself. The rest mostly run tables of inputs and expected answers. The tests
 * share one process, and so the X connection and the environment variables: a test that changes
 * either has to put it back.
 */
#include "platform/accessibility/AXNames.h"
#include "platform/accessibility/AccessibilityEnabler.h"
#include "platform/windows/DesktopEntries.h"
#include "platform/windows/DisplayList.h"
#include "platform/windows/RunningApplication.h"
#include "platform/windows/WindowList.h"
#include "platform/x11/X11Connection.h"
#include "support/DesktopFixture.h"
#include "support/DesktopHarness.h"
#include "support/RunTask.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using test::DesktopFixture;

// Registering from a static initializer puts the harness in place before the tests are run, and
// the framework takes ownership of the pointer. The variable exists only to hold that initializer.
[[maybe_unused]] auto* const harness = testing::AddGlobalTestEnvironment(new test::DesktopHarness);

TEST(X11Connection, CachesAtomsAndHandsOutEvents)
{
    X11Connection& x = *X11Connection::shared();
    const xcb_atom_t atom = x.atom("VORLEX_TEST_PROPERTY");
    ASSERT_NE(atom, xcb_atom_t(XCB_ATOM_NONE));
    EXPECT_EQ(x.atom("VORLEX_TEST_PROPERTY"), atom);

    const xcb_window_t window = xcb_generate_id(x.connection());
    // The server reports property changes only to clients that selected them on the window;
    // without this mask the handler below would never count.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(x.connection(), XCB_COPY_FROM_PARENT, window, x.root(), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen()->root_visual, XCB_CW_EVENT_MASK, &mask);
    int seen = 0;
    auto subscription = x.subscribe([&](const xcb_generic_event_t& event) {
        // The top bit of response_type marks an event sent by another client, so it is masked off
        // before comparing: 0x9c and 0x1c both count as a property notification (28).
        if ((event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY
            && reinterpret_cast<const xcb_property_notify_event_t&>(event).atom == atom)
            ++seen;
    });
    const uint32_t values[] = {7, 8, 9};
    xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, window, atom, XCB_ATOM_CARDINAL, 32, 3, values);
    // xcb queues requests on the client side; until they are flushed the server has not seen the
    // change and no event can come.
    x.flush();
    ASSERT_TRUE(test::processEventsUntil([&] { return seen == 1; }));
    EXPECT_EQ(x.cardinals(window, atom, XCB_ATOM_CARDINAL), (std::vector<uint32_t>{7, 8, 9}));
    // The property is stored as CARDINAL, so asking for it as WINDOW gives an empty list rather
    // than reinterpreted numbers.
    EXPECT_TRUE(x.cardinals(window, atom, XCB_ATOM_WINDOW).empty());

    // A handle that is gone gets nothing more.
    subscription.reset();
    // This change would raise seen to 2 if the handler were still subscribed.
    xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, window, atom, XCB_ATOM_CARDINAL, 32, 1, values);
    xcb_destroy_window(x.connection(), window);
    x.flush();
    bool destroyed = false;
    auto watcher = x.subscribe([&](const xcb_generic_event_t& event) {
        destroyed = destroyed || (event.response_type & 0x7f) == XCB_DESTROY_NOTIFY;
    });
    // The result is not asserted. The wait gives late events up to half a second to be handed out
    // before the count is compared.
    test::processEventsUntil([&] { return destroyed; }, std::chrono::milliseconds(500));
    EXPECT_EQ(seen, 1);
}

TEST(WindowList, NamesTheWindowsAndTheirApplications)
{
    auto fixture = DesktopFixture::start(DesktopFixture::Toolkit::tree, {QStringLiteral("--buttons"), QStringLiteral("1")});
    ASSERT_NE(fixture, nullptr);
    ASSERT_TRUE(WindowList::available());
    const auto active = WindowList::active();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->id, fixture->window());
    EXPECT_EQ(active->pid, fixture->pid());
    EXPECT_EQ(active->className, QStringLiteral("TreeFixture"));
    EXPECT_EQ(active->title, QStringLiteral("Tree Fixture"));
    EXPECT_TRUE(active->normal);
    EXPECT_EQ(active->frame.size(), QSize(480, 600));
    const auto windows = WindowList::frontToBack();
    ASSERT_FALSE(windows.empty());
    // The list begins with the topmost window, which here is also the active one.
    EXPECT_EQ(windows.front().id, fixture->window());

    const RunningApplication app = RunningApplication::forWindow(*active);
    EXPECT_EQ(app.name, QStringLiteral("Tree Fixture"));
    EXPECT_EQ(app.bundleID, QStringLiteral("com.kestrova.TreeFixture"));
    EXPECT_TRUE(app.executable.endsWith(QStringLiteral("/vorlex_fixture_tree")));
    ASSERT_TRUE(app.launchDate);
    // The tolerance works in both directions, so a start time rounded slightly into the future
    // passes as well.
    EXPECT_LE(std::abs(app.launchDate->secsTo(QDateTime::currentDateTimeUtc())), 120);
    EXPECT_FALSE(app.isTerminated());
    // The key joins the application's id and its start time in whole seconds, so a later launch of
    // the same application gets a different key.
    EXPECT_EQ(AccessibilityEnabler::launchKey(app),
              QStringLiteral("com.kestrova.TreeFixture|%1").arg(app.launchDate->toSecsSinceEpoch()));
    // The same app value answers false before the kill and true after it, so isTerminated() has to
    // look at the process each time and not at a state stored when the value was made.
    fixture->kill();
    EXPECT_TRUE(app.isTerminated());
}

TEST(WindowList, CountsAsUnavailableOnWayland)
{
    qputenv("XDG_SESSION_TYPE", "wayland");
    EXPECT_FALSE(WindowList::available());
    EXPECT_TRUE(WindowList::frontToBack().empty());
    EXPECT_TRUE(DisplayList::displays().empty());
    // The variable belongs to the whole process, and tests that need the X11 desktop may follow.
    // The checks above are EXPECT and not ASSERT, so this line is reached even when one of them
    // fails.
    qputenv("XDG_SESSION_TYPE", "x11");
}

TEST(DisplayList, ListsThePrimaryDisplayFirst)
{
    const std::vector<DisplayInfo> displays = DisplayList::displays();
    ASSERT_FALSE(displays.empty());
    EXPECT_TRUE(displays.front().primary);
    EXPECT_EQ(displays.front().frame, QRect(0, 0, 1920, 1080));

    // Two displays side by side, meeting at x = 100. The window at x = 90, 40 wide and 20 high,
    // covers 10 * 20 = 200 pixels of the first and 30 * 20 = 600 of the second, so the second is
    // chosen. At x = 80 both get 400, and the first wins. The window at 500, 500 touches neither
    // and has no display.
    const std::vector<DisplayInfo> two{{1, QRect(0, 0, 100, 100), true}, {2, QRect(100, 0, 100, 100), false}};
    const struct {
        QRect window;
        std::optional<uint32_t> display;
    } cases[] = {
        // The larger overlap wins, the first display a tie.
        {QRect(10, 10, 20, 20), 1}, {QRect(90, 10, 40, 20), 2}, {QRect(80, 10, 40, 20), 1}, {QRect(500, 500, 5, 5), {}},
    };
    for (const auto& c : cases) {
        const auto display = DisplayList::displayForRect(two, c.window);
        EXPECT_EQ(display ? std::optional(display->id) : std::nullopt, c.display);
    }
}

TEST(DesktopEntries, FindAnApplicationByClassIdOrProgram)
{
    // A null id means that no entry may match. In the fourth row neither class nor instance fits
    // an entry, so the executable decides.
    const struct {
        const char* className;
        const char* instance;
        const char* executable;
        const char* id;
    } cases[] = {
        {"GtkFixture", "", "", "com.kestrova.GtkFixture"},
        {"", "vorlex_fixture_qt", "", "com.kestrova.QtFixture"},
        {"", "com.kestrova.TreeFixture", "", "com.kestrova.TreeFixture"},
        {"Other", "other", "/opt/build/vorlex_fixture_tree", "com.kestrova.TreeFixture"},
        {"Other", "other", "/usr/bin/nothing-here", nullptr},
    };
    for (const auto& c : cases) {
        const auto match = DesktopEntries::find(QString::fromLatin1(c.className), QString::fromLatin1(c.instance),
                                                QString::fromLatin1(c.executable));
        // Both sides become strings, with "none" for no match, so a failure prints readable ids.
        EXPECT_EQ(match ? match->id.toStdString() : std::string("none"), c.id ? c.id : "none") << c.className;
    }

    // A terminal emulator says so among its categories.
    QFile entry(test::DesktopHarness::instance()->dataDir() + QStringLiteral("/applications/com.kestrova.Term.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Term\nExec=kestrova-term\nStartupWMClass=KestrovaTerm\n"
                "Categories=GTK;System;TerminalEmulator;\n");
    // Closing writes out the buffered text; the lookup below reads the file by itself.
    entry.close();
    // Lookups have already run above, so find() must also notice an entry that was added after its
    // first use.
    const auto terminal = DesktopEntries::find(QStringLiteral("KestrovaTerm"), QString(), QString());
    ASSERT_TRUE(terminal);
    EXPECT_TRUE(terminal->terminal);
    EXPECT_FALSE(DesktopEntries::find(QStringLiteral("GtkFixture"), QString(), QString())->terminal);
    // The data folder is shared by the whole program, so the entry must not stay behind.
    entry.remove();
}

TEST(AccessibilityEnabler, TellsTheEnginesApart)
{
    // The last row begins with "chrome" and is still expected to be false, so a plain prefix test
    // on the file name would not do.
    const struct {
        const char* executable;
        bool chromium;
    } cases[] = {
        {"/opt/google/chrome/chrome", true},  {"/usr/lib/slack/electron", true}, {"/usr/bin/chromium", true},
        {"/usr/bin/google-chrome-stable", true}, {"/usr/bin/gedit", false},     {"/usr/bin/chromedriverx", false},
    };
    for (const auto& c : cases) {
        RunningApplication app;
        app.executable = QString::fromLatin1(c.executable);
        EXPECT_EQ(AccessibilityEnabler::needsManualAccessibility(app), c.chromium) << c.executable;
    }
    RunningApplication self;
    self.pid = QCoreApplication::applicationPid();
    EXPECT_FALSE(AccessibilityEnabler::isGeckoApp(self));
}

TEST(AXNames, MapsRolesAndActions)
{
    // A State value is a bit position, not a mask. The shift is done in 64 bits because the set of
    // states is 64 bits wide.
    const uint64_t multiLine = 1ull << int(AXNames::State::multiLine);
    // Role 61 appears twice: alone it is a text field, with the multiLine bit a text area, so the
    // role number is not enough. A number outside the known roles gives AXUnknown rather than a
    // failure.
    const struct {
        uint32_t role;
        uint64_t states;
        const char* ax;
        const char* subrole;
    } roles[] = {
        {43, 0, "AXButton", ""},      {40, 0, "AXTextField", "AXSecureTextField"}, {61, 0, "AXTextField", ""},
        {61, multiLine, "AXTextArea", ""}, {79, 0, "AXTextField", ""}, {29, 0, "AXStaticText", ""},
        {48, 0, "AXScrollBar", ""},   {95, 0, "AXWebArea", ""},                    {9999, 0, "AXUnknown", ""},
    };
    for (const auto& c : roles) {
        const AXNames::RoleName name = AXNames::role(c.role, c.states);
        EXPECT_EQ(name.role, QString::fromLatin1(c.ax)) << c.role;
        EXPECT_EQ(name.subrole, QString::fromLatin1(c.subrole)) << c.role;
    }
    for (const char* press : {"click", "Press", "activate", "Toggle", "jump"})
        EXPECT_EQ(AXNames::action(QString::fromLatin1(press)), QStringLiteral("AXPress")) << press;
    EXPECT_EQ(AXNames::action(QStringLiteral("ShowMenu")), QStringLiteral("AXShowMenu"));
    // A name without a counterpart gives an empty result, which callers have to check before using
    // it.
    EXPECT_FALSE(AXNames::action(QStringLiteral("SetFocus")));
}

} // namespace
} // namespace vorlex
