#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlex::runtime {

class RuntimeTokenizer;

// Turns generated tokens into text as they come. Tokens do not end on character boundaries
// (a byte-level token may hold half of a UTF-8 sequence, and decoding merges neighbours), so
// it decodes the tokens since the last line break (or the last long run of finished text) as a whole and hands out only what was
// added, holding back an unfinished character.
class StreamingDetokenizer {
public:
    explicit StreamingDetokenizer(const RuntimeTokenizer& tokenizer) : m_tokenizer(tokenizer) {}

    // The text the token completes; may be empty.
    std::string add(int32_t token);
    // What was held back at the end of the reply.
    std::string finish();

private:
    std::string pending() const;

    const RuntimeTokenizer& m_tokenizer;
    std::vector<int32_t> m_segment;
    size_t m_emitted = 0;
};

} // namespace vorlex::runtime
