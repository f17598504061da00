/*
 * Loading reads a tokenizer from the folder and wraps it in a bridge, through which the runtime
 * reaches it from then on. The bridge adds no state beyond that shared pointer.
 */
#include "llm/TransformersLoader.h"

#include "runtime/RuntimeError.h"
#include "runtime/Tokenizer.h"

namespace vorlex {

using Bridge = LocalClient::ContainerStore::TransformersLoader::TokenizerBridge;

std::unique_ptr<runtime::RuntimeTokenizer> LocalClient::ContainerStore::TransformersLoader::load(const QString& folder) const
{
    return std::make_unique<TokenizerBridge>(runtime::Tokenizer::load(folder));
}

// Shared ownership keeps the tokenizer alive for as long as the bridge, whoever else lets go of
// it.
Bridge::TokenizerBridge(std::shared_ptr<const runtime::Tokenizer> upstream) : m_upstream(std::move(upstream)) {}

std::vector<int32_t> Bridge::encode(std::string_view text, bool addSpecialTokens) const
{
    return m_upstream->encode(text, addSpecialTokens);
}

std::string Bridge::decode(std::span<const int32_t> ids, bool skipSpecialTokens) const
{
    return m_upstream->decode(ids, skipSpecialTokens);
}

std::optional<int32_t> Bridge::tokenToId(std::string_view token) const { return m_upstream->tokenToId(token); }
std::optional<std::string> Bridge::idToToken(int32_t id) const { return m_upstream->idToToken(id); }
std::optional<std::string> Bridge::bosToken() const { return m_upstream->bosToken(); }
std::optional<std::string> Bridge::eosToken() const { return m_upstream->eosToken(); }
std::optional<std::string> Bridge::unknownToken() const { return m_upstream->unknownToken(); }

std::vector<int32_t> Bridge::applyChatTemplate(const runtime::TemplateValue& messages, const runtime::TemplateValue* tools,
                                               const runtime::TemplateValue* additionalContext) const
{
    // Translated here so that runtime code can catch its own type without knowing the library's.
    // The message is carried over, and other exceptions pass through as they are.
    try {
        return m_upstream->applyChatTemplate(messages, tools, additionalContext);
    } catch (const runtime::MissingChatTemplateError& e) {
        throw runtime::NoChatTemplateError(e.what());
    }
}

} // namespace vorlex
