// The conversation in the runtime's form: messages, tool results and tool descriptions.
#include "llm/LocalClient.h"

#include "llm/AttachmentEncoder.h"
#include "llm/JSONRead.h"
#include "runtime/Utf8.h"

namespace vorlex {
namespace {

using namespace jsonread;
using runtime::ChatMessage;
using runtime::TemplateValue;

const QString kUnreadableImage = QStringLiteral("[The image could not be read.]");
const QString kNoVision = QStringLiteral(
    "[There was an image here; the selected offline model cannot process images. Tell the user if it matters.]");

bool isNonEmptyObject(const JSONValue& value) { return value.isObject() && !value.objectValue()->empty(); }

// Puts a line feed between pieces only, never before the first: "ERROR:" followed by "x" gives two
// lines, while "x" alone stays as it is.
void appendPiece(QString& text, const QString& piece)
{
    if (!text.isEmpty())
        text += QLatin1Char('\n');
    text += piece;
}

// The image of an "image" block, or none when its data is not base64 of an image.
std::optional<QImage> blockImage(const JSONValue& block)
{
    const JSONValue* source = block.member("source");
    if (!source || !isNonEmptyObject(*source))
        return std::nullopt;
    const std::string* data = string(source->member("data"));
    if (!data)
        return std::nullopt;
    // Strict decoding: a character outside the alphabet makes the whole block unreadable, where
    // the default options would skip it and pass on damaged bytes.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*data),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    QImage image = QImage::fromData(decoded.decoded);
    if (image.isNull())
        return std::nullopt;
    return image;
}

// An image block's contribution: the image, or the note that stands in for it.
void takeImage(const JSONValue& block, bool vision, QString& text, std::vector<QImage>& images)
{
    // Without vision the data is not even decoded. The note joins the text, so the model still
    // learns that an image was sent.
    if (!vision) {
        appendPiece(text, kNoVision);
        return;
    }
    if (std::optional<QImage> image = blockImage(block))
        images.push_back(std::move(*image));
    else
        appendPiece(text, kUnreadableImage);
}

ChatMessage message(ChatMessage::Role role, const QString& text, std::vector<QImage> images = {})
{
    return ChatMessage{role, text.toStdString(), std::move(images), {}, {}};
}

} // namespace

// Text content gives at most one message, and content that is neither text nor a list gives none.
// In a list, an assistant's blocks merge into one message, while the blocks of other roles can
// give several.
std::vector<ChatMessage> LocalClient::chatMessages(const JSONValue& source, bool vision)
{
    std::vector<ChatMessage> out;
    if (!isNonEmptyObject(source))
        return out;
    // A missing role counts as user, and below every role but assistant is handled as user too.
    const QString role = qstring(source.member("role")).value_or(QStringLiteral("user"));
    const JSONValue* content = source.member("content");
    if (!content)
        return out;
    if (const std::string* text = content->stringValue()) {
        // An empty text gives no message, which can leave run() with nothing to feed.
        if (!text->empty())
            out.push_back(message(role == QLatin1String("assistant") ? ChatMessage::Role::Assistant
                                                                      : ChatMessage::Role::User,
                                  runtime::utf8::toQString(*text)));
        return out;
    }
    const JSONValue::Array* blocks = content->arrayValue();
    if (!blocks)
        return out;

    // Texts and tool calls are gathered apart, so their relative order is not kept: text "a", a
    // tool call, then text "b" become the content "a", line feed, "b" with one call attached. The
    // message is added even when both are empty.
    if (role == QLatin1String("assistant")) {
        QStringList texts;
        ChatMessage reply = message(ChatMessage::Role::Assistant, QString());
        for (const JSONValue& block : *blocks) {
            if (hasType(block, "text")) {
                const std::string* text = string(block.member("text"));
                if (text && !text->empty())
                    texts.push_back(runtime::utf8::toQString(*text));
            } else if (hasType(block, "tool_use")) {
                const std::string* name = string(block.member("name"));
                if (!name)
                    continue;
                // A missing input, or one that is not an object, becomes an empty object, so the
                // arguments are an object in every case.
                const JSONValue* input = block.member("input");
                const TemplateValue arguments = input && input->isObject() ? sendableDictionary(*input->objectValue())
                                                                           : TemplateValue(TemplateValue::Object{});
                std::optional<std::string> id;
                if (const std::string* s = string(block.member("id")))
                    id = *s;
                reply.toolCalls.push_back(runtime::ToolCall{*name, arguments, id});
            }
        }
        reply.content = texts.join(QLatin1Char('\n')).toStdString();
        out.push_back(std::move(reply));
        return out;
    }

    // Text, documents and images of the whole message gather here and leave after the loop as one
    // user message. Tool results are added inside the loop and so come first whatever the block
    // order: [text, tool_result] gives a Tool message, then a User message.
    QString text;
    std::vector<QImage> images;
    for (const JSONValue& block : *blocks) {
        if (!isNonEmptyObject(block) || !block.member("type") || !block.member("type")->isString())
            continue;
        if (hasType(block, "text")) {
            const std::string* piece = string(block.member("text"));
            if (piece && !piece->empty())
                appendPiece(text, runtime::utf8::toQString(*piece));
        } else if (hasType(block, "image")) {
            takeImage(block, vision, text, images);
        } else if (hasType(block, "document")) {
            const std::optional<QString> document = AttachmentEncoder::documentText(block);
            if (document && !document->isEmpty())
                appendPiece(text, *document);
        } else if (hasType(block, "tool_result")) {
            ToolResultContent result = toolResultContent(block, vision);
            ChatMessage tool = message(ChatMessage::Role::Tool, result.text);
            // Ties the result to the tool call with the same id in the earlier assistant message.
            if (const std::string* id = string(block.member("tool_use_id")))
                tool.toolCallId = *id;
            out.push_back(std::move(tool));
            // The tool message carries only the text, so the images follow directly in a user
            // message of their own, ahead of the next result.
            if (!result.images.empty())
                out.push_back(message(ChatMessage::Role::User, QStringLiteral("Image from the tool result:"),
                                      std::move(result.images)));
        }
    }
    // A message made only of tool results adds no user message of its own.
    if (!text.isEmpty() || !images.empty())
        out.push_back(message(ChatMessage::Role::User, text, std::move(images)));
    return out;
}

LocalClient::ToolResultContent LocalClient::toolResultContent(const JSONValue& block, bool vision)
{
    ToolResultContent result;
    const JSONValue* isError = block.member("is_error");
    // Set before the content is read, so the mark stands on the first line and the pieces follow
    // below it.
    if (isError && isError->boolValue() == true)
        result.text = QStringLiteral("ERROR:");
    const JSONValue* content = block.member("content");
    if (const JSONValue::Array* items = content ? content->arrayValue() : nullptr) {
        for (const JSONValue& item : *items) {
            if (!isNonEmptyObject(item) || !string(item.member("type")))
                continue;
            if (hasType(item, "text")) {
                const std::string* piece = string(item.member("text"));
                if (piece && !piece->empty())
                    appendPiece(result.text, runtime::utf8::toQString(*piece));
            } else if (hasType(item, "image")) {
                // A note about an image that cannot be used lands in the result's text, between
                // the pieces around it.
                takeImage(item, vision, result.text, result.images);
            }
        }
    }
    // Tells the model that the tool ran but gave nothing. An error mark counts as text, so a
    // failed result without pieces stays "ERROR:"; a result with only images keeps its empty text.
    if (result.text.isEmpty() && result.images.empty())
        result.text = QStringLiteral("(empty result)");
    return result;
}

std::optional<TemplateValue> LocalClient::toolSpec(const ToolDefinition& tool)
{
    const JSONValue* schema = tool.payload.find("input_schema");
    if (!schema || !schema->isObject())
        return std::nullopt;
    // The tool's input schema is passed on as "parameters", converted value by value, so a null
    // inside it, for example as a default, arrives as the text "null".
    TemplateValue function = TemplateValue::object({{"name", TemplateValue(tool.name.toStdString())},
                                                    {"description", TemplateValue(tool.descriptionText().toStdString())},
                                                    {"parameters", sendableDictionary(*schema->objectValue())}});
    return TemplateValue::object({{"type", TemplateValue("function")}, {"function", std::move(function)}});
}

// Members keep the order of the dictionary. This method and sendableValue() call each other, so
// nested objects and lists are converted to their full depth.
TemplateValue LocalClient::sendableDictionary(const JSONValue::Object& dictionary)
{
    TemplateValue::Object members;
    members.reserve(dictionary.size());
    for (const auto& [key, value] : dictionary)
        members.emplace_back(key, sendableValue(value));
    return TemplateValue(std::move(members));
}

TemplateValue LocalClient::sendableValue(const JSONValue& value)
{
    switch (value.kind()) {
    // Lists are walked here rather than handed whole to fromJSON(), so that nulls inside them are
    // replaced too: [1, null] becomes [1, "null"].
    case JSONValue::Kind::Array: {
        TemplateValue::Array items;
        for (const JSONValue& item : *value.arrayValue())
            items.push_back(sendableValue(item));
        return TemplateValue(std::move(items));
    }
    case JSONValue::Kind::Object:
        return sendableDictionary(*value.objectValue());
    case JSONValue::Kind::Null:
        return TemplateValue("null");
    // Only booleans, numbers and texts should arrive here; a new kind of container would need its
    // own case to have its nulls replaced.
    default:
        return TemplateValue::fromJSON(value);
    }
}

} // namespace vorlex
