#pragma once

namespace vorlex {

// What the system lets the assistant do, as one snapshot: taken anew whenever it is needed,
// never updated in place.
struct PermissionStatus {
    bool accessibility = false;
    bool microphone = false;
    bool speech = false;
    bool screenRecording = false;

    bool operator==(const PermissionStatus&) const = default;
};

} // namespace vorlex
