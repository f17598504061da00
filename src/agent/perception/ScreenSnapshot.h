#pragma once

#include "agent/perception/UIElementInfo.h"

#include <optional>
#include <vector>

namespace vorlex {

// One read of the frontmost application.
struct ScreenSnapshot {
    QString appName;
    QString bundleID;
    QString windowTitle;
    std::optional<UIElementInfo> focused;
    // At most 220, in tree order.
    std::vector<UIElementInfo> elements;
    // Fewer elements are listed than were collected, or the walk stopped at its visit limit.
    bool truncated = false;

    bool operator==(const ScreenSnapshot&) const = default;
};

} // namespace vorlex
