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
    // Fewer elements are listed than the window holds.
    bool truncated = false;
    // Among what was left out there may be controls: the walk stopped at its visit limit, a long
    // list was cut to its first rows, or more controls were collected than are listed.
    bool controlsCut = false;
    // False when the application let a call time out: what is listed may be incomplete.
    bool responding = true;

    bool operator==(const ScreenSnapshot&) const = default;
};

} // namespace vorlex
