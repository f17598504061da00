/*
 * Checks how a folder holding tokenizer.json, tokenizer_config.json and chat_template.jinja
 * becomes a tokenizer, and how that tokenizer encodes, decodes and renders chats. JSON text built
 * in memory is written to the temporary home folder and then loaded from there. A file stays in
 * the folder until a later step overwrites or removes it, so the order of writes and loads within
 * a test matters. The last test feeds load() damaged copies of the same fixture and then bad
 * configs, and expects an exception for each.
 */
#include "runtime/ByteLevel.h"
#include "runtime/Tokenizer.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace vorlex;
using namespace vorlex::runtime;

namespace {

void writeFile(const QString& path, const std::string& text)
{
    // The destructor closes the file on return, so the text is flushed before a following load()
    // reads it.
    QFile file(path);
    // ASSERT_TRUE needs a void function and returns only from this one: after a failed open the
    // calling test is marked failed but carries on. Truncate lets a test write the same name again
    // with shorter text.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// A small byte-level tokenizer: every byte (id = its value), merges in both written forms,
// added tokens with each matching flag, NFC, and a post-processor that adds <s>.
std::string fixtureTokenizer()
{
    std::string vocab;
    for (int b = 0; b < 256; ++b) {
        std::string key;
        for (char c : ByteLevel::character(static_cast<unsigned char>(b))) {
            if (c == '"' || c == '\\')
                key += '\\';
            key += c;
        }
        vocab += "\"" + key + "\": " + std::to_string(b) + ", ";
    }
    // Each byte entry ends in a comma, so these four must come last to close the list properly. Ġ
    // is the byte-level form of a space, which makes 259 the token for " w".
    vocab += R"("he": 256, "ll": 257, "hell": 258, "Ġw": 259)";
    return R"({"version": "1.0",
      "added_tokens": [
        {"id": 300, "content": "<s>", "special": true, "lstrip": false, "rstrip": false, "single_word": false, "normalized": false},
        {"id": 301, "content": "<mask>", "special": true, "lstrip": true, "rstrip": false, "single_word": false, "normalized": false},
        {"id": 302, "content": "</m>", "special": false, "lstrip": false, "rstrip": true, "single_word": false, "normalized": false},
        {"id": 303, "content": "[W]", "special": false, "lstrip": false, "rstrip": false, "single_word": true, "normalized": false},
        {"id": 304, "content": "ÅX", "special": false, "lstrip": false, "rstrip": false, "single_word": false, "normalized": true}],
      "normalizer": {"type": "Sequence", "normalizers": [{"type": "NFC"}]},
      "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
        {"type": "Split", "pattern": {"Regex": " ?\\p{L}+|\\s+|[^\\s\\p{L}]+"}, "behavior": "Isolated", "invert": false},
        {"type": "ByteLevel", "add_prefix_space": false, "trim_offsets": true, "use_regex": false}]},
      "post_processor": {"type": "TemplateProcessing",
        "single": [{"SpecialToken": {"id": "<s>", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}],
        "pair": [], "special_tokens": {"<s>": {"id": "<s>", "ids": [300], "tokens": ["<s>"]}}},
      "decoder": {"type": "ByteLevel", "add_prefix_space": true, "trim_offsets": true, "use_regex": true},
      "model": {"type": "BPE", "ignore_merges": false, "vocab": {)"
        + vocab + R"(}, "merges": [["h", "e"], "l l", ["he", "ll"], "Ġ w"]}})";
}

class TokenizerFolder : public testing::Test {
protected:
    QString folder() const { return test::TemporaryHome::path(); }
    void write(const char* name, const std::string& text) { writeFile(folder() + QLatin1Char('/') + name, text); }
    std::unique_ptr<Tokenizer> load()
    {
        return Tokenizer::load(folder());
    }
};

// Gives EXPECT_EQ a typed vector, since a bare braced list cannot be deduced as a macro argument's
// type. Character literals work as ids because the fixture gives each byte its own value: 'o' is
// 111.
std::vector<int32_t> ids(std::initializer_list<int32_t> list)
{
    return list;
}

} // namespace

TEST_F(TokenizerFolder, FollowsTheTokenizerFile)
{
    write("tokenizer.json", fixtureTokenizer());
    const auto tokenizer = load();
    // merges in rank order; the post-processor's <s> only when asked
    EXPECT_EQ(tokenizer->encode("hello"), ids({300, 258, 'o'}));
    // The merges go h+e to 256, l+l to 257, then 256+257 to 258; no merge takes the o, so it stays
    // a byte.
    EXPECT_EQ(tokenizer->encode("hello", false), ids({258, 'o'}));
    EXPECT_EQ(tokenizer->encode(" w", false), ids({259}));
    // lstrip and rstrip swallow the white space beside the token
    EXPECT_EQ(tokenizer->encode("a  <mask>", false), ids({'a', 301}));
    EXPECT_EQ(tokenizer->encode("</m>  b", false), ids({302, 'b'}));
    // single_word matches only where no word character touches it
    EXPECT_EQ(tokenizer->encode("[W]", false), ids({303}));
    // The x touches the token, so the text falls through to the split pattern and comes out as
    // single bytes.
    EXPECT_EQ(tokenizer->encode("x[W]", false), ids({'x', '[', 'W', ']'}));
    // a normalized token is found in the normalised text only
    EXPECT_EQ(tokenizer->encode("A\u030aX", false), ids({304}));
    // longest match where several start at one place
    EXPECT_EQ(tokenizer->encode("<s><mask>", false), ids({300, 301}));

    EXPECT_EQ(tokenizer->decode(ids({300, 258, 'o', 259})), "<s>hello w");
    // Skipping special tokens drops 300 and 301, but 302 is an added token with special set to
    // false and stays.
    EXPECT_EQ(tokenizer->decode(ids({300, 258, 301, 302}), true), "hell</m>");
    // Ids without a token, negative ones included, add nothing to the text and do not throw.
    EXPECT_EQ(tokenizer->decode(ids({258, 999, -5, 'o'})), "hello");
    EXPECT_EQ(tokenizer->tokenToId("hell"), 258);
    EXPECT_EQ(tokenizer->idToToken(304), "ÅX");
    EXPECT_FALSE(tokenizer->hasChatTemplate());
    EXPECT_EQ(tokenizer->bosToken(), std::nullopt);
}

TEST_F(TokenizerFolder, ChoosesTheChatTemplateAsTheHubDoes)
{
    write("tokenizer.json", fixtureTokenizer());
    const TemplateValue messages = TemplateValue::parseJSON(R"([{"role": "user", "content": "hi"}])");
    const TemplateValue tools = TemplateValue::parseJSON(R"([{"type": "function"}, {"type": "function"}])");

    // bos_token is given as an object and eos_token as a plain string; both forms must yield the
    // text. The named templates start with D or T, so the output shows which one was chosen.
    write("tokenizer_config.json", R"({"bos_token": {"content": "<s>", "lstrip": false}, "eos_token": "</m>",
        "chat_template": [{"name": "default", "template": "D{{ messages|length }}{{ bos_token }}{{ tools is none }}"},
                          {"name": "tool_use", "template": "T{{ tools|length }}"}]})");
    auto tokenizer = load();
    EXPECT_EQ(tokenizer->bosToken(), "<s>");
    EXPECT_EQ(tokenizer->eosToken(), "</m>");
    EXPECT_EQ(tokenizer->renderChatTemplate(messages, nullptr, nullptr), "D1<s>True");
    EXPECT_EQ(tokenizer->renderChatTemplate(messages, &tools, nullptr), "T2");
    // The template already wrote <s>, so the text is encoded without the post-processor, which
    // would put a second 300 in front.
    EXPECT_EQ(tokenizer->applyChatTemplate(messages, nullptr, nullptr), tokenizer->encode("D1<s>True", false));

