/*
 * Turns keyboard input into calls on the three handlers, either from X server events or from a Qt
 * event filter on the application. Both start methods call stop first, so at most one of the two
 * paths is live. The global path exists exactly while m_global is set: startGlobal fills it and
 * subscribes handleEvent, and the grab and modifier queries answer from it. handleEvent reports
 * key changes, keeps the modifier state that isGrabbed compares with, and answers each grabbed
 * press so that the frozen keyboard runs on.
 */
#include "platform/keyboard/KeyboardObserver.h"

#include "platform/x11/X11Connection.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtGui/QKeyEvent>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// xkb.h names a field "explicit", a C++ keyword.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdlib>

namespace vorlex {
namespace {

constexpr uint8_t kNumLockKeycode = 77;

// Frees an xcb reply when it goes.
template <typename T>
struct XcbReply {
    // Null when the request failed, so test the wrapper before using the arrow.
    T* reply;
    ~XcbReply() { std::free(reply); }
    T* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

} // namespace

// What the global path needs while it runs; a null m_global tells the other methods that it is
// off.
struct KeyboardObserver::Global {
    X11Connection* x = nullptr;
    std::shared_ptr<void> subscription;
    uint8_t xiOpcode = 0;
    uint8_t xkbEvent = 0;
    // Mod2 stays in use when the modifier map can't be read or gives Num Lock no modifier.
    uint16_t numLockMask = XCB_MOD_MASK_2;
    // Indexed by keycode; a key listed under several modifiers has several bits.
    std::array<uint16_t, 256> modifierMasks{};
    // The keyboard's modifiers as key grabs see them.
    uint16_t grabModifiers = 0;
    bool capsLock = false;
    std::bitset<256> down;
    std::vector<Grab> grabs;
    // A grab was ever held, so the keyboard may be frozen or grabbed for us.
    bool grabbed = false;

    // A passive grab matches the modifier state exactly, so one wanted grab takes four requests.
    // With Num Lock on Mod2 (0x10), a grab under Control (0x04) is made under 0x04, 0x06, 0x14 and
    // 0x16.
    std::array<uint16_t, 4> lockVariants() const
    {
        return {0, uint16_t(XCB_MOD_MASK_LOCK), numLockMask, uint16_t(XCB_MOD_MASK_LOCK | numLockMask)};
    }
};

// The application's own key events; a key event handed from a window to its widgets passes the
// filter more than once, so only changes of a key's state count.
class KeyboardObserver::LocalFilter : public QObject {
public:
    explicit LocalFilter(KeyboardObserver& owner) : m_owner(owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<const QKeyEvent*>(event);
        const quint32 keycode = key->nativeScanCode();
        // The upper bound keeps the index inside m_down; 0 means that the event carries no scan
        // code.
        if (key->isAutoRepeat() || keycode == 0 || keycode > 255)
            return false;
        const bool capsLock = key->nativeModifiers() & XCB_MOD_MASK_LOCK;
        // Caps Lock is reported before the key, so the key handler runs with the lock state this
        // event carries.
        if (capsLock != m_capsLock) {
            m_capsLock = capsLock;
            if (m_owner.m_handlers.capsLock)
                m_owner.m_handlers.capsLock(capsLock);
        }
        const bool pressed = type == QEvent::KeyPress;
        // A press that reaches the window and then its widget comes here twice: the first pass
        // sets the bit, the second finds it set and stops.
        if (m_down[keycode] == pressed)
            return false;
        m_down[keycode] = pressed;
        if (m_owner.m_handlers.key)
            m_owner.m_handlers.key(uint8_t(keycode), pressed);
        // False lets the event go on to its widget; this path watches and never swallows.
        return false;
    }

private:
    KeyboardObserver& m_owner;
    std::bitset<256> m_down;
    bool m_capsLock = false;
};

KeyboardObserver::KeyboardObserver(Handlers handlers) : m_handlers(std::move(handlers)) {}

KeyboardObserver::~KeyboardObserver() { stop(); }

bool KeyboardObserver::isGlobal() const { return m_global != nullptr; }

// Each failing check returns before m_global is set, which leaves the observer stopped.
bool KeyboardObserver::startGlobal()
{
    stop();
    X11Connection* x = X11Connection::shared();
    if (!x || !x->isConnected())
        return false;
    xcb_connection_t* c = x->connection();
    // These two replies belong to xcb's own cache and must not be freed, hence no XcbReply around
    // them.
    const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
    if (!xi || !xi->present || !xkb || !xkb->present)
        return false;
    XcbReply<xcb_input_xi_query_version_reply_t> version{
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)};
    // Raw events reach every client that asks, grabs or not, from 2.1; 2.2 is what servers have.
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 2))
        return false;
    // The server refuses other XKB requests from a client that has not made this one.
    XcbReply<xcb_xkb_use_extension_reply_t> useXkb{
        xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr)};
    if (!useXkb || !useXkb->supported)
        return false;

    auto global = std::make_unique<Global>();
    global->x = x;
    global->xiOpcode = xi->major_opcode;
    global->xkbEvent = xkb->first_event;

    XcbReply<xcb_get_modifier_mapping_reply_t> modifiers{
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr)};
    if (modifiers) {
        // The reply is a flat table of eight rows, one per modifier, in which 0 marks an empty
        // slot. With 4 keycodes per modifier, index 8 starts row 2, Control, and its keys get the
        // bit 1 << 2 = 0x04.
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.reply);
        const int perModifier = modifiers->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int i = 0; i < perModifier; ++i)
                if (const xcb_keycode_t keycode = keycodes[modifier * perModifier + i])
                    global->modifierMasks[keycode] |= uint16_t(1u << modifier);
        if (const uint16_t numLock = global->modifierMasks[kNumLockKeycode])
            global->numLockMask = numLock;
    }

    const uint16_t stateEvents = XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const xcb_xkb_select_events_details_t noDetails{};
    xcb_xkb_select_events_aux(c, XCB_XKB_ID_USE_CORE_KBD, stateEvents, 0, stateEvents, 0, 0, &noDetails);
    // The request reads the mask words straight after the header, so both sit in one struct; the 1
    // counts 32-bit words.
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    xcb_input_xi_select_events(c, x->root(), 1, &mask.head);
    // Read after the events are selected, so a change that follows this snapshot is announced by
    // an event.
    XcbReply<xcb_xkb_get_state_reply_t> state{
        xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr)};
    if (state) {
        global->grabModifiers = state->compatGrabMods;
        global->capsLock = state->lockedMods & XCB_MOD_MASK_LOCK;
    }
    global->subscription = x->subscribe([this](const xcb_generic_event_t& event) { handleEvent(&event); });
    m_global = std::move(global);
    // Called once m_global is in place, so the handler can already use setGrabs and isGrabbed.
    if (m_handlers.capsLock)
        m_handlers.capsLock(m_global->capsLock);
    return true;
}

