/*
 * Adapts a library tokenizer to the runtime's tokenizer interface by forwarding calls to one owned
 * instance, and supplies a loader that builds such adapters from a folder. Results pass through
 * unchanged; the one thing translated is the error for a missing chat template.
 */
#pragma once

#include "runtime/LocalRuntime.h"
#include "runtime/RuntimeError.h"
#include "runtime/Tokenizer.h"
#include "runtime/TokenizerError.h"

#include <memory>

namespace vorlex::test {

// The runtime's tokenizer over the tokenizer library, as the program's bridge presents it.
class LibraryTokenizer : public runtime::RuntimeTokenizer {
public:
    // Takes sole ownership; t must not be null, since the methods dereference it unchecked.
    explicit LibraryTokenizer(std::unique_ptr<runtime::Tokenizer> t) : m_t(std::move(t)) {}
    std::vector<int32_t> encode(std::string_view text, bool special) const override { return m_t->encode(text, special); }
    std::string decode(std::span<const int32_t> ids, bool skip) const override { return m_t->decode(ids, skip); }
    std::optional<int32_t> tokenToId(std::string_view token) const override { return m_t->tokenToId(token); }
    std::optional<std::string> idToToken(int32_t id) const override { return m_t->idToToken(id); }
    std::optional<std::string> bosToken() const override { return m_t->bosToken(); }
    std::optional<std::string> eosToken() const override { return m_t->eosToken(); }
    std::optional<std::string> unknownToken() const override { return m_t->unknownToken(); }
    std::vector<int32_t> applyChatTemplate(const runtime::TemplateValue& messages, const runtime::TemplateValue* tools,
                                           const runtime::TemplateValue* context) const override
    {
        // Callers holding the runtime interface expect its own error type, so the library's is
        // caught here; any other exception passes through untouched.
        try {
            return m_t->applyChatTemplate(messages, tools, context);
        } catch (const runtime::MissingChatTemplateError& e) {
            // Only the message text carries over to the new error.
            throw runtime::NoChatTemplateError(e.what());
        }
    }
    // The reference is valid only while this adapter lives.
    const runtime::Tokenizer& library() const { return *m_t; }

private:
    std::unique_ptr<runtime::Tokenizer> m_t;
};

class LibraryLoader : public runtime::RuntimeTokenizerLoader {
public:
    std::unique_ptr<runtime::RuntimeTokenizer> load(const QString& folder) const override
    {
        // A failure in the library's load leaves as thrown, before any adapter exists.
        return std::make_unique<LibraryTokenizer>(runtime::Tokenizer::load(folder));
    }
};

} // namespace vorlex::test
