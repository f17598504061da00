/*
 * Turns the lines of a Gemini event stream into one complete response. applyLine parses an event,
 * overwrites the fields that hold a latest value, and hands the content parts to addPart, which
 * stores them and extends the visible text. finish comes after the last line: it looks for an
 * error among the lines that were not events, checks that the reply was not cut, and lets response
 * build the object. Both steps report errors by throwing.
 */
#include "llm/GeminiStreamState.h"

#include "foundation/AIProvider.h"
#include "foundation/AppError.h"
#include "llm/APIErrorMapping.h"
#include "llm/JSONRead.h"
#include "llm/StreamLimits.h"
#include "llm/URLError.h"

namespace vorlex {
namespace {

using namespace jsonread;

constexpr QByteArrayView kDataPrefix = "data: ";

constexpr qsizetype kErrorBodyLimit = 65536;

bool isThought(const JSONValue& part)
{
    const JSONValue* thought = part.member("thought");
    return thought && thought->boolValue() == true;
}

// The fields of the event-stream format; any other line is none of it.
bool isStreamField(QByteArrayView line)
{
    return line.startsWith(':') || line.startsWith("data:") || line.startsWith("event:") || line.startsWith("id:")
           || line.startsWith("retry:");
}

// An error report of the service, {"error": {"code": status, "message": ...}}, as the error
// its status maps to; a report without a status counts as the service's own failure.
[[noreturn]] void throwReportedError(const JSONValue& report)
{
    // A code of 429 reaches mapAPIError as status 429; an absent or non-integer one becomes 500.
    const std::optional<int64_t> code = integer(at(&report, {"error", "code"}));
    throw AppError(mapAPIError(code ? int(*code) : 500, report.jsonBytes(), AIProvider::gemini));
}

} // namespace

void GeminiStreamState::applyLine(QByteArrayView line, const std::function<void(const QString&)>& onVisible)
{
    if (!line.startsWith(kDataPrefix)) {
        // Each kept line gets a line break appended, so an error body spread over several lines
        // parses as one JSON text in finish. The size is tested before the append, so a line goes
        // in whole or not at all.
        if (!line.trimmed().isEmpty() && !isStreamField(line) && m_otherLines.size() < kErrorBodyLimit)
            m_otherLines.append(line.data(), line.size()).append('\n');
        return;
    }
    const QByteArrayView payload = line.sliced(kDataPrefix.size());
    const JSONValue event = JSONValue::parse(std::string_view(payload.data(), size_t(payload.size())));
    if (!event.isObject())
        return;
    if (event.member("error"))
        throwReportedError(event);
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

// The pieces "Hel", "lo", a function call and "!" leave three parts: "Hello", the call and "!". A
// thought or a call is stored unmerged and so ends the run before it, which keeps the parts in
// order of arrival.
bool GeminiStreamState::addPart(const JSONValue& part)
{
    const std::string* text = string(part.member("text"));
    if (!part.isObject() || isThought(part) || !text) {
        keep(part.jsonBytes().size());
        if (const JSONValue* call = part.member("functionCall"))
            StreamLimits::checkToolInput(call->jsonBytes().size());
        m_parts.push_back({part, false, {}});
        return false;
    }
    // Counted before it is stored, so a piece that breaks the limit is never added.
    keep(qsizetype(text->size()));
    if (!m_parts.empty() && m_parts.back().mergeable)
        m_parts.back().text += *text;
    else
        m_parts.push_back({part, !part.member("functionCall"), *text});
    // An empty piece still counts as a part, so finish wants a finish reason after it, but there
    // is no new text to show.
    if (text->empty())
        return false;
    m_visible += QString::fromStdString(*text);
    return true;
}

void GeminiStreamState::keep(qsizetype bytes)
{
    m_kept += bytes;
    StreamLimits::checkReplyText(m_kept);
}

JSONValue GeminiStreamState::finish() const
{
    // Written as one object, or as the array of the non-streamed form.
    const JSONValue body = JSONValue::parse(m_otherLines);
    const JSONValue* report = body.isArray() && !body.arrayValue()->empty() ? &body.arrayValue()->front() : &body;
    // Tested before the missing finish reason, so a reported error is not hidden behind a lost
    // connection.
    if (report->member("error"))
        throwReportedError(*report);
    if (!m_parts.empty() && !m_finishReason)
        throw URLError(URLError::Code::networkConnectionLost, QStringLiteral("the stream ended without a finish reason"));
    return response();
}

JSONValue GeminiStreamState::response() const
{
    JSONValue::Object response;
    // A finish reason alone still yields a candidate, with an empty parts array. With neither
    // there is no candidate, and prompt feedback can stand on its own.
    if (!m_parts.empty() || m_finishReason) {
        JSONValue::Array parts;
        parts.reserve(m_parts.size());
        for (const Part& part : m_parts) {
            if (!part.mergeable) {
                parts.push_back(part.value);
                continue;
            }
            // Only objects are stored as mergeable, so the dereference holds. The first piece's
            // other members stay, and its text is replaced by the whole run.
            JSONValue::Object merged = *part.value.objectValue();
            merged.insert_or_assign("text", JSONValue(part.text));
            parts.push_back(JSONValue(std::move(merged)));
        }
        JSONValue::Object candidate;
        candidate.insert_or_assign("content",
                                   JSONValue::object({{"role", JSONValue("model")}, {"parts", JSONValue(std::move(parts))}}));
        if (m_finishReason)
            candidate.insert_or_assign("finishReason", JSONValue(*m_finishReason));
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
