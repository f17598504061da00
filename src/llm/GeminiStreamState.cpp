#include "llm/GeminiStreamState.h"

#include "llm/JSONRead.h"

namespace vorlex {
namespace {

using namespace jsonread;

constexpr QByteArrayView kDataPrefix = "data: ";

bool isThought(const JSONValue& part)
{
    const JSONValue* thought = part.member("thought");
    return thought && thought->boolValue() == true;
}

} // namespace

void GeminiStreamState::applyLine(QByteArrayView line, const std::function<void(const QString&)>& onVisible)
{
    if (!line.startsWith(kDataPrefix))
        return;
    const QByteArrayView payload = line.sliced(kDataPrefix.size());
    const JSONValue event = JSONValue::parse(std::string_view(payload.data(), size_t(payload.size())));
    if (!event.isObject())
        return;
    if (const JSONValue* feedback = event.member("promptFeedback"))
        m_promptFeedback = *feedback;
    if (const JSONValue* usage = event.member("usageMetadata"))
        m_usage = *usage;
    const JSONValue::Array* candidates = event.member("candidates") ? event.member("candidates")->arrayValue() : nullptr;
    if (!candidates || candidates->empty() || !candidates->front().isObject())
        return;
    const JSONValue& candidate = candidates->front();
    if (const std::string* reason = string(candidate.member("finishReason")))
        m_finishReason = *reason;
    if (const JSONValue* grounding = candidate.member("groundingMetadata"))
        m_grounding = *grounding;
    const JSONValue* parts = at(&candidate, {"content", "parts"});
    if (!parts || !parts->arrayValue())
        return;
    for (const JSONValue& part : *parts->arrayValue())
        if (addPart(part))
            onVisible(m_visible);
}

bool GeminiStreamState::addPart(const JSONValue& part)
{
    const std::string* text = string(part.member("text"));
    if (!part.isObject() || isThought(part) || !text) {
        m_parts.push_back({part, false, {}});
        return false;
    }
    if (!m_parts.empty() && m_parts.back().mergeable)
        m_parts.back().text += *text;
    else
        m_parts.push_back({part, !part.member("functionCall"), *text});
    if (text->empty())
        return false;
    m_visible += QString::fromStdString(*text);
    return true;
}

JSONValue GeminiStreamState::response() const
{
    JSONValue::Object response;
    if (!m_parts.empty() || m_finishReason) {
        JSONValue::Array parts;
        parts.reserve(m_parts.size());
        for (const Part& part : m_parts) {
            if (!part.mergeable) {
                parts.push_back(part.value);
                continue;
            }
            JSONValue::Object merged = *part.value.objectValue();
            merged.insert_or_assign("text", JSONValue(part.text));
            parts.push_back(JSONValue(std::move(merged)));
        }
        JSONValue::Object candidate;
        candidate.insert_or_assign("content",
                                   JSONValue::object({{"role", JSONValue("model")}, {"parts", JSONValue(std::move(parts))}}));
        candidate.insert_or_assign("finishReason", JSONValue(m_finishReason.value_or("STOP")));
        if (m_grounding)
            candidate.insert_or_assign("groundingMetadata", *m_grounding);
        response.insert_or_assign("candidates", JSONValue::array({JSONValue(std::move(candidate))}));
    }
    if (m_usage)
        response.insert_or_assign("usageMetadata", *m_usage);
    if (m_promptFeedback)
        response.insert_or_assign("promptFeedback", *m_promptFeedback);
    return JSONValue(std::move(response));
}

} // namespace vorlex
