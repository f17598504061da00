#pragma once

#include <QtCore/QString>

namespace vorlex {

// One voice of a voice strip. Its identity is the id; equality takes all three fields, so a
// renamed voice or a new detail line counts as a change of the list.
struct VoiceOption {
    QString id;
    QString name;
    QString detail;

    const QString& identity() const { return id; }
    bool operator==(const VoiceOption&) const = default;
};

} // namespace vorlex
