#pragma once

#include "runtime/ChatTemplate.h"
#include "runtime/TemplateValue.h"
#include "runtime/TokenizerError.h"

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlex::runtime {

class AddedVocabulary;
class BpeModel;
class PreTokenizer;

// The tokenizer of a model folder as the model hubs ship it: tokenizer.json (BPE over bytes
// as characters, or over characters with byte fallback; its normaliser, pre-tokenizer, added
// tokens, post-processor and decoder) and
// tokenizer_config.json (special tokens and the chat template, which chat_template.jinja
// beside it replaces). Immutable once loaded, so one instance serves every thread.
class Tokenizer {
public:
    // Throws TokenizerError when the files are missing, malformed or use a kind of tokenizer
    // that is not supported.
    static std::unique_ptr<Tokenizer> load(const QString& folder);
    ~Tokenizer();

    // Added and special tokens written in the text are always recognised; addSpecialTokens
    // decides whether the post-processor's tokens (a beginning-of-text token) are added.
    std::vector<int32_t> encode(std::string_view text, bool addSpecialTokens = true) const;
    // Ids it does not know are skipped; bytes that are not UTF-8 become U+FFFD.
    std::string decode(std::span<const int32_t> ids, bool skipSpecialTokens = false) const;

    std::optional<int32_t> tokenToId(std::string_view token) const;
    std::optional<std::string> idToToken(int32_t id) const;

    std::optional<std::string> bosToken() const { return m_bos; }
    std::optional<std::string> eosToken() const { return m_eos; }
    std::optional<std::string> unknownToken() const { return m_unknown; }

    bool hasChatTemplate() const { return !m_templates.empty(); }

    // Renders the chat template with the context the hubs give it: the messages, the tools
    // (none when null), add_generation_prompt, the special token texts, and every member of
    // `additionalContext` on top. Throws MissingChatTemplateError when the folder has no chat
    // template, ChatTemplateError when rendering fails.
    std::string renderChatTemplate(const TemplateValue& messages, const TemplateValue* tools,
                                   const TemplateValue* additionalContext, bool addGenerationPrompt = true) const;
    // The rendered conversation, with a generation prompt, as token ids; the template writes
    // the special tokens itself, so none are added. A special token's text inside a message
    // (pasted, read from a page or returned by a tool) stays plain text: it can neither end a
    // turn nor open one, nor stand in for an image.
    std::vector<int32_t> applyChatTemplate(const TemplateValue& messages, const TemplateValue* tools,
                                           const TemplateValue* additionalContext) const;

private:
    struct Normalization {
        enum class Kind { NFC, NFD, NFKC, NFKD, Lowercase, Replace };
        Kind kind;
        std::string from;
        std::string to;
    };
    // What the decoder does to each token's text before the texts are joined.
    struct DecoderSteps {
        bool byteLevel = false;
        // <0xNN> tokens stand for their byte.
        bool byteFallback = false;
        std::vector<std::pair<std::string, std::string>> replacements;
    };

    Tokenizer();
    std::string normalize(std::string_view text) const;
    void appendDecoded(const std::string& token, std::string& bytes) const;
    void encodePlain(std::string_view text, std::vector<int32_t>& ids) const;
    std::string quoteSpecialTokens(std::string_view text) const;
    TemplateValue quoteMessages(const TemplateValue& messages) const;
    TemplateValue quoteStrings(const TemplateValue& value) const;

    std::unique_ptr<BpeModel> m_model;
    std::unique_ptr<AddedVocabulary> m_added;
    std::unique_ptr<PreTokenizer> m_preTokenizer;
    std::vector<Normalization> m_normalizations;
    std::vector<int32_t> m_prefix;
    std::vector<int32_t> m_suffix;
    DecoderSteps m_decoder;
    std::optional<std::string> m_bos;
    std::optional<std::string> m_eos;
    std::optional<std::string> m_unknown;
    // The special token texts that templates see (bos_token, eos_token, ...), in config order.
    TemplateValue::Object m_specialTokens;
    // Named templates; a single template is named "default".
    std::vector<std::pair<std::string, ChatTemplate>> m_templates;
};

} // namespace vorlex::runtime
