#pragma once

namespace vorlex {

// The state of the system's network path as a path monitor reports it. Only unsatisfied
// means offline: a path that requires a connection (an on-demand link not yet up) can be used.
enum class PathStatus { satisfied, unsatisfied, requiresConnection };

} // namespace vorlex
