#pragma once

namespace vorlex {

// Which modifier keys the user holds during the first-run practice step. In memory only.
struct HeldModifiers {
    bool control = false;
    bool option = false;
    bool fn = false;

    bool operator==(const HeldModifiers&) const = default;
};

} // namespace vorlex
