#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace vorlex {

class X11Connection;

// Watches the keyboard for the global hotkeys, on one of two paths:
// - global: XInput2 raw key events on the root window over the shared X connection (every
//   application's keys, our own windows' too) and the Caps Lock state from XKB; and passive key
//   grabs, the only way X has of keeping a key from the focused application. A grabbed key is
//   grabbed synchronously, so the keyboard waits for the verdict: a swallowed key goes nowhere
//   else, a key let go on is replayed by the server to where it was going, in order.
// - local: the key events of this application's own windows only, when the global path is not
//   allowed; no grabs then.
// Every handler runs as the event is read, so a handler that needs the event's time reads the
// clock then. Main thread.
class KeyboardObserver {
public:
    struct Handlers {
        // A physical key went down or up (X keycode), autorepeat left out.
        std::function<void(uint8_t keycode, bool pressed)> key;
        // Caps Lock was switched on or off (and its state at start).
        std::function<void(bool on)> capsLock;
        // A grabbed key went down, after its key event: true swallows it, false lets it go on.
        std::function<bool(uint8_t keycode)> grabbedKey;
    };

    // A key to grab, with the exact core modifier mask it is grabbed under; the Caps Lock and
    // Num Lock variants are added here.
    struct Grab {
        uint8_t keycode = 0;
        uint16_t modifiers = 0;
        bool operator==(const Grab&) const = default;
    };

    explicit KeyboardObserver(Handlers handlers);
    ~KeyboardObserver();
    KeyboardObserver(const KeyboardObserver&) = delete;
    KeyboardObserver& operator=(const KeyboardObserver&) = delete;

    // Starts the global path; false when there is no X server or it lacks XInput 2.2, in which
    // case nothing is observed.
    bool startGlobal();
    // Starts the local path over the application's own windows.
    void startLocal();
    // Ends either path and drops every grab.
    void stop();
    bool isGlobal() const;

    // Makes the set of grabs the one given. False when the server refused one (another client
    // holds it): the grabs that are held then stay as they were before this call.
    bool setGrabs(const std::vector<Grab>& grabs);
    // Whether a key pressed now comes to grabbedKey: it is grabbed under the keyboard's current
    // modifiers.
    bool isGrabbed(uint8_t keycode) const;
    // The core modifier mask that a physical key sets, from the server's modifier map; 0 when
    // it sets none.
    uint16_t modifierMaskOf(uint8_t keycode) const;

    // The event handling of the global path, for one event as the connection delivers it.
    void handleEvent(const void* event);

private:
    struct Global;
    class LocalFilter;

    Handlers m_handlers;
    std::unique_ptr<Global> m_global;
    std::unique_ptr<LocalFilter> m_local;
};

} // namespace vorlex
