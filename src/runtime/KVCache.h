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
    // The key-value heads of one layer and their size; a layer that reads another's rows has
    // none of its own.
    struct LayerShape {
        int heads = 0;
        int headSize = 0;
    };

    KVCache(int layers, int heads, int headSize, Precision precision = Precision::Exact)
        : KVCache(std::vector<LayerShape>(size_t(layers), LayerShape{heads, headSize}), precision)
    {
    }
    KVCache(std::vector<LayerShape> shapes, Precision precision = Precision::Exact)
        : m_shapes(std::move(shapes)), m_bf16(precision == Precision::Fast)
    {
        size_t rows = 0;
        for (const LayerShape& shape : m_shapes) {
            m_first.push_back(rows);
            rows += size_t(shape.heads);
        }
        m_keys.resize(rows);
        m_values.resize(rows);
    }

    int length() const { return int(m_tokens.size()); }
    const std::vector<int32_t>& tokens() const { return m_tokens; }
    // The rotary position after the tokens held: their count, unless an image's grid of
    // positions moved it on.
    int nextPosition() const { return m_nextPositions.empty() ? 0 : m_nextPositions.back(); }
    bool bf16() const { return m_bf16; }
    // The bytes of one token's row of one head of layer.
    size_t rowBytes(int layer) const { return size_t(m_shapes[size_t(layer)].headSize) * (m_bf16 ? 2 : 4); }

    // Forgets every token from position length on, and any rows of a pass that failed.
    void truncate(int length)
    {
        if (length < this->length()) {
            m_tokens.resize(size_t(length));
            m_nextPositions.resize(size_t(length));
        }
        for (size_t layer = 0; layer < m_shapes.size(); ++layer) {
            const size_t bytes = size_t(this->length()) * rowBytes(int(layer));
            for (size_t h = 0; h < size_t(m_shapes[layer].heads); ++h) {
                Rows& k = m_keys[m_first[layer] + h];
                Rows& v = m_values[m_first[layer] + h];
                k.resize(std::min(k.size(), bytes));
                v.resize(std::min(v.size(), bytes));
            }
        }
    }

    // For the model's forward pass: rows of one head of layer, and the tokens once all layers
    // hold them.
    Rows& keys(int layer, int head) { return m_keys[m_first[size_t(layer)] + size_t(head)]; }
    Rows& values(int layer, int head) { return m_values[m_first[size_t(layer)] + size_t(head)]; }
    std::vector<int32_t>& mutableTokens() { return m_tokens; }
    // The position after each token, beside mutableTokens.
    std::vector<int32_t>& mutableNextPositions() { return m_nextPositions; }

private:
    std::vector<LayerShape> m_shapes;
    std::vector<size_t> m_first; // per layer, its first head's place in m_keys and m_values
    bool m_bf16;
    std::vector<int32_t> m_tokens;
    std::vector<int32_t> m_nextPositions;
    std::vector<Rows> m_keys;
    std::vector<Rows> m_values;
};

} // namespace vorlex::runtime
