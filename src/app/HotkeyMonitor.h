#pragma once

#include "foundation/Clock.h"
#include "platform/keyboard/KeyMap.h"
#include "platform/keyboard/KeyboardObserver.h"

#include <QtCore/QFlags>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace vorlex {

// Turns a few global key gestures into calls: talk (Control+Option held), dictation (Fn+Control
// held), whether such a hold was a quick tap, a Control double-tap, a Command double-tap
// followed by V, Escape, and Return or keypad Enter and the clipboard page's keys while the
// owner claims them. It decides nothing about what a gesture does.
//
// Two paths over the same key events: the observing one (every modifier change and key-down; it
// never holds a key back) and the filtering one (modifier changes, and the key-downs it may
// swallow through key grabs; it alone sees the Command double-tap). The rules work on the
// logical bits and codes of KeyMap, with times read from the shared Clock when an event is read.
// Without the accessibility permission only this application's own keys are seen and nothing is
// swallowed. Main thread only.
class HotkeyMonitor {
public:
    // Keys the application claims from the keyboard while it needs them.
    enum class FilterNeed { confirm = 1, clipboardKeys = 2 };
    Q_DECLARE_FLAGS(FilterNeeds, FilterNeed)
    enum class ClipboardKey { up, down, confirm, close };

    std::function<void()> onEngage;
    std::function<void(bool tap)> onRelease;
    std::function<void()> onDictateEngage;
    std::function<void(bool tap)> onDictateRelease;
    std::function<void()> onCancel;
    std::function<void()> onConfirm;
    std::function<void()> onClipboard;
    // True when the clipboard page consumed the key.
    std::function<bool(ClipboardKey key)> onClipboardKey;
    std::function<void()> onDoubleTapControl;
    // Every modifier change, with the logical flags.
    std::function<void(uint32_t flags)> onFlagsChanged;

    // Event times: the shared Clock's monotonic time when the event was read. Whole
    // milliseconds, so that a hold of exactly the tap window is never a tap by rounding.
    using Time = Clock::Duration;

    // The gesture state, for the owner's tests and diagnostics; a time 0 is no window.
    struct State {
        bool engaged = false;
        Time engageStartedAt{0};
        bool dictating = false;
        Time dictateStartedAt{0};
        bool keyDownWhileHeld = false;
        bool tapCandidate = false;
        Time pendingTapDeadline{0};
        uint32_t previousFlags = 0;
        bool commandTapCandidate = false;
        Time commandTapDeadline{0};
        bool commandArmed = false;
        uint32_t previousTapFlags = 0;
    };

    // Keys as the settings name them at construction.
    HotkeyMonitor();
    explicit HotkeyMonitor(const KeyMap& keys);
    ~HotkeyMonitor();
    HotkeyMonitor(const HotkeyMonitor&) = delete;
    HotkeyMonitor& operator=(const HotkeyMonitor&) = delete;

    // Starts watching; safe to call again (it stops first). trusted is the accessibility flag of
    // the permission snapshot: without it only this application's keys are seen.
    void start(bool trusted);
    // Stops watching and resets the gesture state and the needs.
    void stop();

    FilterNeeds needs() const { return m_needs; }
    void setNeeds(FilterNeeds needs);

    const State& state() const { return m_state; }
    const KeyMap& keys() const { return m_keys; }
    // Whether the filtering path runs: watching globally and no grab was refused.
    bool isFiltering() const { return m_filtering; }
    // The logical flags now.
    uint32_t flags() const { return m_flags; }

    // One event of the X connection, as its pump hands it over (the benchmark feeds it).
    void handleXEvent(const void* event) { m_observer.handleEvent(event); }

    // The rules on logical events, as the paths feed them.
    // Observing path: a modifier change with the flags, a key-down.
    void handleFlagsChanged(uint32_t flags, Time time);
    void handleKeyDown(int code);
    // Filtering path: a modifier change; a key-down, answering true to swallow it.
    void trackCommandDoubleTap(uint32_t flags, Time now);
    bool handleTapKeyDown(int code, uint32_t flags);

    // The tap window of talk and dictation, and of both double-taps.
    static constexpr Time tapWindow{400};

private:
    // The rules, at the time of the event being handled.
    Time eventTime();
    void flagsChanged(uint32_t flags);
    void controlDoubleTap(uint32_t flags);
    void commandDoubleTap(uint32_t flags);
    void clearCommandState();
    void physicalKey(uint8_t keycode, bool pressed);
    void capsLockChanged(bool on);
    bool grabbedKey(uint8_t keycode);
    void modifiersChanged();
    void updateGrabs();

    KeyMap m_keys;
    KeyboardObserver m_observer;
    State m_state;
    FilterNeeds m_needs;
    bool m_filtering = false;
    bool m_capsLock = false;
    uint32_t m_flags = 0;
    // How many keys hold each logical modifier (bit index 16..23).
    std::array<uint8_t, 8> m_held{};
    bool m_grabbedArmed = false;
    FilterNeeds m_grabbedNeeds;
    Time m_eventTime{0};
    bool m_timeRead = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(HotkeyMonitor::FilterNeeds)

} // namespace vorlex
