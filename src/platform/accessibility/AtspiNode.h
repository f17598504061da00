#pragma once

#include "platform/accessibility/AccessibleRef.h"

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlex {

// What one read told of an accessible object. Texts are trimmed, stripped of control characters
// other than line feeds and tabs, and bounded in length.
struct AtspiNode {
    AccessibleRef ref;
    uint32_t role = 0;
    uint64_t states = 0;
    QString name;
    QString description;
    QStringList interfaces;
    std::vector<AccessibleRef> children;

    // Filled by AtspiReader::readContent, as the object's interfaces offer them.
    QStringList actions;
    // The text of a text object (Text interface), not read for a password field.
    std::optional<QString> text;
    // Where text starts in the object's whole text, and that text's length in characters:
    // a long text may have been read only around its caret.
    int textStart = 0;
    int textLength = 0;
    // The current value of a range (Value interface).
    std::optional<double> value;
    QString placeholder;

    bool offers(const char* interface) const
    {
        return interfaces.contains(QLatin1String("org.a11y.atspi.") + QLatin1String(interface));
    }
};

} // namespace vorlex
