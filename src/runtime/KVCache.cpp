/*
 * Keeps the rows of a token sequence so that a later sequence can go on from a shared start. A
 * pass calls makeRoom for its layers, writes the rows and then appends its tokens; length() counts
 * only those tokens, so rows beyond it belong to an unfinished pass. keepPromptEnd saves the tail
 * of each ring, and truncate goes back to a length that every ring or its copy can still serve.
 */
#include "runtime/KVCache.h"

#include "runtime/RuntimeError.h"

#include <cstring>

namespace vorlex::runtime {

KVCache::KVCache(std::vector<LayerShape> shapes, Precision precision)
    : m_shapes(std::move(shapes)), m_layers(m_shapes.size()), m_bf16(precision == Precision::Fast)
{
    // Layers of 2, 0 and 3 heads start at 0, 2 and 2, with 5 rows in all; a layer without heads
    // shares the next one's start and is passed over by eachRows.
    size_t rows = 0;
    for (const LayerShape& shape : m_shapes) {
        m_first.push_back(rows);
        rows += size_t(shape.heads);
    }
    m_keys.resize(rows);
    m_values.resize(rows);
    m_copyKeys.resize(rows);
    m_copyValues.resize(rows);
}

size_t KVCache::fixedBytes() const
{
    size_t bytes = 0;
    for (size_t l = 0; l < m_shapes.size(); ++l) {
        const LayerShape& s = m_shapes[l];
        if (s.window > 0)
            bytes += size_t(s.keysOnly ? 1 : 2) * size_t(s.heads) * size_t(ringRows(int(l)) + copyRows(int(l)))
                     * rowBytes(int(l));
    }
    return bytes;
}

size_t KVCache::bytesPerToken() const
{
    size_t bytes = 0;
    for (size_t l = 0; l < m_shapes.size(); ++l) {
        const LayerShape& s = m_shapes[l];
        if (s.window == 0)
            bytes += size_t(s.keysOnly ? 1 : 2) * size_t(s.heads) * rowBytes(int(l));
    }
    return bytes;
}

bool KVCache::ringHolds(int layer, int length) const
{
    // Only the start is compared, since truncate never asks for more than length(). With a window
    // of 1000 and length 1800 the base may be at most 800.
    return m_layers[size_t(layer)].base <= std::max(0, length - m_shapes[size_t(layer)].window);
}

bool KVCache::copyHolds(int layer, int length) const
{
    // Here the end counts too: the ring went on growing after the copy was made.
    return length <= m_copyEnd && m_layers[size_t(layer)].copyFirst <= std::max(0, length - m_shapes[size_t(layer)].window);
}

template <class Fn>
void KVCache::eachRows(size_t layer, Fn&& fn)
{
    for (size_t h = m_first[layer]; h < m_first[layer] + size_t(m_shapes[layer].heads); ++h) {
        fn(m_keys[h], m_copyKeys[h]);
        if (!m_shapes[layer].keysOnly)
            fn(m_values[h], m_copyValues[h]);
    }
}

int KVCache::truncate(int length)
{
    // All layers share one token list, so a length is usable only if every ring can serve it.
    const auto everyRingHolds = [&](int t) {
        for (size_t l = 0; l < m_shapes.size(); ++l) {
            if (m_shapes[l].window > 0 && m_shapes[l].heads > 0 && !ringHolds(int(l), t) && !copyHolds(int(l), t))
                return false;
        }
        return true;
    };
    int kept = std::clamp(length, 0, this->length());
    // Say the window is 1000, the copy covers 1936 to 3000 and the ring now starts at 2500. Going
    // back to 3200 needs rows from 2200, which neither has, so 3000 is tried: it needs rows from
    // 2000, and the copy has them.
    if (!everyRingHolds(kept))
        kept = everyRingHolds(std::min(kept, m_copyEnd)) ? std::min(kept, m_copyEnd) : 0;
    m_tokens.resize(size_t(kept));
    m_nextPositions.resize(size_t(kept));

    for (size_t l = 0; l < m_shapes.size(); ++l) {
        const LayerShape& shape = m_shapes[l];
        LayerRows& held = m_layers[l];
        const size_t bytes = rowBytes(int(l));
        const bool fromCopy = shape.window > 0 && kept > 0 && !ringHolds(int(l), kept);
        // The base changes before count is taken from it. A ring that still holds its window keeps
        // its base and only loses rows at the end.
        if (fromCopy || kept == 0)
            held.base = fromCopy ? held.copyFirst : 0;
        const size_t count = size_t(kept - held.base) * bytes;
        eachRows(l, [&](Rows& rows, Rows& copy) {
            if (!fromCopy) {
                // The minimum keeps this from growing the rows, which would expose uninitialised
                // ones.
                rows.resize(std::min(rows.size(), count));
                return;
            }
            rows.reserve(size_t(ringRows(int(l))) * bytes);
            rows.resize(count);
            if (count > 0)
                std::memcpy(rows.data(), copy.data(), count);
        });
    }
    // The copy's rows past what is kept no longer match what will be fed there.
    m_copyEnd = std::min(m_copyEnd, kept);
    return kept;
}

void KVCache::makeRoom(int layer, int total, int maxPositions)
{
    const LayerShape& shape = m_shapes[size_t(layer)];
    LayerRows& held = m_layers[size_t(layer)];
    const size_t bytes = rowBytes(layer);
    const int start = length();
    if (shape.window == 0) {
        // Room for some more is taken along, as address space that stays untouched until
        // used, so that the tokens decoded after a prompt do not copy the whole cache (and
        // fault in its pages anew) at their first step.
        constexpr int kHeadroom = 1024;
        const size_t needed = size_t(total) * bytes;
        eachRows(size_t(layer), [&](Rows& rows, Rows&) {
            // For a total of 3000, a maxPositions of 8192 reserves 4024 rows and one of 3500
            // reserves 3500.
            if (rows.capacity() < needed)
                rows.reserve(size_t(std::max(total, std::min(maxPositions, total + kHeadroom))) * bytes);
            rows.resize(needed);
        });
        return;
    }
    // This limit also ensures that the move below can keep a full window: capacity less a step of
    // 512 is exactly the window.
    if (total - start > kRingSlack)
        throw RuntimeError("A step of " + std::to_string(total - start) + " tokens does not fit a sliding layer's ring");
    const int capacity = ringRows(layer);
    if (total - held.base > capacity) {
        // The newest rows before the step to the front: as many as a copy at the step's end
        // takes, where they fit beside the step's own.
        const int keep = std::min({copyRows(layer), capacity - (total - start), start - held.base});
        // With a window of 1000 the capacity is 1512. A single token at position 1512 of a ring
        // based at 0 keeps 1064 rows, and the base becomes 448; a step of 512 there keeps 1000.
        // Old and new places can overlap, hence memmove, and the base is updated only after every
        // head has moved by the old one.
        const int from = start - keep;
        eachRows(size_t(layer), [&](Rows& rows, Rows&) {
            std::memmove(rows.data(), rows.data() + size_t(from - held.base) * bytes, size_t(keep) * bytes);
        });
        held.base = from;
    }
    eachRows(size_t(layer), [&](Rows& rows, Rows&) {
        rows.reserve(size_t(capacity) * bytes);
        rows.resize(size_t(total - held.base) * bytes);
    });
}

void KVCache::keepPromptEnd()
{
    const int end = length();
    for (size_t l = 0; l < m_shapes.size(); ++l) {
        const LayerShape& shape = m_shapes[l];
        if (shape.window == 0)
            continue;
        LayerRows& held = m_layers[l];
        // The ring may hold fewer rows than a copy takes, after a move for a long step or with a
        // short prompt; the copy then starts at the base.
        const int from = std::max(held.base, end - copyRows(int(l)));
        const size_t bytes = rowBytes(int(l));
        const size_t offset = size_t(from - held.base) * bytes, count = size_t(end - from) * bytes;
        eachRows(l, [&](Rows& rows, Rows& copy) {
            copy.reserve(size_t(copyRows(int(l))) * bytes);
            copy.resize(count);
            if (count > 0)
                std::memcpy(copy.data(), rows.data() + offset, count);
        });
        held.copyFirst = from;
    }
    m_copyEnd = end;
}

} // namespace vorlex::runtime
