#pragma once

#include <QtCore/QString>

namespace vorlex {

// One entry of a settings option list: the stored value and the text shown, already localized.
struct OptionItem {
    QString id;
    QString label;

    friend bool operator==(const OptionItem&, const OptionItem&) = default;
};

} // namespace vorlex
