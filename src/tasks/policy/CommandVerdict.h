#pragma once

#include <QtCore/QString>

namespace vorlex {

// What the command policy says of a command line or a desktop script.
struct CommandVerdict {
    enum class Kind { allowed, needsApproval, blocked };
    Kind kind = Kind::needsApproval;
    // Why it was blocked; the text goes back to the model.
    QString message;

    static CommandVerdict allowed() { return {Kind::allowed, QString()}; }
    static CommandVerdict needsApproval() { return {Kind::needsApproval, QString()}; }
    static CommandVerdict blocked(const QString& message) { return {Kind::blocked, message}; }

    bool operator==(const CommandVerdict&) const = default;
};

} // namespace vorlex
