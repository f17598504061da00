#pragma once

#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <optional>

namespace vorlex {

class SettingsStore;

// Turns physical keys into the hotkeys' logical vocabulary: the modifier bits and key codes
// their rules are written in (the bit values of the original keyboard flags, and its codes for
// the few keys they name). Physical keys are X keycodes of the evdev driver (the kernel's input
// code + 8), which name key positions whatever the layout, as the original codes do.
//
// Control is Left Ctrl, Option is Left Alt, Shift either Shift; Command and Fn are the keys of two
// settings, since PC keyboards send no Fn event and a lone Super tap opens the desktop's
// overview. A key given to Command or Fn leaves its usual modifier (with the defaults, Right Ctrl
// is Command only). Caps Lock counts by its lock state, which comes from elsewhere.
class KeyMap {
public:
    // Logical modifier bits.
    static constexpr uint32_t capsLock = 0x10000;
    static constexpr uint32_t shift = 0x20000;
    static constexpr uint32_t control = 0x40000;
    static constexpr uint32_t option = 0x80000;
    static constexpr uint32_t command = 0x100000;
    static constexpr uint32_t fn = 0x800000;
    // Logical key codes; every other key gets otherKey + its X keycode, clear of these.
    static constexpr int keyV = 9;
    static constexpr int keyReturn = 36;
    static constexpr int keyEscape = 53;
    static constexpr int keyKeypadEnter = 76;
    static constexpr int keyDown = 125;
    static constexpr int keyUp = 126;
    static constexpr int otherKey = 0x1000;

    // The keys that Command and Fn can be given; their setting values are "rightControl",
    // "rightAlt", "leftSuper", "rightSuper" and "menu".
    enum class Key { rightControl, rightAlt, leftSuper, rightSuper, menu };
    static std::optional<Key> keyFromName(const QString& name);
    static QString nameOf(Key key);
    // The key's label as the keyboard prints it, in the interface language ("Right Ctrl").
    static QString labelOf(Key key);
    // The X keycode of a physical key.
    static uint8_t keycodeOf(Key key);

    // X keycodes of the keys the rules name, for the key grabs.
    static constexpr uint8_t xkV = 55;
    static constexpr uint8_t xkReturn = 36;
    static constexpr uint8_t xkEscape = 9;
    static constexpr uint8_t xkKeypadEnter = 104;
    static constexpr uint8_t xkUp = 111;
    static constexpr uint8_t xkDown = 116;
    static constexpr uint8_t xkLeftControl = 37;
    static constexpr uint8_t xkLeftAlt = 64;
    static constexpr uint8_t xkLeftShift = 50;
    static constexpr uint8_t xkRightShift = 62;
    static constexpr uint8_t xkCapsLock = 66;
    static constexpr uint8_t xkNumLock = 77;

    // Command on Right Ctrl, Fn on Right Alt.
    KeyMap() : KeyMap(Key::rightControl, Key::rightAlt) {}
    // fn falls back to the other default key when it is given the same key as command.
    KeyMap(Key commandKey, Key fnKey);
    // From the settings "hotkeyCommandKey" and "hotkeyFnKey"; an unknown value counts as the
    // default.
    static KeyMap fromSettings();
    static KeyMap fromSettings(const SettingsStore& store);

    Key commandKey() const { return m_command; }
    Key fnKey() const { return m_fn; }

    // The logical modifier bit of a physical key; 0 for a key that is none.
    uint32_t modifierOf(uint8_t keycode) const { return m_modifiers[keycode]; }
    // The logical code of a key that is no modifier.
    int codeOf(uint8_t keycode) const { return m_codes[keycode]; }
    // Keys whose effect is a lock state (Caps Lock, Num Lock): neither a modifier nor a key-down.
    bool isLockKey(uint8_t keycode) const { return keycode == xkCapsLock || keycode == xkNumLock; }

private:
    Key m_command;
    Key m_fn;
    std::array<uint32_t, 256> m_modifiers{};
    std::array<int, 256> m_codes{};
};

} // namespace vorlex
