#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorlex::runtime {

// The BPE model of tokenizer.json: a vocabulary of token texts and ranked merges. A word is
// split into characters that are then merged pair by pair, always the pair of lowest rank
// first (leftmost among equals), until no listed merge applies.
class BpeModel {
public:
    struct Options {
        // Words found whole in the vocabulary are taken as they are (Llama 3 sets this).
        bool ignoreMerges = false;
        // Characters missing from the vocabulary become <0xNN> byte tokens.
        bool byteFallback = false;
        std::optional<int32_t> unknownId;
    };

    // Throws TokenizerError on ids out of range or merges of unknown tokens.
    BpeModel(std::unordered_map<std::string, int32_t> vocabulary, const std::vector<std::pair<std::string, std::string>>& merges,
             Options options);

    // Appends the ids of one pre-tokenized word.
    void encodeWord(std::string_view word, std::vector<int32_t>& out) const;

    std::optional<int32_t> tokenToId(std::string_view token) const;
    // The vocabulary text of an id, or nullptr.
    const std::string* idToToken(int32_t id) const;
    size_t size() const { return m_vocabulary.size(); }

private:
    struct Merge {
        int32_t rank;
        int32_t result;
    };
    static uint64_t pairKey(int32_t left, int32_t right)
    {
        return (static_cast<uint64_t>(static_cast<uint32_t>(left)) << 32) | static_cast<uint32_t>(right);
    }

    std::unordered_map<std::string, int32_t> m_vocabulary;
    std::vector<const std::string*> m_byId;
    std::unordered_map<uint64_t, Merge> m_merges;
    Options m_options;
};

} // namespace vorlex::runtime
