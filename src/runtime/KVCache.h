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
//
// A sliding-window layer keeps a ring of window + kRingSlack rows instead of every row: the
// window a step of up to kRingSlack new tokens attends to, and those tokens. When a step
// would pass its end, the ring moves its newest rows to its front, so that attention still
// reads one stream. At the end of each prefill it also copies its last window +
// kPromptEndRows rows aside, since the next turn as a rule diverges a few tokens before the
// prompt's end, which the ring may since have dropped.
class KVCache {
public:
    // Bytes of rows; those a pass grows are uninitialised until it writes them.
    using Rows = std::vector<unsigned char, CacheRowAllocator<unsigned char>>;
    // A ring's rows beyond its window: those of one prefill step.
    static constexpr int kRingSlack = 512;
    // The rows a ring copies aside at a prefill end beyond its window.
    static constexpr int kPromptEndRows = 64;
    // The key-value heads of one layer and their size; a layer that reads another's rows has
    // none of its own. window > 0: a ring for a layer that attends to that many positions.
    // keysOnly: rows that serve as keys and values at once (latent attention).
    struct LayerShape {
        int heads = 0;
        int headSize = 0;
        int window = 0;
        bool keysOnly = false;
    };

    KVCache(int layers, int heads, int headSize, Precision precision = Precision::Exact)
        : KVCache(std::vector<LayerShape>(size_t(layers), LayerShape{heads, headSize}), precision)
    {
    }
    KVCache(std::vector<LayerShape> shapes, Precision precision = Precision::Exact);

    int length() const { return int(m_tokens.size()); }
    const std::vector<int32_t>& tokens() const { return m_tokens; }
    // The rotary position after the tokens held: their count, unless an image's grid of
    // positions moved it on.
    int nextPosition() const { return m_nextPositions.empty() ? 0 : m_nextPositions.back(); }
    bool bf16() const { return m_bf16; }
    // The bytes of one token's row of one head of layer.
    size_t rowBytes(int layer) const { return size_t(m_shapes[size_t(layer)].headSize) * (m_bf16 ? 2 : 4); }
    // The bytes that rings and their copies take whatever the length, and those that each
    // further token adds in the other layers.
    size_t fixedBytes() const;
    size_t bytesPerToken() const;

    // Forgets every token from position length on, and any rows of a pass that failed. A ring
    // keeps exactly what it held at length when it still holds the window before it, else
    // when its copy does; otherwise the cache keeps less: the copy's end, when length lies
    // past it, or nothing. Returns the length kept, from which the caller feeds again.
    int truncate(int length);

    // For the model's forward pass: rows of one head of layer, from the row of position
    // firstHeld(layer) on, and the tokens once all layers hold them.
    Rows& keys(int layer, int head) { return m_keys[m_first[size_t(layer)] + size_t(head)]; }
    Rows& values(int layer, int head) { return m_values[m_first[size_t(layer)] + size_t(head)]; }
    int firstHeld(int layer) const { return m_layers[size_t(layer)].base; }
    // Rows of layer up to position total, those past length() uninitialised; a ring first
    // drops its oldest rows where they would not fit. total − length() is at most kRingSlack.
    void makeRoom(int layer, int total, int maxPositions);
    // At a prefill's end: each ring's last rows into its copy.
    void keepPromptEnd();
    std::vector<int32_t>& mutableTokens() { return m_tokens; }
    // The position after each token, beside mutableTokens.
    std::vector<int32_t>& mutableNextPositions() { return m_nextPositions; }

private:
    struct LayerRows {
        int base = 0;      // the position of its first row
        int copyFirst = 0; // the position of its copy's first row
    };
    int ringRows(int layer) const { return m_shapes[size_t(layer)].window + kRingSlack; }
    int copyRows(int layer) const { return m_shapes[size_t(layer)].window + kPromptEndRows; }
    // Whether a ring layer holds the rows that a token at position length attends to before
    // itself, in its ring or else in its copy.
    bool ringHolds(int layer, int length) const;
    bool copyHolds(int layer, int length) const;
    // fn(rows, their copy) for the keys and, unless they serve as both, the values of each
    // head of layer.
    template <class Fn>
    void eachRows(size_t layer, Fn&& fn);

    std::vector<LayerShape> m_shapes;
    std::vector<size_t> m_first; // per layer, its first head's place in m_keys and m_values
    std::vector<LayerRows> m_layers;
    bool m_bf16;
    std::vector<int32_t> m_tokens;
    std::vector<int32_t> m_nextPositions;
    std::vector<Rows> m_keys;
    std::vector<Rows> m_values;
    // The rings' copies, by head as m_keys, and the position after their last rows (0: none).
    std::vector<Rows> m_copyKeys;
    std::vector<Rows> m_copyValues;
    int m_copyEnd = 0;
};

} // namespace vorlex::runtime
