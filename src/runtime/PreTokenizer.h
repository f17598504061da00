#pragma once

#include "runtime/RegexPattern.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlex::runtime {

// Splits text into the words that BPE merges within, by the steps of tokenizer.json's
// pre_tokenizer: pattern splits and the byte-level step, which also turns every byte into its
// printable character. Each step applies to every piece the previous steps made.
class PreTokenizer {
public:
    // What a pattern split keeps of its matches.
    enum class Behavior { Isolated, Removed, MergedWithPrevious, MergedWithNext, Contiguous };

    struct Step {
        enum class Kind { Split, ByteLevel };
        Kind kind = Kind::Split;
        // Split
        std::string pattern;
        bool literal = false;
        Behavior behavior = Behavior::Isolated;
        bool invert = false;
        // ByteLevel
        bool addPrefixSpace = false;
        bool useRegex = true;
    };

    // Throws TokenizerError when a pattern does not compile.
    explicit PreTokenizer(const std::vector<Step>& steps);
    ~PreTokenizer();

    // The words of `text` (valid UTF-8); byte-level encoded when a ByteLevel step is present.
    std::vector<std::string> split(std::string_view text) const;

private:
    struct CompiledStep {
        Step step;
        std::unique_ptr<RegexPattern> pattern;
    };
    std::vector<CompiledStep> m_steps;
};

} // namespace vorlex::runtime
