#pragma once

#include "runtime/Precision.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace vorlex::runtime {

// Storage for cache rows. New elements stay uninitialised where std::allocator would zero
// them: a row grows before the pass writes it, and zeroing it first made the main thread take
// the page fault of every new page while the others waited for it. Large blocks are mapped
// from the system, not taken from the heap, so that the room reserved ahead stays address
// space until a row is written, and a freed cache goes back at once.
template <class T>
struct CacheRowAllocator {
    using value_type = T;
    static constexpr size_t kMappedBytes = size_t(64) << 10;

    CacheRowAllocator() = default;
    template <class U>
    CacheRowAllocator(const CacheRowAllocator<U>&) {}

    T* allocate(size_t n)
    {
        if (n * sizeof(T) < kMappedBytes)
            return static_cast<T*>(::operator new(n * sizeof(T)));
        void* p = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n)
    {
        if (n * sizeof(T) < kMappedBytes)
            ::operator delete(p);
        else
            ::munmap(p, n * sizeof(T));
    }
    template <class U>
    void construct(U* p) { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) { ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...); }
    bool operator==(const CacheRowAllocator&) const = default;
};

// The keys and values a model computed for the tokens it was fed, per layer and key-value
// head, and those tokens themselves, so a later prompt that starts the same way reuses them.
// Each head of a layer holds one row of headSize values per token, the rows of consecutive
// tokens next to each other, so that attention over them reads one stream. The values are
// float32 for Precision::Exact and bf16 for Fast, which halves what attention reads.
class KVCache {
public:
    // Bytes of rows; those a pass grows are uninitialised until it writes them.
    using Rows = std::vector<unsigned char, CacheRowAllocator<unsigned char>>;

    KVCache(int layers, int heads, int headSize, Precision precision = Precision::Exact)
        : m_heads(heads), m_headSize(headSize), m_bf16(precision == Precision::Fast),
          m_keys(size_t(layers) * size_t(heads)), m_values(m_keys.size())
    {
    }

    int length() const { return int(m_tokens.size()); }
    const std::vector<int32_t>& tokens() const { return m_tokens; }
    // The rotary position after the tokens held: their count, unless an image's grid of
    // positions moved it on.
    int nextPosition() const { return m_nextPositions.empty() ? 0 : m_nextPositions.back(); }
    bool bf16() const { return m_bf16; }
    // The bytes of one token's row of one head.
    size_t rowBytes() const { return size_t(m_headSize) * (m_bf16 ? 2 : 4); }

    // Forgets every token from position length on, and any rows of a pass that failed.
    void truncate(int length)
    {
        if (length < this->length()) {
            m_tokens.resize(size_t(length));
            m_nextPositions.resize(size_t(length));
        }
        const size_t bytes = size_t(this->length()) * rowBytes();
        for (auto& k : m_keys)
            k.resize(std::min(k.size(), bytes));
        for (auto& v : m_values)
            v.resize(std::min(v.size(), bytes));
    }

    // For the model's forward pass: rows of one head of layer, and the tokens once all layers
    // hold them.
    Rows& keys(int layer, int head) { return m_keys[size_t(layer) * size_t(m_heads) + size_t(head)]; }
    Rows& values(int layer, int head) { return m_values[size_t(layer) * size_t(m_heads) + size_t(head)]; }
    std::vector<int32_t>& mutableTokens() { return m_tokens; }
    // The position after each token, beside mutableTokens.
    std::vector<int32_t>& mutableNextPositions() { return m_nextPositions; }

private:
    int m_heads;
    int m_headSize;
    bool m_bf16;
    std::vector<int32_t> m_tokens;
    std::vector<int32_t> m_nextPositions;
    std::vector<Rows> m_keys;
    std::vector<Rows> m_values;
};

} // namespace vorlex::runtime