    // The additional context is laid over the hub's variables.
    const TemplateValue extra = TemplateValue::object({{"add_generation_prompt", "given"}, {"flag", false}});
    // The config with its two templates is still in the folder, so this also shows that the jinja
    // file wins over it. The final newline does not appear in the rendered text.
    write("chat_template.jinja", "{{ add_generation_prompt }}|{{ flag }}|{{ messages[0].content }}\n");
    tokenizer = load();
    EXPECT_EQ(tokenizer->renderChatTemplate(messages, nullptr, &extra), "given|False|hi");
    // Without the extra context, add_generation_prompt comes from the last argument, and the
    // undefined flag renders as nothing.
    EXPECT_EQ(tokenizer->renderChatTemplate(messages, nullptr, nullptr, false), "False||hi");

    // Left in place, the jinja file would still be chosen over the config written next.
    QFile::remove(folder() + QStringLiteral("/chat_template.jinja"));
    write("tokenizer_config.json", R"({"chat_template": [{"name": "tool_use", "template": "T"}]})");
    tokenizer = load();
    EXPECT_EQ(tokenizer->renderChatTemplate(messages, &tools, nullptr), "T");
    // A lone tool_use template serves only calls with tools; it is no fallback for a chat without
    // them.
    EXPECT_THROW(tokenizer->renderChatTemplate(messages, nullptr, nullptr), MissingChatTemplateError);

