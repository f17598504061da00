#pragma once

#include <string_view>
#include <utility>
#include <vector>

struct pcre2_real_code_8;

namespace vorlex::runtime {

// A compiled pre-tokenizer pattern: PCRE2 with UTF and Unicode properties (\p{L}, \s over all
// of Unicode), JIT-compiled where the machine allows. Safe to share between threads.
class RegexPattern {
public:
    // Throws TokenizerError when the pattern does not compile. A literal pattern matches its text.
    RegexPattern(std::string_view pattern, bool literal);
    ~RegexPattern();
    RegexPattern(const RegexPattern&) = delete;
    RegexPattern& operator=(const RegexPattern&) = delete;

    // The non-empty, non-overlapping matches in valid UTF-8 text, left to right, as byte ranges.
    std::vector<std::pair<size_t, size_t>> findAll(std::string_view text) const;

private:
    pcre2_real_code_8* m_code = nullptr;
};

} // namespace vorlex::runtime
