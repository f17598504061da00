#include "app/HotkeyMonitor.h"

#include "foundation/Log.h"

#include <bit>
#include <optional>

namespace vorlex {
namespace {

// Shift, Control, Option, Command and Fn: the Command double-tap ignores Caps Lock.
constexpr uint32_t kCommandTapMask = 0x9E0000;

std::optional<HotkeyMonitor::ClipboardKey> clipboardKeyOf(int code)
{
    switch (code) {
    case KeyMap::keyUp: return HotkeyMonitor::ClipboardKey::up;
    case KeyMap::keyDown: return HotkeyMonitor::ClipboardKey::down;
    case KeyMap::keyReturn:
    case KeyMap::keyKeypadEnter: return HotkeyMonitor::ClipboardKey::confirm;
    case KeyMap::keyEscape: return HotkeyMonitor::ClipboardKey::close;
    default: return std::nullopt;
    }
}

bool isConfirmKey(int code) { return code == KeyMap::keyReturn || code == KeyMap::keyKeypadEnter; }

} // namespace

HotkeyMonitor::HotkeyMonitor() : HotkeyMonitor(KeyMap::fromSettings()) {}

HotkeyMonitor::HotkeyMonitor(const KeyMap& keys)
    : m_keys(keys),
      m_observer(KeyboardObserver::Handlers{
          [this](uint8_t keycode, bool pressed) { physicalKey(keycode, pressed); },
          [this](bool on) { capsLockChanged(on); },
          [this](uint8_t keycode) { return grabbedKey(keycode); },
      })
{
}

HotkeyMonitor::~HotkeyMonitor() { m_observer.stop(); }

void HotkeyMonitor::start(bool trusted)
{
    stop();
    if (!trusted) {
        logInfo(QStringLiteral("Erişilebilirlik izni yok — kısayol dinleyicisi izin verilene kadar bekliyor."));
        m_observer.startLocal();
        return;
    }
    if (!m_observer.startGlobal()) {
        // No X server with raw key events (a Wayland session without one): the same as a tap
        // that cannot be created, and this application's keys still count.
        logError(QStringLiteral("Klavye süzgeci kurulamadı — Enter ve pano kısayolu çalışmayacak."));
        m_observer.startLocal();
        return;
    }
    m_filtering = true;
}

void HotkeyMonitor::stop()
{
    m_observer.stop();
    m_needs = {};
    m_grabbedNeeds = {};
    m_grabbedArmed = false;
    m_filtering = false;
    m_held = {};
    m_flags = 0;
    m_capsLock = false;
    // What the keyboard held before is unknown after a restart: every gesture starts anew.
    m_state = State();
}

void HotkeyMonitor::setNeeds(FilterNeeds needs)
{
    m_needs = needs;
    updateGrabs();
}

void HotkeyMonitor::handleFlagsChanged(uint32_t flags, Time time)
{
    m_eventTime = time;
    m_timeRead = true;
    flagsChanged(flags);
}

void HotkeyMonitor::trackCommandDoubleTap(uint32_t flags, Time now)
{
    m_eventTime = now;
    m_timeRead = true;
    commandDoubleTap(flags);
}

HotkeyMonitor::Time HotkeyMonitor::eventTime()
{
    // The event is being read now. On the main thread the shared clock is read without the lock
    // that other threads need while a test replaces it.
    if (!m_timeRead) {
        m_eventTime = Clock::shared().monotonic();
        m_timeRead = true;
    }
    return m_eventTime;
}

void HotkeyMonitor::flagsChanged(uint32_t flags)
{
    if (onFlagsChanged)
        onFlagsChanged(flags);
    const bool talkHeld = (flags & KeyMap::control) && (flags & KeyMap::option)
                          && !(flags & (KeyMap::shift | KeyMap::command));
    const bool dictationHeld = (flags & KeyMap::fn) && (flags & KeyMap::control)
                               && !(flags & (KeyMap::shift | KeyMap::option | KeyMap::command));
    if (talkHeld && !m_state.engaged) {
        m_state.engaged = true;
        m_state.engageStartedAt = eventTime();
        m_state.keyDownWhileHeld = false;
        if (onEngage)
            onEngage();
    } else if (!talkHeld && m_state.engaged) {
        m_state.engaged = false;
        const bool tap = !m_state.keyDownWhileHeld && eventTime() - m_state.engageStartedAt < tapWindow;
        if (onRelease)
            onRelease(tap);
    }
    if (dictationHeld && !m_state.dictating) {
        m_state.dictating = true;
        m_state.dictateStartedAt = eventTime();
        m_state.keyDownWhileHeld = false;
        if (onDictateEngage)
            onDictateEngage();
    } else if (!dictationHeld && m_state.dictating) {
        m_state.dictating = false;
        const bool tap = !m_state.keyDownWhileHeld && eventTime() - m_state.dictateStartedAt < tapWindow;
        if (onDictateRelease)
            onDictateRelease(tap);
    }
    controlDoubleTap(flags);
}

void HotkeyMonitor::controlDoubleTap(uint32_t flags)
{
    bool doubleTap = false;
    if (flags == 0) {
        if (m_state.tapCandidate) {
            m_state.tapCandidate = false;
            m_state.pendingTapDeadline = eventTime() + tapWindow;
        }
    } else if (flags == KeyMap::control && m_state.previousFlags == 0) {
        if (m_state.pendingTapDeadline > Time(0) && eventTime() <= m_state.pendingTapDeadline) {
            m_state.pendingTapDeadline = Time(0);
            m_state.tapCandidate = false;
            doubleTap = true;
        } else {
            m_state.tapCandidate = true;
            m_state.pendingTapDeadline = Time(0);
        }
    } else {
        m_state.tapCandidate = false;
        m_state.pendingTapDeadline = Time(0);
    }
    m_state.previousFlags = flags;
    if (doubleTap && onDoubleTapControl)
        onDoubleTapControl();
}

void HotkeyMonitor::handleKeyDown(int code)
{
    m_state.tapCandidate = false;
    m_state.pendingTapDeadline = Time(0);
    m_state.keyDownWhileHeld = true;
    if (code == KeyMap::keyEscape && onCancel)
        onCancel();
}

void HotkeyMonitor::commandDoubleTap(uint32_t flags)
{
    const uint32_t m = flags & kCommandTapMask;
    if (m == 0) {
        if (m_state.commandTapCandidate) {
            m_state.commandTapCandidate = false;
            m_state.commandTapDeadline = eventTime() + tapWindow;
        }
        m_state.commandArmed = false;
    } else if (m == KeyMap::command && m_state.previousTapFlags == 0) {
        if (m_state.commandTapDeadline > Time(0) && eventTime() <= m_state.commandTapDeadline) {
            m_state.commandTapDeadline = Time(0);
            m_state.commandTapCandidate = false;
            m_state.commandArmed = true;
            logInfo(QStringLiteral("Command çift basıldı, basılı tutuluyor — V bekleniyor."));
        } else {
            m_state.commandTapCandidate = true;
            m_state.commandTapDeadline = Time(0);
        }
    } else {
        clearCommandState();
    }
    m_state.previousTapFlags = m;
}

void HotkeyMonitor::clearCommandState()
{
    m_state.commandTapCandidate = false;
    m_state.commandTapDeadline = Time(0);
    m_state.commandArmed = false;
}

bool HotkeyMonitor::handleTapKeyDown(int code, uint32_t flags)
{
    if (m_state.commandArmed && code == KeyMap::keyV && (flags & KeyMap::command)) {
        clearCommandState();
        if (onClipboard)
            onClipboard();
        return true;
    }
    clearCommandState();
    if (m_needs.testFlag(FilterNeed::clipboardKeys))
        if (const std::optional<ClipboardKey> key = clipboardKeyOf(code); key && onClipboardKey && onClipboardKey(*key))
            return true;
    if (m_needs.testFlag(FilterNeed::confirm) && isConfirmKey(code) && !(flags & KeyMap::command)) {
        if (onConfirm)
            onConfirm();
        return true;
    }
    return false;
}

void HotkeyMonitor::physicalKey(uint8_t keycode, bool pressed)
{
    if (m_keys.isLockKey(keycode))
        return;
    if (const uint32_t bit = m_keys.modifierOf(keycode)) {
        uint8_t& held = m_held[size_t(std::countr_zero(bit) - 16)];
        if (pressed)
            ++held;
        else if (held > 0)
            --held;
        modifiersChanged();
        return;
    }
    if (!pressed)
        return;
    // No rule of a key-down compares times: the clock is read only for modifier changes.
    handleKeyDown(m_keys.codeOf(keycode));
    // A key that no grab holds reaches its application whatever is decided, so the filter sees
    // it as any other key: it only ends a Command double-tap. A grabbed one comes to grabbedKey.
    if (m_filtering && !m_observer.isGrabbed(keycode)) {
        handleTapKeyDown(KeyMap::otherKey + keycode, m_flags);
        updateGrabs();
    }
}

void HotkeyMonitor::capsLockChanged(bool on)
{
    if (on == m_capsLock)
        return;
    m_capsLock = on;
    modifiersChanged();
}

void HotkeyMonitor::modifiersChanged()
{
    uint32_t flags = m_capsLock ? KeyMap::capsLock : 0;
    for (size_t i = 0; i < m_held.size(); ++i)
        if (m_held[i])
            flags |= 1u << (16 + i);
    m_flags = flags;
    // Both paths see this one event at one time, read only when a rule compares it.
    m_timeRead = false;
    flagsChanged(flags);
    if (m_filtering) {
        commandDoubleTap(flags);
        updateGrabs();
    }
}

bool HotkeyMonitor::grabbedKey(uint8_t keycode)
{
    if (!m_filtering)
        return false;
    const bool swallow = handleTapKeyDown(m_keys.codeOf(keycode), m_flags);
    updateGrabs();
    return swallow;
}

void HotkeyMonitor::updateGrabs()
{
    if (!m_filtering || (m_needs == m_grabbedNeeds && m_state.commandArmed == m_grabbedArmed))
        return;
    std::vector<KeyboardObserver::Grab> grabs;
    // Return and keypad Enter are claimed without modifiers: with Command they pass anyway.
    if (m_needs.testFlag(FilterNeed::confirm))
        grabs.insert(grabs.end(), {{KeyMap::xkReturn, 0}, {KeyMap::xkKeypadEnter, 0}});
    if (m_needs.testFlag(FilterNeed::clipboardKeys))
        grabs.insert(grabs.end(), {{KeyMap::xkUp, 0}, {KeyMap::xkDown, 0}, {KeyMap::xkReturn, 0},
                                   {KeyMap::xkKeypadEnter, 0}, {KeyMap::xkEscape, 0}});
    // V while the second Command press is held: under exactly the modifier that key sets.
    if (m_state.commandArmed)
        grabs.push_back({KeyMap::xkV, m_observer.modifierMaskOf(KeyMap::keycodeOf(m_keys.commandKey()))});
    m_grabbedNeeds = m_needs;
    m_grabbedArmed = m_state.commandArmed;
    if (m_observer.setGrabs(grabs))
        return;
    // Another client holds one of the keys: as a filter that cannot be created, no retry
    // until the next start; talk, dictation, Escape and the Control double-tap go on.
    logError(QStringLiteral("Klavye süzgeci kurulamadı — Enter ve pano kısayolu çalışmayacak."));
    m_filtering = false;
    m_observer.setGrabs({});
    clearCommandState();
}

} // namespace vorlex
