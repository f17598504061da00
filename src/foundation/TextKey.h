#pragma once

namespace vorlex {

// Marks a literal as a key of the string tables where the key is kept in a table and looked
// up later, so the build's key check finds it (direct Localization::string/format calls with a
// literal key are found without it).
constexpr const char* textKey(const char* key) { return key; }

} // namespace vorlex
