#pragma once

#include <stdexcept>

namespace vorlex::runtime {

// Any failure of loading a tokenizer, encoding, or rendering a chat template.
class TokenizerError : public std::runtime_error {
public:
    using runtime_error::runtime_error;
};

// The model folder has no chat template, so a conversation cannot be turned into a prompt.
class MissingChatTemplateError : public TokenizerError {
public:
    using TokenizerError::TokenizerError;
};

// A chat template that cannot be parsed, that fails while rendering (raise_exception included),
// or that exceeds the interpreter's limits.
class ChatTemplateError : public TokenizerError {
public:
    using TokenizerError::TokenizerError;
};

} // namespace vorlex::runtime
