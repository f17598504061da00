// The hotkey monitor's cost per key event, beside a bare read of the same XInput2 raw events in
// the same run (run it under an X server: xvfb-run -a). A second client types Shift+A through
// XTest; each batch of events is read off a connection of the bench's own, then the same events
// go through the monitor's handler (event decoding, key map, both paths' rules). Target: the
// handler takes at most 10 % of the read, and allocates nothing.
#include "support/BenchSupport.h"
#include "app/HotkeyMonitor.h"
#include "platform/x11/X11Connection.h"

#include <QtCore/QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

std::atomic<long> allocations{0};

constexpr int kBatches = 31;
constexpr int kRounds = 200; // six events each
constexpr uint8_t kShift = 50;
constexpr uint8_t kA = 38;
constexpr uint8_t kControl = 37;

using vorlex::bench::median;

void fake(xcb_connection_t* c, uint8_t type, uint8_t keycode)
{
    xcb_test_fake_input(c, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

} // namespace

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    using namespace vorlex;
    if (!X11Connection::shared()) {
        std::fprintf(stderr, "no X server: run it under xvfb-run -a\n");
        return 1;
    }
    xcb_connection_t* reader = xcb_connect(nullptr, nullptr);
    xcb_connection_t* typist = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(reader) || xcb_connection_has_error(typist))
        return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(reader)).data->root;
    std::free(xcb_input_xi_query_version_reply(reader, xcb_input_xi_query_version(reader, 2, 2), nullptr));
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    xcb_input_xi_select_events(reader, root, 1, &mask.head);
    std::free(xcb_get_input_focus_reply(reader, xcb_get_input_focus(reader), nullptr));

    HotkeyMonitor monitor{KeyMap()};
    monitor.start(true);
    if (!monitor.isFiltering()) {
        std::fprintf(stderr, "the X server has no XInput 2.2\n");
        return 1;
    }

    const int perBatch = kRounds * 6;
    std::vector<double> readNs;
    std::vector<double> handlerNs;
    long handlerAllocations = 0;
    // Copies of one batch's events, as the connection hands them over (raw events are 32 bytes
    // and their tail, which the handler does not read past).
    std::vector<std::vector<unsigned char>> events;
    for (int batch = 0; batch < kBatches; ++batch) {
        for (int i = 0; i < kRounds; ++i) {
            fake(typist, XCB_KEY_PRESS, kShift);
            fake(typist, XCB_KEY_PRESS, kA);
            fake(typist, XCB_KEY_RELEASE, kA);
            fake(typist, XCB_KEY_RELEASE, kShift);
            fake(typist, XCB_KEY_PRESS, kControl);
            fake(typist, XCB_KEY_RELEASE, kControl);
        }
        // Once this answers, the server has sent every event of the batch.
        std::free(xcb_get_input_focus_reply(typist, xcb_get_input_focus(typist), nullptr));

        const auto readStart = std::chrono::steady_clock::now();
        int read = 0;
        while (read < perBatch) {
            xcb_generic_event_t* event = xcb_wait_for_event(reader);
            if (!event)
                return 1;
            const bool raw = (event->response_type & 0x7f) == XCB_GE_GENERIC;
            if (raw && batch == 0) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(event);
                events.emplace_back(bytes, bytes + sizeof(xcb_input_raw_key_press_event_t));
            }
            std::free(event);
            read += raw;
        }
        readNs.push_back(double(std::chrono::nanoseconds(std::chrono::steady_clock::now() - readStart).count()) / perBatch);

        const long before = allocations.load();
        const auto handlerStart = std::chrono::steady_clock::now();
        for (const auto& event : events)
            monitor.handleXEvent(event.data());
        const auto handlerEnd = std::chrono::steady_clock::now();
        handlerAllocations += allocations.load() - before;
        handlerNs.push_back(double(std::chrono::nanoseconds(handlerEnd - handlerStart).count()) / double(events.size()));
        // The monitor's own connection got the same events: let its pump take them.
        QCoreApplication::processEvents();
    }
    monitor.stop();

    const double read = median(readNs);
    const double handler = median(handlerNs);
    std::printf("key events per batch: %d, batches: %d\n", perBatch, kBatches);
    std::printf("bare XI2 event read:  median %8.1f ns/event, min %8.1f\n", read,
                *std::min_element(readNs.begin(), readNs.end()));
    std::printf("hotkey handler:       median %8.1f ns/event, min %8.1f\n", handler,
                *std::min_element(handlerNs.begin(), handlerNs.end()));
    std::printf("handler / read: %.1f %% (target at most 10 %%); allocations in the handler: %ld (target 0)\n",
                100.0 * handler / read, handlerAllocations);
    xcb_disconnect(typist);
    xcb_disconnect(reader);
    return 0;
}
