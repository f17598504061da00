// The hotkey monitor on the desktop harness's X server, driven through XTest as a keyboard
// would be. Each step waits until the monitor has read the key (its state or a call shows it)
// before the manual clock moves; the focused Qt fixture reports the keys that reached it.
#include "app/HotkeyMonitor.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "platform/x11/X11Connection.h"
#include "support/DesktopFixture.h"
#include "support/DesktopHarness.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorlex {
namespace {

using namespace std::chrono_literals;
using test::DesktopFixture;

// The variable exists only so that its initializer runs before main starts the tests. GoogleTest
// takes ownership of the environment, so nothing here deletes it, and sets it up before the first
// test.
[[maybe_unused]] auto* const harness = testing::AddGlobalTestEnvironment(new test::DesktopHarness);

// The tests press this key as Command; the Control of the talk chord is the separate
// KeyMap::xkLeftControl.
constexpr uint8_t kRightControl = 105;
// No test may type X for its own purposes, because keysBeforeSentinel stops reading at the first
// X.
constexpr uint8_t kSentinel = 53; // X

// A keyboard of its own: a second client that types through XTest.
class Keyboard {
public:
    Keyboard() : m_connection(xcb_connect(qgetenv("DISPLAY").constData(), nullptr)) {}
    ~Keyboard() { xcb_disconnect(m_connection); }

    void press(uint8_t keycode) { fake(XCB_KEY_PRESS, keycode); }
    // Returns once the server has handled every key sent so far.
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }
    void release(uint8_t keycode) { fake(XCB_KEY_RELEASE, keycode); }
    void type(uint8_t keycode)
    {
        press(keycode);
        release(keycode);
    }
    xcb_connection_t* connection() const { return m_connection; }

private:
    // Key events carry no position, so the root window and coordinates are left at none and zero.
    // The time field is a delay here, and XCB_CURRENT_TIME means none.
    void fake(uint8_t type, uint8_t keycode)
    {
        xcb_test_fake_input(m_connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // xcb only buffers requests. Without the flush the key could stay in this client while the
        // test waits for the monitor to read it.
        xcb_flush(m_connection);
    }

    xcb_connection_t* m_connection;
};

class HotkeyDesktopTest : public testing::Test {
protected:
    // Sets up everything except starting the monitor. Each test calls start itself, since the
    // permission argument differs and a callback may have to be replaced first. A failed assertion
    // here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_NE(X11Connection::shared(), nullptr);
        fixture = DesktopFixture::start(DesktopFixture::Toolkit::qt);
        ASSERT_NE(fixture, nullptr);
        ASSERT_TRUE(fixture->call(QStringLiteral("Reset")));
        // The callbacks append to one list, so comparing it as a whole checks order and repeats as
        // well as presence.
        monitor.onEngage = [this] { calls.push_back("engage"); };
        monitor.onRelease = [this](bool tap) { calls.push_back(tap ? "release tap" : "release hold"); };
        monitor.onClipboard = [this] { calls.push_back("clipboard"); };
        monitor.onConfirm = [this] { calls.push_back("confirm"); };
        monitor.onDoubleTapControl = [this] { calls.push_back("double control"); };
    }

    // Members are destroyed in reverse order, so calls goes before the monitor whose callbacks
    // write to it. Stopping here happens while both still exist. A test may already have stopped
    // the monitor, so stop has to accept a second call.
    void TearDown() override { monitor.stop(); }

    bool waitFor(const std::string& call)
    {
        // An entry from anywhere in the list satisfies this at once, including an old one. A test
        // that waits for the same name again must clear calls first.
        return test::processEventsUntil([&] { return std::find(calls.begin(), calls.end(), call) != calls.end(); });
    }
    bool waitUntil(const std::function<bool()>& condition) { return test::processEventsUntil(condition); }

    // Types the sentinel and waits for the fixture to get it; the keys it got before, by name.
    QStringList keysBeforeSentinel()
    {
        // Keys arrive in the order they were typed, so once X is reported, an earlier key missing
        // from the reports did not reach the fixture. This proves an absence without a fixed
        // sleep.
        keyboard.type(kSentinel);
        EXPECT_TRUE(fixture->waitForReport(QStringLiteral("key"), QStringLiteral("name"), QStringLiteral("X")));
        QStringList keys;
        for (const DesktopFixture::Report& report : fixture->reports()) {
            if (report.kind != QLatin1String("key"))
                continue;
            if (report.detail == QLatin1String("X"))
                break;
            keys.push_back(report.detail);
        }
        // An X left behind would satisfy the next wait immediately and end its loop too early.
        fixture->clearReports();
        return keys;
    }

