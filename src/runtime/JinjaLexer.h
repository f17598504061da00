#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlex::runtime::jinja {

struct Token {
    enum class Type { Data, VariableBegin, VariableEnd, BlockBegin, BlockEnd, Name, String, Integer, Float, Operator, End };
    Type type;
    std::string text; // Data text, a name, an operator, a string's decoded value, a number's digits
    int line;
};

// Splits template source into tokens the way model hubs' Jinja set-up does: trim_blocks and
// lstrip_blocks on, "-" and "+" whitespace control, comments dropped, one trailing newline
// removed and line endings unified to "\n". Throws ChatTemplateError on malformed source.
class Lexer {
public:
    static std::vector<Token> tokenize(std::string_view source);
};

} // namespace vorlex::runtime::jinja
