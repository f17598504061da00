/*
 * Feeds scripted key events to the hotkey monitor and compares the calls it makes, in order, with
 * the expected ones. Most tests call the monitor's handlers directly with times written in the
 * test, so a time limit is checked near its edge without waiting; one sends Qt key events to a
 * window and moves a manual clock instead. The key map tests cover the layer below: which modifier
 * or key code a physical key yields, and how the chosen Command and Fn keys change that.
 */
#include "app/HotkeyMonitor.h"
#include "foundation/AppSettings.h"
#include "foundation/SettingsStore.h"
#include "support/ManualClock.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t C = KeyMap::control;
constexpr uint32_t O = KeyMap::option;
constexpr uint32_t S = KeyMap::shift;
constexpr uint32_t Cmd = KeyMap::command;
constexpr uint32_t Fn = KeyMap::fn;
constexpr uint32_t Caps = KeyMap::capsLock;
// A key that no gesture names. The key map gives such a key otherKey plus its keycode, so this is
// what keycode 38 becomes.
constexpr int kOther = KeyMap::otherKey + 38;

// One logical event as both paths see it: a modifier change (flags) or a key-down (code), at a
// time in milliseconds.
struct Step {
    // Decides which field counts: flags for mods, code for key. The helper below leaves the other
    // one at zero.
    enum Kind { mods, key } kind;
    uint32_t flags;
    int code;
    // Only modifier changes pass their time to the monitor. On a key step it just shows where the
    // key falls in the sequence.
    int ms;
};
// The flags are the whole set held after the change, not the one key that moved: mods(0, t) means
// everything is up.
Step mods(uint32_t flags, int ms) { return {Step::mods, flags, 0, ms}; }
Step key(int code, int ms) { return {Step::key, 0, code, ms}; }

// A monitor that writes each call it makes as a line.
struct RecordingMonitor {
    HotkeyMonitor monitor{KeyMap()};
    // Compared as a whole, so an extra call, a missing one or a changed order fails the case.
    std::vector<std::string> calls;
    // The modifiers of the last mods step. A key step carries none of its own, so a V after
    // mods(Cmd, t) arrives as Command+V.
    uint32_t flags = 0;

    // The callbacks hold this, so a recorder must stay where it was built: in a copy they would
    // still write to the first one's list.
    RecordingMonitor()
    {
        monitor.onEngage = [this] { calls.push_back("engage"); };
        monitor.onRelease = [this](bool tap) { calls.push_back(tap ? "release tap" : "release hold"); };
        monitor.onDictateEngage = [this] { calls.push_back("dictate"); };
        monitor.onDictateRelease = [this](bool tap) { calls.push_back(tap ? "dictate-release tap" : "dictate-release hold"); };
        monitor.onCancel = [this] { calls.push_back("cancel"); };
        monitor.onConfirm = [this] { calls.push_back("confirm"); };
        monitor.onClipboard = [this] { calls.push_back("clipboard"); };
        monitor.onDoubleTapControl = [this] { calls.push_back("double control"); };
        // The clipboard page takes every key but Return.
        monitor.onClipboardKey = [this](HotkeyMonitor::ClipboardKey k) {
            // Indexed by the enum's value, so the names must stand in the order of ClipboardKey.
            static const char* const names[] = {"up", "down", "confirm", "close"};
            calls.push_back(std::string("clipboard ") + names[int(k)]);
            return k != HotkeyMonitor::ClipboardKey::confirm;
        };
    }

    void run(const std::vector<Step>& steps)
    {
        // Both handlers see each event, as the talk and dictation gestures and the Command double
        // tap are tracked by separate calls.
        for (const Step& step : steps) {
            const HotkeyMonitor::Time t(step.ms);
            if (step.kind == Step::mods) {
                flags = step.flags;
                monitor.handleFlagsChanged(flags, t);
                monitor.trackCommandDoubleTap(flags, t);
            } else {
                // The order shows in the record: what handleKeyDown calls comes first, then what
                // handleTapKeyDown calls, then the swallow line. Escape on the clipboard page
                // gives "cancel", "clipboard close", "swallow 53".
                monitor.handleKeyDown(step.code);
                // True means the key is kept from the application in front. A false result leaves
                // no line, so an empty list also proves that the key passed on.
                if (monitor.handleTapKeyDown(step.code, flags))
                    calls.push_back("swallow " + std::to_string(step.code));
            }
        }
    }
};

