#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace vorlex {

// The one table from AT-SPI's vocabulary (roles, states, attributes, action names) to the AX
// names the agent speaks in: "AXButton", "AXSecureTextField", "AXPress" and the rest.
namespace AXNames {

// AT-SPI state bits (positions in the 64-bit state set) that the agent reads.
enum class State : int {
    active = 1,
    defunct = 6,
    editable = 7,
    enabled = 8,
    focused = 12,
    multiLine = 17,
    sensitive = 24,
    showing = 25,
    visible = 30,
    readOnly = 43,
};

inline bool has(uint64_t states, State state) { return (states >> int(state)) & 1u; }

// AT-SPI role numbers that the reading code itself needs.
enum class Role : uint32_t {
    frame = 23,
    passwordText = 40,
    window = 69,
    application = 75,
    documentWeb = 95,
};

struct RoleName {
    QString role;
    // Empty when the role has no subrole.
    QString subrole;
};

// The AX role (and subrole) of an AT-SPI role; the state set tells a multi-line text from a
// single-line one. An unknown role is "AXUnknown".
RoleName role(uint32_t atspiRole, uint64_t states);

// The AX action of an AT-SPI action name ("click", "press", "activate", "toggle" and "jump"
// are all "AXPress"); nothing for a name without one.
std::optional<QString> action(const QString& atspiName);

// The AT-SPI object attribute that carries "AXPlaceholderValue".
inline constexpr const char* kPlaceholderAttribute = "placeholder-text";

} // namespace AXNames
} // namespace vorlex
