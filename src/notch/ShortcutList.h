#pragma once

#include "platform/keyboard/KeyMap.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vorlex {

// The shortcuts page: the global key gestures, one row each, with the key caps of the keys the
// hotkeys use (Command and Fn are the keys of two settings, read when the program starts, as
// the hotkey monitor reads them). Follows the interface language.
class ShortcutList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the island's root view model.")
    Q_PROPERTY(QVariantList rows READ rowsValue NOTIFY changed)

public:
    struct Cap {
        QString symbol;
        QString label;
        bool operator==(const Cap&) const = default;
    };
    struct Row {
        QString label;
        std::vector<Cap> caps;
        bool operator==(const Row&) const = default;
    };

    explicit ShortcutList(KeyMap keys, QObject* parent = nullptr);

    // The eight rows, in their order, for a key map.
    static std::vector<Row> rows(const KeyMap& keys);
    QVariantList rowsValue() const;

Q_SIGNALS:
    void changed();

private:
    void refresh();

    KeyMap m_keys;
    std::vector<Row> m_rows;
};

} // namespace vorlex
