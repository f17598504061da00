// Provider replies and conversations of every shape: each member of a well-formed sample is in
// turn removed or replaced by a value of another kind, and the clients must answer with a turn
// or an AppError, never anything worse.
#include "support/ClientTestKit.h"
#include "llm/GeminiClient.h"
#include "llm/GeminiStreamState.h"
#include "llm/ResponsesClient.h"

using namespace vorlex;
using namespace vorlex::test;

namespace {

// value with the member at path replaced by replacement (or removed when it is nothing).
JSONValue replaced(const JSONValue& value, const std::vector<JSONValue>& path, size_t depth,
                   const std::optional<JSONValue>& replacement)
{
    // A missing replacement becomes null here just for an empty path; for a longer one the parent
    // erases the member and does not recurse this far.
    if (depth == path.size())
        return replacement.value_or(JSONValue());
    const JSONValue& step = path[depth];
    if (const JSONValue::Object* object = value.objectValue()) {
        JSONValue::Object copy = *object;
        // The step must fit its container, a string for an object and an integer for an array, and
        // must exist in it. Nothing checks this here, so a path has to come from collectPaths on
        // the same value.
        const std::string& key = *step.stringValue();
        // Removal happens in the container, because the recursive call can return a changed value
        // but not the absence of one.
        if (depth + 1 == path.size() && !replacement)
            copy.erase(key);
        else
            copy.insert_or_assign(key, replaced(*copy.find(key), path, depth + 1, replacement));
        return JSONValue(std::move(copy));
    }
    JSONValue::Array copy = *value.arrayValue();
    const size_t index = size_t(*step.intValue());
    if (depth + 1 == path.size() && !replacement)
        copy.erase(copy.begin() + long(index));
    else
        copy[index] = replaced(copy[index], path, depth + 1, replacement);
    return JSONValue(std::move(copy));
}

// Lists containers before their contents, using path as a shared stack: a step is pushed before
// the recursion and popped after it, so path ends as it began. {"a":[1]} gives ["a"] and ["a",0];
// the root itself is not listed.
void collectPaths(const JSONValue& value, std::vector<JSONValue>& path, std::vector<std::vector<JSONValue>>& paths)
{
    if (const JSONValue::Object* object = value.objectValue()) {
        for (const auto& [key, member] : *object) {
            path.push_back(JSONValue(key));
            paths.push_back(path);
            collectPaths(member, path, paths);
            path.pop_back();
        }
    } else if (const JSONValue::Array* array = value.arrayValue()) {
        for (size_t i = 0; i < array->size(); ++i) {
            path.push_back(JSONValue(int64_t(i)));
            paths.push_back(path);
            collectPaths((*array)[i], path, paths);
            path.pop_back();
        }
    }
}

// Every variant of sample with one member removed or replaced.
std::vector<JSONValue> variants(const JSONValue& sample)
{
    // nullopt removes the member, while JSONValue() leaves it in place as null, which a reader may
    // treat differently. 1e300 is a number that no 64-bit integer can hold.
    const std::vector<std::optional<JSONValue>> replacements = {
        std::nullopt, JSONValue(), JSONValue(true), JSONValue(-1), JSONValue(1e300), JSONValue(""), JSONValue("x"),
        JSONValue(JSONValue::Array()), JSONValue(JSONValue::Object()), JSONValue::array({JSONValue(1)})};
    std::vector<std::vector<JSONValue>> paths;
    std::vector<JSONValue> path;
    collectPaths(sample, path, paths);
    std::vector<JSONValue> result;
    for (const auto& at : paths)
        for (const auto& replacement : replacements)
            result.push_back(replaced(sample, at, 0, replacement));
    return result;
}

// An AppError counts as an answer. Another exception is recorded with its input and the loop goes
// on, so one run reports all the inputs that fail this way.
template <typename Fn>
void survives(const std::vector<JSONValue>& inputs, Fn fn)
{
    for (const JSONValue& input : inputs) {
        try {
            fn(input);
        } catch (const AppError&) {
        } catch (...) {
            ADD_FAILURE() << "an error other than AppError for " << input.jsonString();
        }
    }
}

const char* const kGeminiSample = R"({"promptFeedback":{"safetyRatings":[]},
  "candidates":[{"content":{"role":"model","parts":[{"text":"plan","thought":true},{"text":"Hello"},
      {"functionCall":{"id":"c1","name":"f","args":{"a":[1,{"b":2}]}},"thoughtSignature":"s"}]},
    "finishReason":"STOP","groundingMetadata":{"webSearchQueries":["q"]}}],
  "usageMetadata":{"promptTokenCount":1,"candidatesTokenCount":2,"cachedContentTokenCount":0}})";

