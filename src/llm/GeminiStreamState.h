#pragma once

#include "foundation/JSONValue.h"

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorlex {

// One streamed Gemini reply while it arrives. Each event carries the next parts of the first
// candidate; runs of plain text are merged as they come, so the response built at the end holds
// one text part per run and every function call whole, with its signature.
class GeminiStreamState {
public:
    // Applies one line of the stream; "data: " lines holding a JSON object count, and an
    // object with an "error" member ends the exchange: AppError with mapAPIError's text for
    // the error's code, and so does a reply past the StreamLimits. onVisible gets the whole
    // visible text after each non-empty text piece.
    void applyLine(QByteArrayView line, const std::function<void(const QString&)>& onVisible);
    // The reply as one Gemini response, for GeminiClient::parseResponse, once the stream ended.
    // Throws the mapped error when the service wrote a plain JSON error body into the stream,
    // and URLError networkConnectionLost when parts came but no finish reason: a stream
    // ends with one, so the reply was cut.
    JSONValue finish() const;

private:
    struct Part {
        JSONValue value;
        // A plain text part that later pieces may extend; its "text" is text.
        bool mergeable = false;
        std::string text;
    };

    // True when the part was a non-empty text piece.
    bool addPart(const JSONValue& part);
    // Counts bytes the reply keeps against StreamLimits::kReplyText.
    void keep(qsizetype bytes);
    JSONValue response() const;

    std::vector<Part> m_parts;
    std::optional<std::string> m_finishReason;
    std::optional<JSONValue> m_grounding;
    std::optional<JSONValue> m_usage;
    std::optional<JSONValue> m_promptFeedback;
    QString m_visible; // every non-thought text piece so far, concatenated
    // Lines that are no part of the event stream, such as an error body the service wrote
    // instead of events; at most an error body's worth.
    QByteArray m_otherLines;
    qsizetype m_kept = 0;
};

} // namespace vorlex
