#pragma once

#include <QtCore/QString>

#include <optional>

namespace vorlex {

// One option of a choice list: the value choosing it sets, its title and an optional second
// line. Its identity is the value, so a list holds each value once.
template <typename Value>
struct SettingsChoice {
    Value value;
    QString title;
    std::optional<QString> detail;

    const Value& id() const { return value; }
    bool operator==(const SettingsChoice&) const = default;
};

} // namespace vorlex
