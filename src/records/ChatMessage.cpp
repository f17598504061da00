#include "records/ChatMessage.h"

#include "foundation/UuidSource.h"
#include "records/RecordFields.h"

namespace vorlex {

ChatMessage ChatMessage::make(Role role, QString text, std::vector<ChatAttachment> attachments)
{
    return ChatMessage{UuidSource::next(), role, std::move(text), false, std::move(attachments), std::nullopt};
}

std::string_view ChatMessage::roleText(Role role) { return role == Role::user ? "user" : "assistant"; }

std::optional<ChatMessage::Role> ChatMessage::roleFrom(std::string_view text)
{
    if (text == "user")
        return Role::user;
    if (text == "assistant")
        return Role::assistant;
    return std::nullopt;
}

void ChatMessage::write(JSONWriter& writer) const
{
    writer.beginObject();
    writer.key("id").value(UuidSource::text(id));
    writer.key("role").value(roleText(role));
    writer.key("text").value(text);
    writer.key("isError").value(isError);
    writer.key("attachments").beginArray();
    for (const ChatAttachment& attachment : attachments)
        attachment.write(writer);
    writer.endArray();
    if (tokenTotal)
        writer.key("tokenTotal").value(*tokenTotal);
    writer.endObject();
}

ChatMessage ChatMessage::read(const JSONValue& value)
{
    ChatMessage message;
    decode(value, &message);
    return message;
}

void ChatMessage::check(const JSONValue& value) { decode(value, nullptr); }

void ChatMessage::decode(const JSONValue& value, ChatMessage* into)
{
    namespace f = recordfields;
    const JSONValue::Object& object = f::object(value, "message");
    const QUuid id = f::uuid(f::required(object, "id"), "id");
    const std::optional<Role> role = roleFrom(f::string(f::required(object, "role"), "role"));
    if (!role)
        f::fail("role", "is neither \"user\" nor \"assistant\"");
    const std::string& text = f::string(f::required(object, "text"), "text");
    const bool isError = f::boolean(f::required(object, "isError"), "isError");
    const JSONValue::Array& attachments = f::array(f::required(object, "attachments"), "attachments");
    if (into)
        into->attachments.reserve(attachments.size());
    for (const JSONValue& attachment : attachments) {
        if (into)
            into->attachments.push_back(ChatAttachment::read(attachment));
        else
            ChatAttachment::check(attachment);
    }
    std::optional<int64_t> tokenTotal;
    if (const JSONValue* total = f::optional(object, "tokenTotal"))
        tokenTotal = f::integer(*total, "tokenTotal");
    if (!into)
        return;
    into->id = id;
    into->role = *role;
    into->text = f::qstring(text);
    into->isError = isError;
    into->tokenTotal = tokenTotal;
}

} // namespace vorlex
