/*
 * Builds the JSON answer to a tool use from whichever alternative the outcome holds; every branch
 * puts a text block first in the content array.
 */
#include "outcome/ToolOutcome.h"

namespace vorlex {
namespace {

JSONValue textBlock(const QString& text)
{
    return JSONValue::object({{"type", JSONValue("text")}, {"text", JSONValue(text)}});
}

} // namespace

JSONValue ToolOutcome::toolResultBlock(const QString& toolUseId) const
{
    JSONValue::Object block;
    block.insert_or_assign("type", JSONValue("tool_result"));
    block.insert_or_assign("tool_use_id", JSONValue(toolUseId));
    JSONValue::Array content;
    if (const auto* text = std::get_if<Text>(&m_value)) {
        content.push_back(textBlock(text->text));
    } else if (const auto* image = std::get_if<Image>(&m_value)) {
        // The note precedes the picture, so a picture gives two content blocks where the other
        // outcomes give one.
        content.push_back(textBlock(image->note));
        JSONValue source = JSONValue::object({{"type", JSONValue("base64")},
                                              {"media_type", JSONValue(image->mediaType)},
                                              {"data", JSONValue(image->base64)}});
        content.push_back(JSONValue::object({{"type", JSONValue("image")}, {"source", std::move(source)}}));
    } else {
        block.insert_or_assign("is_error", JSONValue(true));
        // std::get finds its alternative here: with Text and Image ruled out, Failure is the only
        // one left.
        content.push_back(textBlock(std::get<Failure>(m_value).text));
    }
    block.insert_or_assign("content", JSONValue(std::move(content)));
    return JSONValue(std::move(block));
}

} // namespace vorlex