// The limits lie at 400 ms. Talk pressed at 1000 and let go at 1390 is a tap, at 1400 a hold; a
// key pressed meanwhile makes even a 200 ms press a hold. A double tap counts from the first
// release to the second press: up at 2000 and down at 2400 is in time, up at 100 and down at 501
// is not. The first press may last long, and a third press does not pair with the second.
TEST(HotkeyMonitor, TurnsGesturesIntoCalls)
{
    using Needs = HotkeyMonitor::FilterNeeds;
    const Needs confirm = HotkeyMonitor::FilterNeed::confirm;
    const Needs clipboard = HotkeyMonitor::FilterNeed::clipboardKeys;
    const struct {
        const char* name;
        // What the filter is asked to take. Empty needs let Return through, while Command twice
        // and then V works without any.
        Needs needs;
        std::vector<Step> steps;
        // When Option joins Fn+Control, talk engages before dictation releases, so the expected
        // list has "engage" ahead of "dictate-release tap".
        std::vector<std::string> calls;
    } cases[] = {
        {"talk held 0.39 s is a tap", {}, {mods(C, 0), mods(C | O, 1000), mods(C, 1390), mods(0, 1500)},
         {"engage", "release tap"}},
        {"talk held 0.4 s is a hold", {}, {mods(C, 0), mods(C | O, 1000), mods(C, 1400)}, {"engage", "release hold"}},
        {"a key during the hold", {}, {mods(C | O, 1000), key(kOther, 1100), mods(0, 1200)}, {"engage", "release hold"}},
        {"with Shift, nothing", {}, {mods(C | O | S, 0), mods(0, 100)}, {}},
        {"with Command, nothing", {}, {mods(C | O | Cmd, 0), mods(0, 100)}, {}},
        {"Shift added releases", {}, {mods(C | O, 0), mods(C | O | S, 100)}, {"engage", "release tap"}},
        {"dictation tap", {}, {mods(Fn | C, 0), mods(Fn, 390)}, {"dictate", "dictate-release tap"}},
        {"Fn+Control+Option is talk", {}, {mods(Fn | C, 0), mods(Fn | C | O, 100), mods(0, 1000)},
         {"dictate", "engage", "dictate-release tap", "release hold"}},
        {"Fn+Control+Shift is neither", {}, {mods(Fn | C | S, 0), mods(0, 100)}, {}},
        {"Caps Lock does not stop talk", {}, {mods(Caps | C | O, 0), mods(Caps, 100)}, {"engage", "release tap"}},
        {"Control twice", {}, {mods(C, 0), mods(0, 2000), mods(C, 2400), mods(0, 2500), mods(C, 2600)},
         {"double control"}},
        {"Control twice, too late", {}, {mods(C, 0), mods(0, 100), mods(C, 501)}, {}},
        {"Control twice with Caps Lock", {}, {mods(Caps | C, 0), mods(Caps, 100), mods(Caps | C, 200)}, {}},
        {"Control twice with a key between", {}, {mods(C, 0), mods(0, 100), key(kOther, 150), mods(C, 200)}, {}},
        {"Control with Shift between", {}, {mods(C, 0), mods(C | S, 50), mods(0, 100), mods(C, 200)}, {}},
        {"Command twice, then V", {}, {mods(Cmd, 0), mods(0, 100), mods(Cmd, 500), key(KeyMap::keyV, 600)},
         {"clipboard", "swallow 9"}},
        {"Command twice with Caps Lock, then V", {},
         {mods(Caps | Cmd, 0), mods(Caps, 100), mods(Caps | Cmd, 200), key(KeyMap::keyV, 300)},
         {"clipboard", "swallow 9"}},
        {"Command+V alone passes", {}, {mods(Cmd, 0), key(KeyMap::keyV, 100)}, {}},
        {"Command twice, too late", {}, {mods(Cmd, 0), mods(0, 100), mods(Cmd, 501), key(KeyMap::keyV, 600)}, {}},
        {"Command twice, a key first", {},
         {mods(Cmd, 0), mods(0, 100), mods(Cmd, 200), key(kOther, 250), key(KeyMap::keyV, 300)}, {}},
        {"Command twice, released before V", {},
         {mods(Cmd, 0), mods(0, 100), mods(Cmd, 200), mods(0, 250), key(KeyMap::keyV, 300)}, {}},
        {"confirm keys", confirm, {key(KeyMap::keyReturn, 0), key(KeyMap::keyKeypadEnter, 10)},
         {"confirm", "swallow 36", "confirm", "swallow 76"}},
        {"Command+Return passes", confirm, {mods(Cmd, 0), key(KeyMap::keyReturn, 10)}, {}},
        {"confirm needs unset", {}, {key(KeyMap::keyReturn, 0)}, {}},
        {"clipboard keys", clipboard,
         {key(KeyMap::keyUp, 0), key(KeyMap::keyDown, 10), key(KeyMap::keyEscape, 20), key(KeyMap::keyReturn, 30),
          key(kOther, 40)},
         {"clipboard up", "swallow 126", "clipboard down", "swallow 125", "cancel", "clipboard close", "swallow 53",
          "clipboard confirm"}},
        {"a clipboard key it leaves reaches the confirm rule", confirm | clipboard, {key(KeyMap::keyReturn, 0)},
         {"clipboard confirm", "confirm", "swallow 36"}},
    };
    for (const auto& c : cases) {
        // A new monitor for each case, since a half-finished double tap or a held modifier would
        // carry over into the next.
        RecordingMonitor recorder;
        recorder.monitor.setNeeds(c.needs);
        recorder.run(c.steps);
        EXPECT_EQ(recorder.calls, c.calls) << c.name;
    }
}

