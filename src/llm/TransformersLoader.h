#pragma once

#include "llm/ContainerStore.h"
#include "runtime/LocalRuntime.h"

#include <memory>

namespace vorlex::runtime {
class Tokenizer;
}

namespace vorlex {

// Hands the runtime the tokenizer of a model folder, read by the tokenizer library.
class LocalClient::ContainerStore::TransformersLoader : public runtime::RuntimeTokenizerLoader {
public:
    class TokenizerBridge;

    // The tokenizer library's errors pass through unchanged.
    std::unique_ptr<runtime::RuntimeTokenizer> load(const QString& folder) const override;
};

// The tokenizer library's tokenizer behind the runtime's tokenizer interface: every operation
// forwards unchanged, except that the library's missing-chat-template error becomes the
// runtime's own.
class LocalClient::ContainerStore::TransformersLoader::TokenizerBridge : public runtime::RuntimeTokenizer {
public:
    explicit TokenizerBridge(std::shared_ptr<const runtime::Tokenizer> upstream);

    std::vector<int32_t> encode(std::string_view text, bool addSpecialTokens) const override;
    std::string decode(std::span<const int32_t> ids, bool skipSpecialTokens) const override;
    std::optional<int32_t> tokenToId(std::string_view token) const override;
    std::optional<std::string> idToToken(int32_t id) const override;
    std::optional<std::string> bosToken() const override;
    std::optional<std::string> eosToken() const override;
    std::optional<std::string> unknownToken() const override;
    std::vector<int32_t> applyChatTemplate(const runtime::TemplateValue& messages, const runtime::TemplateValue* tools,
                                           const runtime::TemplateValue* additionalContext) const override;

private:
    std::shared_ptr<const runtime::Tokenizer> m_upstream;
};

} // namespace vorlex