const char* const kResponsesSample = R"({"status":"completed","incomplete_details":{"reason":"r"},"error":{"message":"m","code":"c"},
  "output":[{"type":"reasoning","id":"rs","encrypted_content":"e"},
    {"type":"message","content":[{"type":"output_text","text":"Hi"},{"type":"refusal","refusal":"no"}]},
    {"type":"function_call","call_id":"c1","name":"f","arguments":"{\"a\":1}"},
    {"type":"web_search_call","id":"ws_1","action":{"query":"q"}}],
  "usage":{"input_tokens":1,"output_tokens":2,"input_tokens_details":{"cached_tokens":3}}})";

} // namespace

TEST(ReplyShapes, GeminiReadsEveryShapeOfReply)
{
    GeminiClient client(HTTPSession(), [] { return std::optional<QString>(); });
    const std::vector<JSONValue> replies = variants(json(kGeminiSample));
    // Guards against a sample that parsed to little or nothing, which would let the loops below
    // pass without doing any work. Here 30 paths times 10 replacements give 300.
    ASSERT_GT(replies.size(), 200u);
    survives(replies, [&](const JSONValue& reply) { client.parseResponse(reply); });
    survives(replies, [&](const JSONValue& reply) {
        // A fresh state for each reply. Applying the same line twice makes the second one merge
        // into what the first left behind, where both may be of the wrong kind.
        GeminiStreamState state;
        state.applyLine(QByteArray("data: ") + reply.jsonBytes(), [](const QString&) {});
        state.applyLine(QByteArray("data: ") + reply.jsonBytes(), [](const QString&) {});
        client.parseResponse(state.finish());
    });
    // One client has read all the variants, so whatever it keeps for signatures has piled up and
    // must still respect the limit.
    EXPECT_LE(client.signatureOrder().size(), GeminiClient::kSignatureLimit);
}

TEST(ReplyShapes, ResponsesReadsEveryShapeOfReply)
{
    ResponsesClient client(AIProvider::openai, HTTPSession(), [] { return std::optional<QString>(); });
    survives(variants(json(kResponsesSample)), [&](const JSONValue& reply) { client.parseOutput(reply); });
}

TEST(ReplyShapes, BothClientsTranslateEveryShapeOfConversation)
{
    GeminiClient gemini(HTTPSession(), [] { return std::optional<QString>(); });
    ResponsesClient responses(AIProvider::grok, HTTPSession(), [] { return std::optional<QString>(); });
    // Stores a reply under call_1, an id the sample conversation also uses, so variants that keep
    // the id can meet the stored output and the others are rebuilt from the message.
    responses.parseOutput(json(R"({"output":[{"type":"function_call","call_id":"call_1","name":"f"}]})"));
    const std::vector<JSONValue> conversations = variants(JSONValue(conversation(kSampleConversation)));
    ASSERT_GT(conversations.size(), 500u);
    survives(conversations, [&](const JSONValue& messages) {
        const JSONValue::Array list = messages.arrayValue() ? *messages.arrayValue() : JSONValue::Array();
        gemini.contents(list);
        responses.requestBody("m", "low", "", list, sampleTools(), false, true);
        responses.requestBody("m", "low", "", list, {}, true, false);
    });
}
