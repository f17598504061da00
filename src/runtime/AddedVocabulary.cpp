#include "runtime/AddedVocabulary.h"

#include "runtime/Utf8.h"

#include <QtCore/QChar>

#include <algorithm>

namespace vorlex::runtime {

namespace {

bool isWordCharacter(char32_t c)
{
    return c == '_' || QChar::isLetterOrNumber(c);
}

char32_t characterBefore(std::string_view text, size_t at)
{
    size_t start = at;
    do {
        --start;
    } while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80);
    return utf8::next(text, start);
}

// Start of the white space run that ends at `at`.
size_t spaceStartBefore(std::string_view text, size_t at, size_t limit)
{
    while (at > limit) {
        size_t start = at;
        do {
            --start;
        } while (start > limit && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80);
        size_t pos = start;
        if (!utf8::isWhiteSpace(utf8::next(text, pos)))
            break;
        at = start;
    }
    return at;
}

size_t spaceEndAfter(std::string_view text, size_t at)
{
    while (at < text.size()) {
        size_t pos = at;
        if (!utf8::isWhiteSpace(utf8::next(text, pos)))
            break;
        at = pos;
    }
    return at;
}

} // namespace

AddedVocabulary::AddedVocabulary(std::vector<Token> tokens) : m_tokens(std::move(tokens)), m_byFirstByte(256)
{
    for (size_t i = 0; i < m_tokens.size(); ++i) {
        m_byId[m_tokens[i].id] = i;
        if (!m_tokens[i].content.empty())
            m_byFirstByte[static_cast<unsigned char>(m_tokens[i].content[0])].push_back(i);
    }
    for (auto& candidates : m_byFirstByte)
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&](size_t a, size_t b) { return m_tokens[a].content.size() > m_tokens[b].content.size(); });
}

const AddedVocabulary::Token* AddedVocabulary::find(int32_t id) const
{
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : &m_tokens[it->second];
}

std::optional<int32_t> AddedVocabulary::idOf(std::string_view content) const
{
    for (const Token& token : m_tokens)
        if (token.content == content)
            return token.id;
    return std::nullopt;
}

bool AddedVocabulary::matchesAt(const Token& token, std::string_view text, size_t at) const
{
    if (text.compare(at, token.content.size(), token.content) != 0)
        return false;
    if (!token.singleWord)
        return true;
    const size_t end = at + token.content.size();
    if (at > 0 && isWordCharacter(characterBefore(text, at)))
        return false;
    size_t pos = end;
    return end >= text.size() || !isWordCharacter(utf8::next(text, pos));
}

std::vector<AddedVocabulary::Segment> AddedVocabulary::split(std::string_view text, bool normalizedTokens) const
{
    std::vector<Segment> segments;
    size_t textStart = 0; // start of the plain text not yet emitted
    size_t at = 0;
    while (at < text.size()) {
        const Token* found = nullptr;
        for (size_t index : m_byFirstByte[static_cast<unsigned char>(text[at])]) {
            const Token& token = m_tokens[index];
            if (token.normalized == normalizedTokens && matchesAt(token, text, at)) {
                found = &token;
                break;
            }
        }
        if (!found) {
            ++at;
            continue;
        }
        size_t begin = at;
        size_t end = at + found->content.size();
        if (found->lstrip)
            begin = spaceStartBefore(text, begin, textStart);
        if (found->rstrip)
            end = spaceEndAfter(text, end);
        if (begin > textStart)
            segments.push_back({text.substr(textStart, begin - textStart), std::nullopt});
        segments.push_back({text.substr(begin, end - begin), found->id});
        textStart = at = end;
    }
    if (textStart < text.size())
        segments.push_back({text.substr(textStart), std::nullopt});
    return segments;
}

} // namespace vorlex::runtime
