#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vorlex::runtime {

// The keys and values a model computed for the tokens it was fed, per layer, and those
// tokens themselves, so a later prompt that starts the same way reuses them. Each layer holds
// one row of rowSize (key-value heads × head size) floats per token.
class KVCache {
public:
    KVCache(int layers, int rowSize) : m_rowSize(rowSize), m_keys(size_t(layers)), m_values(size_t(layers)) {}

    int length() const { return int(m_tokens.size()); }
    int rowSize() const { return m_rowSize; }
    const std::vector<int32_t>& tokens() const { return m_tokens; }

    // Forgets every token from position length on, and any rows of a pass that failed.
    void truncate(int length)
    {
        if (length < this->length())
            m_tokens.resize(size_t(length));
        const size_t rows = size_t(this->length()) * size_t(m_rowSize);
        for (auto& k : m_keys)
            k.resize(std::min(k.size(), rows));
        for (auto& v : m_values)
            v.resize(std::min(v.size(), rows));
    }

    // For the model's forward pass: rows of layer, and the tokens once all layers hold them.
    std::vector<float>& keys(int layer) { return m_keys[size_t(layer)]; }
    std::vector<float>& values(int layer) { return m_values[size_t(layer)]; }
    std::vector<int32_t>& mutableTokens() { return m_tokens; }

private:
    int m_rowSize;
    std::vector<int32_t> m_tokens;
    std::vector<std::vector<float>> m_keys;
    std::vector<std::vector<float>> m_values;
};

} // namespace vorlex::runtime
