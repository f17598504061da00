#pragma once

#include "foundation/JSONValue.h"
#include "foundation/JSONWriter.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace vorlex {

// A file the user attached to a chat message. It is stored inside every chat-session file, so
// its JSON form is a file format: the keys equal the field names, and the two optional fields
// are left out when absent.
struct ChatAttachment {
    enum class Kind { image, pdf, text, other };

    QUuid id;
    // The last path component when the file was added: shown on the chip and named to the model.
    QString fileName;
    // The full path when the file was added; attachments are told apart by it.
    QString path;
    // A bookmark that some earlier stores made to find a moved file; kept when read, never made
    // here (files are found again by path).
    std::optional<QByteArray> bookmark;
    std::optional<QString> extractedText;

    bool operator==(const ChatAttachment&) const = default;

    Kind kind() const { return kindOf(fileName); }
    // From the lower-cased last extension of a file name.
    static Kind kindOf(const QString& fileName);

    void write(JSONWriter& writer) const;
    // Throws AppError naming the key that is missing or wrong.
    static ChatAttachment read(const JSONValue& value);
    // The same checks as read, without building the value (listing sessions needs no texts).
    static void check(const JSONValue& value);

private:
    static void decode(const JSONValue& value, ChatAttachment* into);
};

} // namespace vorlex