    // A null eos_token and a number too large for 64 bits must not make the load fail.
    write("tokenizer_config.json", R"({"eos_token": null, "model_max_length": 1000000000000000019884624838656})");
    tokenizer = load();
    EXPECT_FALSE(tokenizer->hasChatTemplate());
    EXPECT_THROW(tokenizer->applyChatTemplate(messages, nullptr, nullptr), MissingChatTemplateError);
}

TEST_F(TokenizerFolder, RefusesBrokenOrUnsupportedFiles)
{
    // Has to come before the first write, while the folder still has no tokenizer.json.
    EXPECT_THROW(load(), TokenizerError) << "no tokenizer.json";

    const std::string good = fixtureTokenizer();
    // Swaps the first occurrence in a fresh copy, so each case has a single defect. The search
    // text must be specific enough to hit the right place: the decoder case includes its key
    // because the pre-tokenizer also has a ByteLevel type. If the fixture no longer contains the
    // text, the expectation names it.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const std::pair<const char*, std::string> broken[] = {
        {"not JSON", "{\"model\": "},
        {"unknown model kind", replaced(R"("type": "BPE")", R"("type": "Unigram")")},
        {"merge of unknown tokens", replaced(R"("Ġ w")", R"("q zz")")},
        {"pattern that does not compile", replaced(R"(" ?\\p{L}+)", R"("(?<bad)")},
        {"unknown normalizer", replaced(R"({"type": "NFC"})", R"({"type": "Precompiled"})")},
        {"pattern replace", replaced(R"({"type": "NFC"})", R"({"type": "Replace", "pattern": {"Regex": " +"}, "content": "_"})")},
        {"unknown decoder", replaced(R"("decoder": {"type": "ByteLevel")", R"("decoder": {"type": "WordPiece")")},
        {"token id out of range", replaced(R"("hell": 258)", R"("hell": 2147483647)")},
    };
    for (const auto& [what, text] : broken) {
        write("tokenizer.json", text);
        EXPECT_THROW(load(), TokenizerError) << what;
    }

    // With a valid tokenizer.json back, the errors below can come only from the config.
    write("tokenizer.json", good);
    write("tokenizer_config.json", "{\"chat_template\": 5}");
    EXPECT_THROW(load(), TokenizerError);
    // The template is a valid JSON string with broken syntax, so it has its own error type, thrown
    // at load rather than at the first render.
    write("tokenizer_config.json", R"({"chat_template": "{% if %}"})");
    EXPECT_THROW(load(), ChatTemplateError);
    // Valid JSON, but the top level is an array instead of an object.
    write("tokenizer_config.json", "[1]");
    EXPECT_THROW(load(), TokenizerError);
}
