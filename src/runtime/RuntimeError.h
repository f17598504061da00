#pragma once

#include <stdexcept>
#include <string>

namespace vorlex::runtime {

// Every failure of the on-device runtime: a model folder that cannot be read, a bad weight
// file, a conversation longer than the model's context.
class RuntimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A model whose architecture, quantisation or other feature this runtime does not run yet;
// the message names what is missing.
class UnsupportedModelError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

// The runtime's own error for a tokenizer that has no chat template. A tokenizer bridge
// translates its library's error of that kind into this one.
class NoChatTemplateError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

} // namespace vorlex::runtime
