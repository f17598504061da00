#pragma once

#include "records/ChatAttachment.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorlex {

// One bubble of the chat transcript. Saved inside every chat-session file (and, in earlier
// versions, as a bare array in the single chat-history file), so its JSON form binds: every key
// is written and required except "tokenTotal", which is left out when absent.
struct ChatMessage {
    enum class Role { user, assistant };

    QUuid id;
    Role role = Role::user;
    // While a reply streams, the whole text received so far.
    QString text;
    // A failure notice shown as an assistant bubble; never sent back to a model.
    bool isError = false;
    std::vector<ChatAttachment> attachments;
    // Tokens the run behind this reply used, when it reported any.
    std::optional<int64_t> tokenTotal;

    bool operator==(const ChatMessage&) const = default;

    // A new message with a fresh id.
    static ChatMessage make(Role role, QString text, std::vector<ChatAttachment> attachments = {});

    static std::string_view roleText(Role role);
    // Exactly "user" or "assistant".
    static std::optional<Role> roleFrom(std::string_view text);

    void write(JSONWriter& writer) const;
    // Throws AppError naming the key that is missing or wrong.
    static ChatMessage read(const JSONValue& value);
    // The same checks as read, without building the value (listing sessions needs no texts).
    static void check(const JSONValue& value);

private:
    static void decode(const JSONValue& value, ChatMessage* into);
};

} // namespace vorlex
