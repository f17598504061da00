#pragma once

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace vorlex {

// Where the program's fresh UUIDs come from: random ones, unless a test installed a generator
// so that stored files come out the same on every run.
class UuidSource {
public:
    static QUuid next();
    // Installs a generator for the whole process; an empty one restores random UUIDs.
    static void setGenerator(std::function<QUuid()> generator);

    // The canonical 36-character form in upper case, as every stored file writes it.
    static QString text(const QUuid& uuid);
    // Reads the canonical 8-4-4-4-12 hexadecimal form (either case, no braces); nothing for
    // anything else.
    static std::optional<QUuid> parse(QStringView text);
    static std::optional<QUuid> parse(std::string_view utf8);
};

} // namespace vorlex