// Whether a key is swallowed depends on the needs and the armed state, not on a callback being
// set. The clipboard page's keys differ: there the callback's answer decides.
TEST(HotkeyMonitor, ConfirmAndClipboardSwallowWithoutCallbacks)
{
    HotkeyMonitor monitor{KeyMap()};
    monitor.setNeeds(HotkeyMonitor::FilterNeed::confirm);
    EXPECT_TRUE(monitor.handleTapKeyDown(KeyMap::keyReturn, 0));
    monitor.trackCommandDoubleTap(Cmd, 0ms);
    monitor.trackCommandDoubleTap(0, 100ms);
    // The second press comes 100 ms after the release at 100, within the limit, and arms
    // Command+V.
    monitor.trackCommandDoubleTap(Cmd, 200ms);
    EXPECT_TRUE(monitor.state().commandArmed);
    EXPECT_TRUE(monitor.handleTapKeyDown(KeyMap::keyV, Cmd));
    // Taking the V uses up the double tap: another Command+V would need a new one.
    EXPECT_FALSE(monitor.state().commandArmed);
    // A clipboard key with no page to take it goes on to the confirm rule.
    monitor.setNeeds(HotkeyMonitor::FilterNeed::clipboardKeys);
    EXPECT_FALSE(monitor.handleTapKeyDown(KeyMap::keyUp, 0));
}

// A restart must not inherit a held gesture. If engaged or the previous flags survived, the first
// event after it would be compared with keys that may long be up.
TEST(HotkeyMonitor, StopAndStartClearTheNeedsAndTheGestures)
{
    HotkeyMonitor monitor{KeyMap()};
    monitor.setNeeds(HotkeyMonitor::FilterNeed::confirm | HotkeyMonitor::FilterNeed::clipboardKeys);
    monitor.handleFlagsChanged(C | O, 0ms);
    monitor.handleFlagsChanged(0, 100ms);
    monitor.handleFlagsChanged(C, 200ms);
    monitor.handleFlagsChanged(C | O, 300ms);
    // The checks below prove something only if a gesture is really under way when the monitor
    // stops.
    ASSERT_TRUE(monitor.state().engaged);
    monitor.stop();
    // False starts it without the permission, so isFiltering stays false below.
    monitor.start(false);
    EXPECT_EQ(monitor.needs(), HotkeyMonitor::FilterNeeds());
    EXPECT_FALSE(monitor.state().engaged);
    EXPECT_FALSE(monitor.state().tapCandidate);
    EXPECT_EQ(monitor.state().previousFlags, 0u);
    EXPECT_FALSE(monitor.isFiltering());
    EXPECT_FALSE(monitor.handleTapKeyDown(KeyMap::keyReturn, 0)) << "the old needs are gone";
    monitor.stop();
}

// Here the monitor gets no direct calls: after start(false) it picks up the key events of the
// application's own windows by itself.
TEST(HotkeyMonitor, WithoutThePermissionItSeesItsOwnWindowsKeys)
{
    // The 100 ms between press and release pass on this clock, so the gesture is a tap however
    // slowly the test runs.
    test::ManualClock clock;
    RecordingMonitor recorder;
    recorder.monitor.start(false);
    QWidget window;
    // Key events as the platform delivers them: X keycodes as native scan codes.
    const auto send = [&](QEvent::Type type, int key, quint32 keycode) {
        // The event claims no modifiers, so the monitor has to work out Control+Option from the
        // scan codes of the keys pressed and released.
        QKeyEvent event(type, key, Qt::NoModifier, keycode, 0, 0);
        QCoreApplication::sendEvent(&window, &event);
    };
    send(QEvent::KeyPress, Qt::Key_Control, KeyMap::xkLeftControl);
    send(QEvent::KeyPress, Qt::Key_Alt, KeyMap::xkLeftAlt);
    // A key handed on to a parent passes the filter again: it still counts once.
    send(QEvent::KeyPress, Qt::Key_Alt, KeyMap::xkLeftAlt);
    clock.advance(100ms);
    // Letting go of Alt already ends the gesture; the release of Control after it adds no call.
    send(QEvent::KeyRelease, Qt::Key_Alt, KeyMap::xkLeftAlt);
    send(QEvent::KeyRelease, Qt::Key_Control, KeyMap::xkLeftControl);
    send(QEvent::KeyPress, Qt::Key_Escape, KeyMap::xkEscape);
    send(QEvent::KeyRelease, Qt::Key_Escape, KeyMap::xkEscape);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"engage", "release tap", "cancel"}));
    recorder.monitor.stop();
    send(QEvent::KeyPress, Qt::Key_Escape, KeyMap::xkEscape);
    EXPECT_EQ(recorder.calls.size(), 3u) << "a stopped monitor sees nothing";
}

