#pragma once

#include <functional>

namespace vorlex {

// What the application's menus call; the delegate fills them, each holding it weakly.
struct MenuActions {
    std::function<void()> openSettings;
    std::function<void()> checkForUpdates;
    // Whether an update check may start now.
    std::function<bool()> canCheckForUpdates;
    std::function<void()> openChat;
    std::function<void()> stop;
    std::function<void()> quit;
};

} // namespace vorlex
