#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>

#include <optional>

namespace vorlex {

// One element of the screen as the model sees it, with the id it names the element by.
struct UIElementInfo {
    // "e" and a positive number.
    QString id;
    QString role;
    std::optional<QString> subrole;
    // The first non-empty of title, description and help.
    std::optional<QString> label;
    std::optional<QString> value;
    std::optional<QString> placeholder;
    bool enabled = true;
    bool focused = false;
    bool editable = false;
    bool pressable = false;
    // Global screen coordinates, origin at the primary screen's top-left corner, y down.
    std::optional<QRectF> frame;

    bool operator==(const UIElementInfo&) const = default;
};

} // namespace vorlex
