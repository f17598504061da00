/*
 * Cuts text into pieces by running it through a list of steps, where one step's output list is the
 * next step's input. The constructor compiles the regular expressions once, so split() is const
 * and only reads them. A Split step hands its pieces to splitPiece(); a byte-level step may first
 * add a space, splits with a fixed pattern or not at all, then encodes what it produced.
 */
#include "runtime/PreTokenizer.h"

#include "runtime/ByteLevel.h"

namespace vorlex::runtime {

namespace {

// The pattern GPT-2's byte-level step splits with when it is asked to split itself.
constexpr std::string_view kByteLevelPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

// Cuts the piece into matches and the gaps between them, then joins or drops spans as behavior
// says. With invert set the roles swap: gaps count as matches, so Removed keeps the matched text
// and drops the rest.
void splitPiece(const std::string& piece, const RegexPattern& pattern, PreTokenizer::Behavior behavior, bool invert,
                std::vector<std::string>& out)
{
    using Behavior = PreTokenizer::Behavior;
    // The piece as alternating spans, each marked as a match of the pattern or not.
    std::vector<std::pair<std::string, bool>> spans;
    size_t last = 0;
    for (const auto& [begin, end] : pattern.findAll(piece)) {
        if (begin > last)
            spans.emplace_back(piece.substr(last, begin - last), invert);
        spans.emplace_back(piece.substr(begin, end - begin), !invert);
        last = end;
    }
    if (last < piece.size())
        spans.emplace_back(piece.substr(last), invert);

    // out already holds words of earlier pieces; first stops a leading match from being glued to
    // one of those.
    const size_t first = out.size();
    bool pendingMerge = false;
    for (auto& [text, isMatch] : spans) {
        switch (behavior) {
        case Behavior::Isolated:
            out.push_back(std::move(text));
            break;
        case Behavior::Removed:
            if (!isMatch)
                out.push_back(std::move(text));
            break;
        // Splitting "a--b" on "-" gives "a--" and "b": a match joins whatever stands before it in
        // this piece.
        case Behavior::MergedWithPrevious:
            if (isMatch && out.size() > first)
                out.back() += text;
            else
                out.push_back(std::move(text));
            break;
        // The same "a--b" gives "a" and "--b", as pendingMerge stays set through a run of matches.
        case Behavior::MergedWithNext:
            if (pendingMerge)
                out.back() += text;
            else
                out.push_back(std::move(text));
            pendingMerge = isMatch;
            break;
        // Only neighbouring matches join here, so "a--b" gives "a", "--" and "b".
        case Behavior::Contiguous:
            if (isMatch && pendingMerge)
                out.back() += text;
            else
                out.push_back(std::move(text));
            pendingMerge = isMatch;
            break;
        }
    }
}

} // namespace

PreTokenizer::PreTokenizer(const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        CompiledStep compiled{step, nullptr};
        if (step.kind == Step::Kind::Split)
            compiled.pattern = std::make_unique<RegexPattern>(step.pattern, step.literal);
        else if (step.useRegex)
            compiled.pattern = std::make_unique<RegexPattern>(kByteLevelPattern, false);
        m_steps.push_back(std::move(compiled));
    }
}

PreTokenizer::~PreTokenizer() = default;

std::vector<std::string> PreTokenizer::split(std::string_view text) const
{
    std::vector<std::string> pieces{std::string(text)};
    for (const CompiledStep& compiled : m_steps) {
        std::vector<std::string> next;
        for (std::string& piece : pieces) {
            if (compiled.step.kind == Step::Kind::Split) {
                splitPiece(piece, *compiled.pattern, compiled.step.behavior, compiled.step.invert, next);
                continue;
            }
            if (compiled.step.addPrefixSpace && piece.rfind(' ', 0) != 0)
                piece.insert(0, 1, ' ');
            const size_t first = next.size();
            if (compiled.pattern)
                splitPiece(piece, *compiled.pattern, Behavior::Isolated, false, next);
            else
                next.push_back(std::move(piece));
            // Encoding comes after the split because the pattern must see the original characters;
            // starting at first keeps earlier pieces from being encoded twice.
            for (size_t i = first; i < next.size(); ++i)
                next[i] = ByteLevel::encode(next[i]);
        }
        pieces = std::move(next);
    }
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}

} // namespace vorlex::runtime
