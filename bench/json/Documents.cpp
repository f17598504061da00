/*
 * Builds the JSON texts by joining string literals with pseudo-random pieces, without a JSON
 * library. Each public generator owns an engine with its own constant seed, so no generator's
 * output depends on which ones ran before it. randomText fills the strings of the events and of
 * the mixed document, and mixedValue calls itself to nest containers. Nothing here checks the
 * result, so each literal and separator has to keep the text valid JSON by itself.
 */
#include "Documents.h"

#include <cstdint>
#include <random>

namespace jsonbench {

namespace {

// These go between JSON quotes unchanged, so each entry must already be escaped: "line\\n" is the
// six characters of line plus a backslash and n, which a parser turns into a newline. A bare quote
// or backslash here would break the generated texts. Adding or removing an entry also shifts the
// modulo pick below, and so changes the texts.
const char* const words[] = {
    "the", "model", "answer", "is", "here", "and", "then", "some", "more", "text", "merhaba", "dünya",
    "nasılsın", "çalışma", "ağaç", "日本語", "テキスト", "naïve", "café", "✓", "😀", "Здравствуйте",
    "line\\n", "\\\"quoted\\\"", "tab\\t", "path/to/file", "42", "3.14", "\\u00e9t\\u00e9", "über",
};

// Both bounds are inclusive, and minWords must not exceed maxWords. The result is pasted into JSON
// strings without further escaping.
std::string randomText(std::mt19937_64& rng, int minWords, int maxWords)
{
    std::string text;
    const int n = std::uniform_int_distribution<int>(minWords, maxWords)(rng);
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            text += ' ';
        text += words[rng() % (sizeof(words) / sizeof(*words))];
    }
    return text;
}

} // namespace

std::vector<std::string> streamEvents()
{
    std::mt19937_64 rng(1);
    std::vector<std::string> events;
    events.push_back(R"({"type":"message_start","message":{"id":"msg_01XFDUDYJgAACzvnptvVoYEL","type":"message",)"
                     R"("role":"assistant","model":"model-large-2","content":[],"stop_reason":null,)"
                     R"("stop_sequence":null,"usage":{"input_tokens":2095,"output_tokens":1}}})");
    int index = 0;
    events.push_back(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
    // The block change below adds two events in one pass, a stop and the next start.
    while (events.size() < 10000) {
        const unsigned pick = rng() % 100;
        // Out of 100 picks, 85 give text deltas, 8 partial-JSON deltas, 3 pings, 2 a block change
        // and 2 a message delta.
        if (pick < 85) {
            events.push_back(R"({"type":"content_block_delta","index":)" + std::to_string(index)
                             + R"(,"delta":{"type":"text_delta","text":")" + randomText(rng, 1, 6) + "\"}}");
        } else if (pick < 93) {
            // The partial_json string holds an object that is opened and left unclosed. That is
            // still valid JSON outside, because the fragment is only string content with its
            // quotes escaped.
            events.push_back(R"({"type":"content_block_delta","index":)" + std::to_string(index)
                             + R"(,"delta":{"type":"input_json_delta","partial_json":"{\"query\": \")"
                             + randomText(rng, 1, 3) + "\"}}");
        } else if (pick < 96) {
            events.push_back(R"({"type":"ping"})");
        } else if (pick < 98) {
            events.push_back(R"({"type":"content_block_stop","index":)" + std::to_string(index) + "}");
            // Raised between the stop and the start, so the following deltas carry the index of
            // the newly opened block.
            ++index;
            events.push_back(R"({"type":"content_block_start","index":)" + std::to_string(index)
                             + R"(,"content_block":{"type":"tool_use","id":"toolu_01T1x1fJ34qAmk2tNTrN7Up6",)"
                             + R"("name":"web_search","input":{}}})");
        } else {
            events.push_back(R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},)"
                             R"("usage":{"output_tokens":)"
                             + std::to_string(rng() % 5000) + "}}");
        }
    }
    return events;
}

std::string imageBody()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937_64 rng(2);
    std::string body = R"({"model":"model-large-2","max_tokens":4096,"stream":true,"messages":[)";
    for (int m = 0; m < 4; ++m) {
        if (m > 0)
            body += ',';
        body += R"({"role":"user","content":[{"type":"image","source":{"type":"base64","media_type":"image/png","data":")";
        // A multiple of 4 for each image, so the loop, which adds four characters a pass, ends
        // exactly on the length and the base64 needs no padding.
        const std::size_t length = 5'000'000 + std::size_t(m) * 4096;
        for (std::size_t i = 0; i < length; i += 4) {
            // One draw gives four characters from its lowest 24 bits, 6 bits each; the other bits
            // are dropped.
            const uint64_t r = rng();
            for (int k = 0; k < 4; ++k)
                body += alphabet[(r >> (6 * k)) & 63];
        }
        body += R"("}},{"type":"text","text":"What is in this picture?"}]})";
    }
    body += "]}";
    return body;
}

namespace {

// Appends exactly one JSON value. From depth 10 on, picks that would open a container fall through
// to the integer branch, which bounds the recursion.
void mixedValue(std::mt19937_64& rng, std::string& out, int depth)
{
    static const char* const keys[] = {"id", "name", "title", "value", "items", "children", "score",
                                       "enabled", "tags", "created", "açıklama", "メモ", "data", "x", "y"};
    const unsigned pick = unsigned(rng() % 100);
    if (depth < 10 && pick < 22) {
        out += '{';
        const int n = int(rng() % 7) + 1;
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                out += ',';
            out += '"';
            // The position i is appended to the name, so keys within one object never repeat. For
            // i = 2 the index is 14, 0 or 1, giving y2, id2 or name2.
            out += keys[(unsigned(i) * 7 + rng() % 3) % (sizeof(keys) / sizeof(*keys))];
            out += std::to_string(i);
            out += "\":";
            mixedValue(rng, out, depth + 1);
        }
        out += '}';
    } else if (depth < 10 && pick < 36) {
        out += '[';
        // Unlike the objects, which get 1 to 7 members, an array may be empty: it has 0 to 8
        // items.
        const int n = int(rng() % 9);
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                out += ',';
            mixedValue(rng, out, depth + 1);
        }
        out += ']';
    } else if (pick < 52) {
        out += std::to_string(int64_t(rng() % 2000000) - 1000000);
    } else if (pick < 66) {
        char buffer[32];
        const double x = std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
        // Odd picks print 17 significant digits, enough to restore the double exactly, and even
        // picks print 6. Picks divisible by 5 shrink the number below 1e-6, where %g switches to
        // exponent form.
        std::snprintf(buffer, sizeof buffer, pick % 2 ? "%.17g" : "%.6g", pick % 5 == 0 ? x * 1e-12 : x);
        out += buffer;
    } else if (pick < 70) {
        out += pick % 2 ? "true" : "false";
    } else if (pick < 72) {
        out += "null";
    } else {
        out += '"';
        out += randomText(rng, 1, 12);
        out += '"';
    }
}

} // namespace

std::string mixedDocument()
{
    std::mt19937_64 rng(3);
    std::string out = "[";
    // The size is tested only between records, so the text ends somewhat past 2,000,000 bytes, by
    // up to one record.
    while (out.size() < 2'000'000) {
        if (out.size() > 1)
            out += ',';
        out += R"({"kind":"record","body":)";
        mixedValue(rng, out, 0);
        out += '}';
    }
    out += ']';
    return out;
}

} // namespace jsonbench
