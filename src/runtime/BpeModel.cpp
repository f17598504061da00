#include "runtime/BpeModel.h"

#include "runtime/TokenizerError.h"
#include "runtime/Utf8.h"

#include <cstdio>
#include <queue>

namespace vorlex::runtime {

namespace {

// Vocabularies are dense; an id past this is a broken or hostile file.
constexpr int32_t kMaxTokenId = 16'000'000;

} // namespace

BpeModel::BpeModel(std::unordered_map<std::string, int32_t> vocabulary,
                   const std::vector<std::pair<std::string, std::string>>& merges, Options options)
    : m_vocabulary(std::move(vocabulary)), m_options(options)
{
    for (const auto& [text, id] : m_vocabulary) {
        if (id < 0 || id > kMaxTokenId)
            throw TokenizerError("Token id " + std::to_string(id) + " of the vocabulary is out of range");
        if (static_cast<size_t>(id) >= m_byId.size())
            m_byId.resize(static_cast<size_t>(id) + 1, nullptr);
        m_byId[static_cast<size_t>(id)] = &text;
    }
    m_merges.reserve(merges.size());
    int32_t rank = 0;
    for (const auto& [left, right] : merges) {
        const auto a = m_vocabulary.find(left);
        const auto b = m_vocabulary.find(right);
        const auto merged = m_vocabulary.find(left + right);
        if (a == m_vocabulary.end() || b == m_vocabulary.end() || merged == m_vocabulary.end())
            throw TokenizerError("Merge " + std::to_string(rank) + " (\"" + left + "\" \"" + right
                                 + "\") names tokens missing from the vocabulary");
        // The first listing of a pair wins, as its rank is the lower.
        m_merges.try_emplace(pairKey(a->second, b->second), Merge{rank, merged->second});
        ++rank;
    }
}

std::optional<int32_t> BpeModel::tokenToId(std::string_view token) const
{
    const auto it = m_vocabulary.find(std::string(token));
    if (it == m_vocabulary.end())
        return std::nullopt;
    return it->second;
}

const std::string* BpeModel::idToToken(int32_t id) const
{
    if (id < 0 || static_cast<size_t>(id) >= m_byId.size())
        return nullptr;
    return m_byId[static_cast<size_t>(id)];
}

void BpeModel::encodeWord(std::string_view word, std::vector<int32_t>& out) const
{
    if (word.empty())
        return;
    if (m_options.ignoreMerges) {
        if (const auto id = tokenToId(word)) {
            out.push_back(*id);
            return;
        }
    }

    // The word as a doubly linked list of symbols, merged in place.
    struct Symbol {
        int32_t id;
        int prev;
        int next;
    };
    std::vector<Symbol> symbols;
    symbols.reserve(word.size());
    size_t pos = 0;
    while (pos < word.size()) {
        const size_t start = pos;
        utf8::next(word, pos);
        const std::string character(word.substr(start, pos - start));
        if (const auto id = tokenToId(character)) {
            symbols.push_back({*id, 0, 0});
            continue;
        }
        if (m_options.byteFallback) {
            bool complete = true;
            std::vector<int32_t> bytes;
            for (unsigned char b : character) {
                char name[8];
                std::snprintf(name, sizeof name, "<0x%02X>", b);
                const auto id = tokenToId(name);
                complete = complete && id.has_value();
                if (id)
                    bytes.push_back(*id);
            }
            if (complete) {
                for (int32_t id : bytes)
                    symbols.push_back({id, 0, 0});
                continue;
            }
        }
        if (m_options.unknownId)
            symbols.push_back({*m_options.unknownId, 0, 0});
    }
    const int count = static_cast<int>(symbols.size());
    for (int i = 0; i < count; ++i) {
        symbols[static_cast<size_t>(i)].prev = i - 1;
        symbols[static_cast<size_t>(i)].next = i + 1 < count ? i + 1 : -1;
    }

    struct Candidate {
        int32_t rank;
        int left;
        int32_t leftId;
        int32_t rightId;
        bool operator>(const Candidate& other) const
        {
            return rank != other.rank ? rank > other.rank : left > other.left;
        }
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<Candidate>> queue;
    const auto consider = [&](int left) {
        if (left < 0)
            return;
        const int right = symbols[static_cast<size_t>(left)].next;
        if (right < 0)
            return;
        const int32_t a = symbols[static_cast<size_t>(left)].id;
        const int32_t b = symbols[static_cast<size_t>(right)].id;
        const auto it = m_merges.find(pairKey(a, b));
        if (it != m_merges.end())
            queue.push({it->second.rank, left, a, b});
    };
    for (int i = 0; i + 1 < count; ++i)
        consider(i);

    std::vector<bool> removed(static_cast<size_t>(count), false);
    while (!queue.empty()) {
        const Candidate candidate = queue.top();
        queue.pop();
        Symbol& left = symbols[static_cast<size_t>(candidate.left)];
        if (removed[static_cast<size_t>(candidate.left)] || left.id != candidate.leftId || left.next < 0)
            continue;
        Symbol& right = symbols[static_cast<size_t>(left.next)];
        if (right.id != candidate.rightId)
            continue;
        left.id = m_merges.at(pairKey(candidate.leftId, candidate.rightId)).result;
        removed[static_cast<size_t>(left.next)] = true;
        left.next = right.next;
        if (right.next >= 0)
            symbols[static_cast<size_t>(right.next)].prev = candidate.left;
        consider(left.prev);
        consider(candidate.left);
    }
    for (int i = count > 0 ? 0 : -1; i >= 0; i = symbols[static_cast<size_t>(i)].next)
        out.push_back(symbols[static_cast<size_t>(i)].id);
}

} // namespace vorlex::runtime
