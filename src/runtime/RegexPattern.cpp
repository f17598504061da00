// Compiles a pre-tokenizer pattern with PCRE2 and lists its matches as byte ranges. The
// constructor rewrites a non-literal pattern's white-space escapes, compiles it and tries to add
// JIT code; findAll then walks the text from match to match using that compiled pattern, which the
// destructor frees. Failures to compile or match become TokenizerError, with PCRE2's own message.
// The code unit width must be defined before pcre2.h is included, as it selects the 8-bit
// functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "runtime/RegexPattern.h"

#include "runtime/TokenizerError.h"

#include <pcre2.h>

#include <memory>
#include <string>

namespace vorlex::runtime {

namespace {

std::string errorText(int code)
{
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code, buffer, sizeof buffer);
    return reinterpret_cast<const char*>(buffer);
}

// The hubs' regex engines take \s as the White_Space property; PCRE2's \s also takes U+180E,
// which stopped being white space in Unicode 6.3, so the pattern names the property instead.
std::string withWhiteSpaceProperty(std::string_view pattern)
{
    std::string out;
    out.reserve(pattern.size() + 32);
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A lone backslash at the very end is copied as it stands, leaving the compiler to report
        // it.
        if (pattern[i] != '\\' || i + 1 >= pattern.size()) {
            out += pattern[i];
            continue;
        }
        // Taking the escaped character together with its backslash keeps pairs aligned: in \\s the
        // second backslash is used up by the first, so the s stays a plain letter.
        const char next = pattern[++i];
        if (next == 's')
            out += "\\p{White_Space}";
        else if (next == 'S')
            out += "\\P{White_Space}";
        else {
            out += '\\';
            out += next;
        }
    }
    return out;
}

struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

} // namespace

RegexPattern::RegexPattern(std::string_view pattern, bool literal)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    // PCRE2 refuses the Unicode properties' option beside a literal, which needs none.
    const uint32_t options = PCRE2_UTF | (literal ? PCRE2_LITERAL : PCRE2_UCP);
    const std::string source = literal ? std::string(pattern) : withWhiteSpaceProperty(pattern);
    m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options, &error, &offset, nullptr);
    // A throw here skips the destructor, and a null m_code leaves nothing to free.
    if (!m_code)
        throw TokenizerError("Pre-tokenizer pattern does not compile at offset " + std::to_string(offset) + ": "
                             + errorText(error));
    // Without JIT support matching still works, only slower.
    pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
}

RegexPattern::~RegexPattern()
{
    pcre2_code_free(m_code);
}

std::vector<std::pair<size_t, size_t>> RegexPattern::findAll(std::string_view text) const
{
    // Match data is written by each match, so every call makes its own and concurrent calls share
    // only the compiled pattern.
    std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(m_code, nullptr));
    std::vector<std::pair<size_t, size_t>> matches;
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    size_t offset = 0;
    while (offset <= text.size()) {
        // The whole text is passed with an offset, not a substring, so lookbehinds still see what
        // precedes it. Without the UTF check, the offset must stay on a character boundary.
        int rc = pcre2_match(m_code, subject, text.size(), offset, PCRE2_NO_UTF_CHECK, data.get(), nullptr);
        // The interpreter does not use the JIT stack, so the same match is tried again there.
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = pcre2_match(m_code, subject, text.size(), offset, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT, data.get(), nullptr);
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc < 0)
            throw TokenizerError("Pre-tokenizer pattern failed: " + errorText(rc));
        const PCRE2_SIZE* range = pcre2_get_ovector_pointer(data.get());
        if (range[1] > range[0]) {
            matches.emplace_back(range[0], range[1]);
            offset = range[1];
            continue;
        }
        // An empty match: step over one whole character.
        offset = range[0] + 1;
        // Bytes of the form 10xxxxxx continue a character: an empty match before a two-byte
        // character at 0 moves the offset to 1, then 2. At the end of the text the offset passes
        // size() and the loop ends.
        while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
            ++offset;
    }
    return matches;
}

} // namespace vorlex::runtime
