#pragma once

#include <QtCore/QRect>

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlex {

// One active display: a RandR output that shows a part of the root window.
struct DisplayInfo {
    // The RandR output id.
    uint32_t id = 0;
    // Root-window pixels.
    QRect frame;
    bool primary = false;
    bool operator==(const DisplayInfo&) const = default;
};

// The active displays from RandR on the shared X connection, the primary one first, the rest
// in the server's order; one display of the whole root window where RandR names none.
// Empty where the window list is unavailable (no X server, Wayland).
class DisplayList {
public:
    static std::vector<DisplayInfo> displays();
    // Of displays, the one whose frame overlaps rect the most; the first wins a tie; nothing
    // when rect overlaps none.
    static std::optional<DisplayInfo> displayForRect(const std::vector<DisplayInfo>& displays, const QRect& rect);
};

} // namespace vorlex
