#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlex::runtime {

// The added and special tokens of tokenizer.json. They are found in the text before any
// pre-tokenization, so "<|im_start|>" is one token wherever it stands and never BPE-merged.
class AddedVocabulary {
public:
    struct Token {
        std::string content;
        int32_t id = 0;
        bool special = false;
        bool singleWord = false; // only where no word character touches it
        bool lstrip = false;     // swallows the white space before it
        bool rstrip = false;     // swallows the white space after it
        bool normalized = false; // matched in the normalised text rather than the raw one
    };

    // A stretch of text: either plain text to tokenize further, or one added token.
    struct Segment {
        std::string_view text;
        std::optional<int32_t> token;
    };

    explicit AddedVocabulary(std::vector<Token> tokens);

    // Splits `text` at the added tokens whose `normalized` flag equals `normalizedTokens`,
    // leftmost first and the longest where several start at one place.
    std::vector<Segment> split(std::string_view text, bool normalizedTokens) const;

    const Token* find(int32_t id) const;
    std::optional<int32_t> idOf(std::string_view content) const;
    bool empty() const { return m_tokens.empty(); }

private:
    bool matchesAt(const Token& token, std::string_view text, size_t at) const;

    std::vector<Token> m_tokens;
    // Token indices by first byte, longest content first.
    std::vector<std::vector<size_t>> m_byFirstByte;
    std::unordered_map<int32_t, size_t> m_byId;
};

} // namespace vorlex::runtime
