#include "platform/windows/DisplayList.h"

#include "platform/windows/WindowList.h"
#include "platform/x11/X11Connection.h"

#include <xcb/randr.h>

#include <cstdlib>

namespace vorlex {
namespace {

std::vector<DisplayInfo> randrDisplays(X11Connection& x)
{
    std::vector<DisplayInfo> displays;
    xcb_connection_t* c = x.connection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    if (!extension || !extension->present)
        return displays;
    const auto resourcesCookie = xcb_randr_get_screen_resources_current(c, x.root());
    const auto primaryCookie = xcb_randr_get_output_primary(c, x.root());
    xcb_randr_get_screen_resources_current_reply_t* resources =
        xcb_randr_get_screen_resources_current_reply(c, resourcesCookie, nullptr);
    xcb_randr_get_output_primary_reply_t* primary = xcb_randr_get_output_primary_reply(c, primaryCookie, nullptr);
    const xcb_randr_output_t primaryOutput = primary ? primary->output : XCB_NONE;
    std::free(primary);
    if (!resources)
        return displays;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources);
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources);
    for (int i = 0; i < count; ++i) {
        const auto outputCookie = xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp);
        xcb_randr_get_output_info_reply_t* output = xcb_randr_get_output_info_reply(c, outputCookie, nullptr);
        if (output && output->crtc != XCB_NONE && output->connection == XCB_RANDR_CONNECTION_CONNECTED) {
            const auto crtcCookie = xcb_randr_get_crtc_info(c, output->crtc, resources->config_timestamp);
            if (xcb_randr_get_crtc_info_reply_t* crtc = xcb_randr_get_crtc_info_reply(c, crtcCookie, nullptr)) {
                if (crtc->width > 0 && crtc->height > 0) {
                    DisplayInfo display{outputs[i], QRect(crtc->x, crtc->y, crtc->width, crtc->height),
                                        outputs[i] == primaryOutput};
                    if (display.primary)
                        displays.insert(displays.begin(), display);
                    else
                        displays.push_back(display);
                }
                std::free(crtc);
            }
        }
        std::free(output);
    }
    std::free(resources);
    // Without a primary output the server's first one stands for it.
    if (!displays.empty() && !displays.front().primary)
        displays.front().primary = true;
    return displays;
}

} // namespace

std::vector<DisplayInfo> DisplayList::displays()
{
    if (!WindowList::available())
        return {};
    X11Connection& x = *X11Connection::shared();
    std::vector<DisplayInfo> displays = randrDisplays(x);
    if (displays.empty())
        displays.push_back({0, QRect(0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels), true});
    return displays;
}

std::optional<DisplayInfo> DisplayList::displayForRect(const std::vector<DisplayInfo>& displays, const QRect& rect)
{
    std::optional<DisplayInfo> best;
    qint64 bestArea = 0;
    for (const DisplayInfo& display : displays) {
        const QRect overlap = display.frame.intersected(rect);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (area > bestArea) {
            best = display;
            bestArea = area;
        }
    }
    return best;
}

} // namespace vorlex