void KeyboardObserver::startLocal()
{
    stop();
    // m_global stays null here, so isGlobal is false and setGrabs accepts only an empty set.
    m_local = std::make_unique<LocalFilter>(*this);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(m_local.get());
}

void KeyboardObserver::stop()
{
    // Destroying the filter also takes it off the application.
    m_local.reset();
    if (!m_global)
        return;
    // Needs m_global, so it comes before the reset; an empty set adds nothing and can't be
    // refused.
    setGrabs({});
    xcb_connection_t* c = m_global->x->connection();
    // A grabbed key may be waiting for its verdict, with the keyboard frozen until it comes, or
    // hold the keyboard until its release: nobody here would answer any more, so let it go on.
    if (m_global->grabbed) {
        xcb_allow_events(c, XCB_ALLOW_REPLAY_KEYBOARD, XCB_CURRENT_TIME);
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    }
    // An empty mask for the same devices withdraws the raw event selection.
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0};
    xcb_input_xi_select_events(c, m_global->x->root(), 1, &mask.head);
    const xcb_xkb_select_events_details_t noDetails{};
    xcb_xkb_select_events_aux(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY,
                              XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0, &noDetails);
    m_global->x->flush();
    m_global.reset();
}

// Works on the difference between the held and the wanted set. New grabs are made and checked
// before old ones are dropped, which is why a refusal can leave the old set whole.
bool KeyboardObserver::setGrabs(const std::vector<Grab>& grabs)
{
    if (!m_global)
        return grabs.empty();
    Global& g = *m_global;
    xcb_connection_t* c = g.x->connection();
    const xcb_window_t root = g.x->root();
    const auto held = [](const std::vector<Grab>& set, const Grab& grab) {
        return std::find(set.begin(), set.end(), grab) != set.end();
    };
    std::vector<Grab> added;
    std::vector<xcb_void_cookie_t> cookies;
    for (const Grab& grab : grabs) {
        // Skips grabs already held and repeats within the list: the same new grab given twice
        // makes four requests, not eight.
        if (held(g.grabs, grab) || held(added, grab))
            continue;
        added.push_back(grab);
        // The synchronous keyboard mode freezes the keyboard when the grab fires, until
        // handleEvent answers. Pointer events run on.
        for (const uint16_t variant : g.lockVariants())
            cookies.push_back(xcb_grab_key_checked(c, 0, root, uint16_t(grab.modifiers | variant), grab.keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
    }
    bool refused = false;
    // All requests are sent before the first check. The loop goes on after a refusal so that every
    // error is collected and freed.
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    const auto ungrab = [&](const Grab& grab) {
        for (const uint16_t variant : g.lockVariants())
            xcb_ungrab_key(c, grab.keycode, root, uint16_t(grab.modifiers | variant));
    };
    if (refused) {
        // Another client's grab stays untouched: ungrabbing releases only our own.
        for (const Grab& grab : added)
            ungrab(grab);
        g.x->flush();
        return false;
    }
    for (const Grab& grab : g.grabs)
        if (!held(grabs, grab))
            ungrab(grab);
    std::vector<Grab> now;
    for (const Grab& grab : grabs)
        if (!held(now, grab))
            now.push_back(grab);
    g.grabs = std::move(now);
    // Stays true once set, even after the set is emptied, because a press from a dropped grab may
    // still await its answer when stop runs.
    g.grabbed = g.grabbed || !g.grabs.empty();
    g.x->flush();
    return true;
}

bool KeyboardObserver::isGrabbed(uint8_t keycode) const
{
    if (!m_global)
        return false;
    const Global& g = *m_global;
    // The lock bits are taken off because every grab exists in all lock variants: state 0x14 with
    // Num Lock on 0x10 becomes 0x04 and matches a grab under Control.
    const uint16_t modifiers = g.grabModifiers & ~uint16_t(XCB_MOD_MASK_LOCK | g.numLockMask);
    for (const Grab& grab : g.grabs)
        if (grab.keycode == keycode && grab.modifiers == modifiers)
            return true;
    return false;
}

uint16_t KeyboardObserver::modifierMaskOf(uint8_t keycode) const
{
    // The map is read only by startGlobal, so the local path gets 0 for every key.
    return m_global ? m_global->modifierMasks[keycode] : 0;
}

void KeyboardObserver::handleEvent(const void* event)
{
    if (!m_global)
        return;
    Global& g = *m_global;
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    // The top bit only marks events sent by another client.
    const uint8_t type = generic->response_type & 0x7f;
    if (type == XCB_GE_GENERIC) {
        const auto* ge = static_cast<const xcb_ge_generic_event_t*>(event);
        // Extensions share the generic event type and number their events independently, so the
        // opcode is compared first.
        if (ge->extension != g.xiOpcode
            || (ge->event_type != XCB_INPUT_RAW_KEY_PRESS && ge->event_type != XCB_INPUT_RAW_KEY_RELEASE))
            return;
        // Raw presses and releases have the same layout, so one struct reads both.
        const auto* raw = static_cast<const xcb_input_raw_key_press_event_t*>(event);
        if (raw->detail > 255)
            return;
        const auto keycode = uint8_t(raw->detail);
        const bool pressed = ge->event_type == XCB_INPUT_RAW_KEY_PRESS;
        if (g.down[keycode] == pressed)
            return;
        g.down[keycode] = pressed;
        if (m_handlers.key)
            m_handlers.key(keycode, pressed);
        return;
    }
    if (type == g.xkbEvent) {
        const auto* state = static_cast<const xcb_xkb_state_notify_event_t*>(event);
        // XKB sends all its events under one number; xkbType tells them apart.
        if (state->xkbType != XCB_XKB_STATE_NOTIFY)
            return;
        // Updated on every state change, not just for Caps Lock, and before the handler runs, so
        // isGrabbed answers for the new state.
        g.grabModifiers = state->compatGrabMods;
        const bool capsLock = state->lockedMods & XCB_MOD_MASK_LOCK;
        if (capsLock != g.capsLock) {
            g.capsLock = capsLock;
            if (m_handlers.capsLock)
                m_handlers.capsLock(capsLock);
        }
        return;
    }
    if (type == XCB_KEY_PRESS) {
        // Only our grabs send us key presses on the root window.
        const auto* press = static_cast<const xcb_key_press_event_t*>(event);
        if (press->event != g.x->root())
            return;
        const bool swallow = m_handlers.grabbedKey && m_handlers.grabbedKey(press->detail);
        // Every grabbed press needs an answer or the keyboard stays frozen; without a handler it
        // is replayed. The event's own time ties the answer to this grab.
        xcb_allow_events(g.x->connection(), swallow ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD,
                         press->time);
        // The answer takes effect only once it leaves the output buffer.
        g.x->flush();
    }
}

} // namespace vorlex