// Control and Option sit on the left keys, Command on 105 and Fn on 108. The Super keys, 133 and
// 134, give no modifier until one is chosen.
TEST(KeyMap, TranslatesPhysicalKeys)
{
    const KeyMap defaults;
    const struct {
        uint8_t keycode;
        uint32_t modifier;
    } physical[] = {
        {37, C}, {105, Cmd}, {64, O}, {108, Fn}, {50, S}, {62, S}, {133, 0}, {134, 0}, {66, 0}, {55, 0},
    };
    for (const auto& p : physical)
        EXPECT_EQ(defaults.modifierOf(p.keycode), p.modifier) << int(p.keycode);
    EXPECT_EQ(defaults.codeOf(KeyMap::xkV), KeyMap::keyV);
    EXPECT_EQ(defaults.codeOf(KeyMap::xkReturn), KeyMap::keyReturn);
    EXPECT_EQ(defaults.codeOf(KeyMap::xkKeypadEnter), KeyMap::keyKeypadEnter);
    EXPECT_EQ(defaults.codeOf(KeyMap::xkEscape), KeyMap::keyEscape);
    EXPECT_EQ(defaults.codeOf(KeyMap::xkUp), KeyMap::keyUp);
    EXPECT_EQ(defaults.codeOf(KeyMap::xkDown), KeyMap::keyDown);
    EXPECT_EQ(defaults.codeOf(38), KeyMap::otherKey + 38);
    // The lock key is recognised as such, though modifierOf gives 0 for it above.
    EXPECT_TRUE(defaults.isLockKey(66));

    // A key given away leaves its usual modifier; one not given keeps it.
    const KeyMap super(KeyMap::Key::leftSuper, KeyMap::Key::rightSuper);
    EXPECT_EQ(super.modifierOf(133), Cmd);
    EXPECT_EQ(super.modifierOf(134), Fn);
    EXPECT_EQ(super.modifierOf(105), C);
    EXPECT_EQ(super.modifierOf(108), O);
    // Both on one key: Fn takes another.
    EXPECT_EQ(KeyMap(KeyMap::Key::rightAlt, KeyMap::Key::rightAlt).fnKey(), KeyMap::Key::rightControl);
    EXPECT_EQ(KeyMap(KeyMap::Key::menu, KeyMap::Key::menu).fnKey(), KeyMap::Key::rightAlt);
}

// Each setting falls back on its own: the unknown Fn name leaves the valid Command choice in
// force.
TEST(KeyMap, ReadsTheKeysFromTheSettings)
{
    SettingsStore& store = AppSettings::shared().defaults();
    // Holds only while neither key is stored, which is why the test removes both at its end: the
    // store is shared by the whole process.
    EXPECT_EQ(KeyMap::fromSettings().commandKey(), KeyMap::Key::rightControl);
    EXPECT_EQ(KeyMap::fromSettings().fnKey(), KeyMap::Key::rightAlt);
    store.set(QStringLiteral("hotkeyCommandKey"), JSONValue("rightSuper"));
    store.set(QStringLiteral("hotkeyFnKey"), JSONValue("Hyper"));
    EXPECT_EQ(KeyMap::fromSettings().commandKey(), KeyMap::Key::rightSuper);
    EXPECT_EQ(KeyMap::fromSettings().fnKey(), KeyMap::Key::rightAlt) << "an unknown key is the default";
    EXPECT_EQ(KeyMap::labelOf(KeyMap::fromSettings().commandKey()), QStringLiteral("Right Super"));
    store.remove(QStringLiteral("hotkeyCommandKey"));
    store.remove(QStringLiteral("hotkeyFnKey"));
}

} // namespace
} // namespace vorlex