    static QString logText()
    {
        flushLog();
        QFile file(Paths::logFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Declared before the monitor, so it is constructed first and destroyed after it.
    test::ManualClock clock;
    HotkeyMonitor monitor{KeyMap()};
    Keyboard keyboard;
    std::unique_ptr<DesktopFixture> fixture;
    std::vector<std::string> calls;
};

TEST_F(HotkeyDesktopTest, ControlOptionTapAndHold)
{
    monitor.start(true);
    ASSERT_TRUE(monitor.isFiltering());
    // The two times sit on either side of the limit: 390 ms is still a tap, while exactly 400 ms
    // already counts as a hold.
    for (const auto& [held, expected] : {std::pair(390ms, "release tap"), std::pair(400ms, "release hold")}) {
        calls.clear();
        keyboard.press(KeyMap::xkLeftControl);
        ASSERT_TRUE(waitUntil([&] { return monitor.flags() == KeyMap::control; }));
        keyboard.press(KeyMap::xkLeftAlt);
        ASSERT_TRUE(waitFor("engage"));
        // The clock may move only after the engage call, since the held time counts from there.
        clock.advance(held);
        keyboard.release(KeyMap::xkLeftAlt);
        ASSERT_TRUE(waitFor(expected)) << held.count();
        keyboard.release(KeyMap::xkLeftControl);
        ASSERT_TRUE(waitUntil([&] { return monitor.flags() == 0; }));
        // Control goes down once per round, with no clock time between its release and the next
        // press. The exact list therefore also shows that a Control used in the chord does not
        // count towards a double tap.
        EXPECT_EQ(calls, (std::vector<std::string>{"engage", expected}));
    }
}

TEST_F(HotkeyDesktopTest, ControlTwiceCountsOnlyWithoutCapsLock)
{
    monitor.start(true);
    const auto tapControl = [&] {
        keyboard.press(KeyMap::xkLeftControl);
        // Tests the Control bit alone, because in the second half the Caps Lock bit stays set
        // throughout the taps.
        EXPECT_TRUE(waitUntil([&] { return monitor.flags() & KeyMap::control; }));
        keyboard.release(KeyMap::xkLeftControl);
        EXPECT_TRUE(waitUntil([&] { return !(monitor.flags() & KeyMap::control); }));
    };
    tapControl();
    clock.advance(400ms);
    tapControl();
    // No wait is needed: tapControl returns only after the monitor has read the release.
    EXPECT_EQ(calls, (std::vector<std::string>{"double control"}));

    // Caps Lock comes from the keyboard's lock state, switched by its key.
    keyboard.type(KeyMap::xkCapsLock);
    ASSERT_TRUE(waitUntil([&] { return monitor.flags() == KeyMap::capsLock; }));
    clock.advance(1s);
    // These taps have no clock time between them, closer than the 400 ms pair that counted above,
    // so the gap cannot be why they are ignored.
    tapControl();
    tapControl();
    // The lock state belongs to the X server and outlives this test. Left on, it would keep flags
    // from returning to 0 in the tests that wait for that.
    keyboard.type(KeyMap::xkCapsLock);
    ASSERT_TRUE(waitUntil([&] { return monitor.flags() == 0; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"double control"}));
}

TEST_F(HotkeyDesktopTest, CommandTwiceThenVOpensTheClipboardAndTheVGoesNowhere)
{
    monitor.start(true);
    fixture->clearReports();
    keyboard.press(kRightControl);
    ASSERT_TRUE(waitUntil([&] { return monitor.state().commandTapCandidate; }));
    keyboard.release(kRightControl);
    // The deadline is set when the release is read. Moving the clock before then would start the
    // period 300 ms late and the gap would not be tested.
    ASSERT_TRUE(waitUntil([&] { return monitor.state().commandTapDeadline > 0ms; }));
    clock.advance(300ms);
    keyboard.press(kRightControl);
    ASSERT_TRUE(waitUntil([&] { return monitor.state().commandArmed; }));
    keyboard.type(KeyMap::xkV);
    ASSERT_TRUE(waitFor("clipboard"));
    keyboard.release(kRightControl);
    ASSERT_TRUE(waitUntil([&] { return monitor.flags() == 0; }));
    // Looks for V alone, since the list may also hold the modifier's own presses.
    EXPECT_FALSE(keysBeforeSentinel().contains(QStringLiteral("V")));

    // A plain Command+V goes on to the application.
    keyboard.press(kRightControl);
    keyboard.type(KeyMap::xkV);
    keyboard.release(kRightControl);
    EXPECT_TRUE(keysBeforeSentinel().contains(QStringLiteral("V")));
    // The clock has not moved since the armed press, so the single entry also shows that one
    // double tap opens the clipboard once and does not stay armed for the next Command+V.
    EXPECT_EQ(calls, (std::vector<std::string>{"clipboard"}));
}

TEST_F(HotkeyDesktopTest, ConfirmSwallowsReturnButNotCommandReturn)
{
    monitor.start(true);
    monitor.setNeeds(HotkeyMonitor::FilterNeed::confirm);
    fixture->clearReports();
    keyboard.type(KeyMap::xkReturn);
    ASSERT_TRUE(waitFor("confirm"));
    EXPECT_FALSE(keysBeforeSentinel().contains(QStringLiteral("Return")));

    keyboard.press(kRightControl);
    keyboard.type(KeyMap::xkReturn);
    keyboard.release(kRightControl);
    EXPECT_TRUE(keysBeforeSentinel().contains(QStringLiteral("Return")));
    EXPECT_EQ(calls, (std::vector<std::string>{"confirm"}));

    // Once the need is gone, Return goes through again.
    monitor.setNeeds({});
    keyboard.type(KeyMap::xkReturn);
    EXPECT_TRUE(keysBeforeSentinel().contains(QStringLiteral("Return")));
}

TEST_F(HotkeyDesktopTest, AClipboardKeyThePageLeavesIsReplayed)
{
    // The return value decides the key's fate: true means the page used it and it is swallowed,
    // false sends it on to the focused application.
    monitor.onClipboardKey = [this](HotkeyMonitor::ClipboardKey key) {
        calls.push_back(key == HotkeyMonitor::ClipboardKey::down ? "down" : "other");
        return key == HotkeyMonitor::ClipboardKey::down;
    };
    monitor.start(true);
    monitor.setNeeds(HotkeyMonitor::FilterNeed::clipboardKeys);
    fixture->clearReports();
    keyboard.type(KeyMap::xkDown);
    ASSERT_TRUE(waitFor("down"));
    keyboard.type(KeyMap::xkUp);
    ASSERT_TRUE(waitFor("other"));
    // Exact equality covers both outcomes: Down is missing, and Up arrives once, not doubled by
    // the replay.
    EXPECT_EQ(keysBeforeSentinel(), QStringList{QStringLiteral("Up")});
}

TEST_F(HotkeyDesktopTest, StoppingWhileAGrabbedKeyWaitsLetsTheKeyboardGo)
{
    monitor.start(true);
    monitor.setNeeds(HotkeyMonitor::FilterNeed::confirm);
    fixture->clearReports();
    // The server holds the keyboard until the monitor answers for this Return, which it never
    // reads: it stops first.
    keyboard.press(KeyMap::xkReturn);
    // The monitor and this keyboard use separate connections, whose requests have no fixed order
    // between them. Without the sync, stop could reach the server before the press, and no key
    // would be waiting.
    keyboard.sync();
    monitor.stop();
    keyboard.release(KeyMap::xkReturn);
    EXPECT_TRUE(keysBeforeSentinel().contains(QStringLiteral("Return")));
    EXPECT_TRUE(calls.empty());
}

TEST_F(HotkeyDesktopTest, AKeyAnotherClientHoldsStopsTheFilter)
{
    // When this local goes out of scope it disconnects, and the server then drops its grab,
    // leaving Return free for later tests.
    Keyboard other;
    const xcb_window_t root = X11Connection::shared()->root();
    // The checked request waits for the server's answer, so the grab is in place before the
    // monitor starts. X refuses a second client the same key and modifier combination.
    xcb_generic_error_t* error = xcb_request_check(
        other.connection(), xcb_grab_key_checked(other.connection(), 0, root, 0, KeyMap::xkReturn,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);
    monitor.start(true);
    ASSERT_TRUE(monitor.isFiltering());
    monitor.setNeeds(HotkeyMonitor::FilterNeed::confirm);
    // The conflict shows only now, because Return is not asked for until the confirm need is set;
    // start itself succeeded.
    EXPECT_FALSE(monitor.isFiltering());
    EXPECT_TRUE(logText().contains(QStringLiteral("[HATA ] Klavye süzgeci kurulamadı — Enter ve pano kısayolu çalışmayacak.")));

    // Talk still works without the filter, and the other client keeps its grab.
    keyboard.press(KeyMap::xkLeftControl);
    keyboard.press(KeyMap::xkLeftAlt);
    ASSERT_TRUE(waitFor("engage"));
    keyboard.release(KeyMap::xkLeftAlt);
    keyboard.release(KeyMap::xkLeftControl);
    ASSERT_TRUE(waitUntil([&] { return monitor.flags() == 0; }));
}

TEST_F(HotkeyDesktopTest, WithoutThePermissionOnlyOurOwnKeysCount)
{
    // Without the permission the filter is off from the start, unlike the grab conflict, where it
    // is lost at setNeeds.
    monitor.start(false);
    EXPECT_FALSE(monitor.isFiltering());
    EXPECT_TRUE(logText().contains(
        QStringLiteral("[INFO] Erişilebilirlik izni yok — kısayol dinleyicisi izin verilene kadar bekliyor.")));
    monitor.setNeeds(HotkeyMonitor::FilterNeed::confirm);
    fixture->clearReports();
    keyboard.press(KeyMap::xkLeftControl);
    keyboard.type(KeyMap::xkReturn);
    keyboard.release(KeyMap::xkLeftControl);
    EXPECT_TRUE(keysBeforeSentinel().contains(QStringLiteral("Return")));
    EXPECT_EQ(monitor.flags(), 0u) << "another application's keys are not seen";
    EXPECT_TRUE(calls.empty());
}

} // namespace
} // namespace vorlex
