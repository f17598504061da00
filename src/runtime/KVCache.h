#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace vorlex::runtime {

// Leaves new elements uninitialised where std::allocator would zero them: a cache row grows
// before the pass writes it, and zeroing it first made the main thread take the page fault of
// every new page (one per layer for keys and one for values each token), while the others
// waited for it.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
    template <class U>
    void construct(U* p) { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) { ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...); }
};

// The keys and values a model computed for the tokens it was fed, per layer and key-value
// head, and those tokens themselves, so a later prompt that starts the same way reuses them.
// Each head of a layer holds one row of headSize floats per token, the rows of consecutive
// tokens next to each other, so that attention over them reads one stream.
class KVCache {
public:
    // Rows a pass grows are uninitialised until it writes them.
    using Rows = std::vector<float, UninitialisedAllocator<float>>;

    KVCache(int layers, int heads, int headSize)
        : m_heads(heads), m_headSize(headSize), m_keys(size_t(layers) * size_t(heads)), m_values(m_keys.size())
    {
    }

    int length() const { return int(m_tokens.size()); }
    const std::vector<int32_t>& tokens() const { return m_tokens; }

    // Forgets every token from position length on, and any rows of a pass that failed.
    void truncate(int length)
    {
        if (length < this->length())
            m_tokens.resize(size_t(length));
        const size_t rows = size_t(this->length()) * size_t(m_headSize);
        for (auto& k : m_keys)
            k.resize(std::min(k.size(), rows));
        for (auto& v : m_values)
            v.resize(std::min(v.size(), rows));
    }

    // For the model's forward pass: rows of one head of layer, and the tokens once all layers
    // hold them.
    Rows& keys(int layer, int head) { return m_keys[size_t(layer) * size_t(m_heads) + size_t(head)]; }
    Rows& values(int layer, int head) { return m_values[size_t(layer) * size_t(m_heads) + size_t(head)]; }
    std::vector<int32_t>& mutableTokens() { return m_tokens; }

private:
    int m_heads;
    int m_headSize;
    std::vector<int32_t> m_tokens;
    std::vector<Rows> m_keys;
    std::vector<Rows> m_values;
};

} // namespace vorlex::runtime
