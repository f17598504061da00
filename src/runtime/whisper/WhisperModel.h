#pragma once

#include "runtime/Multiplier.h"
#include "runtime/ThreadPool.h"
#include "runtime/WeightMatrix.h"
#include "runtime/WeightStore.h"
#include "runtime/whisper/WhisperConfig.h"

#include <QtCore/QString>

#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace vorlex::runtime {

// A Whisper encoder-decoder over the safetensors weights of a transformers-format folder
// (mapped, never copied). The encoder turns a window's log-mel spectrogram into 1,500 states:
// two convolutions with GELU, the checkpoint's positions, pre-norm attention and GELU MLP
// blocks, a final LayerNorm; its products run as BLAS products of weight tiles. The decoder
// feeds one token at a time through the matrix-vector kernels: learned positions, causal
// self-attention over a cache, cross-attention over keys and values made once per window, and
// logits against the token embedding (the tied head).
class WhisperModel {
public:
    // What a window's decoding keeps: the keys and values of the tokens fed so far, per layer,
    // and those of the encoder states, which stay the same for every token and every retry.
    class Cache {
    public:
        int length() const { return m_length; }
        // Forgets the tokens from position length on.
        void truncate(int length) { m_length = std::min(m_length, std::max(length, 0)); }

    private:
        friend class WhisperModel;
        struct Layer {
            std::vector<float> keys, values;
            std::vector<float> crossKeys, crossValues; // head-major
        };
        std::vector<Layer> m_layers;
        int m_length = 0;
    };

    // Throws RuntimeError naming the fault: no safetensors weights (whatever else the folder
    // holds), a missing tensor, a shape that disagrees with config.json.
    static std::unique_ptr<WhisperModel> load(const QString& folder, ThreadPool& pool = ThreadPool::shared());

    const WhisperConfig& config() const { return m_config; }

    // [sourcePositions][width] for mel [melBins][3000].
    std::vector<float> encode(std::span<const float> mel) const;
    Cache startDecoding(std::span<const float> encoded) const;
    // Feeds token at position cache.length() and writes the logits that follow it (vocabSize
    // values). Throws RuntimeError past the model's last position.
    void decode(int32_t token, Cache& cache, std::span<float> logits) const;

    // The weight and cache bytes one decoded token reads at position: the bound that memory
    // bandwidth sets.
    size_t bytesPerDecodedToken(int position = 0) const;
    // Multiply-adds of one window's encoding, to set beside a plain BLAS product of the same.
    double encoderMultiplyAdds() const;

private:
    struct Norm {
        std::vector<float> weight, bias;
    };
    struct Linear {
        WeightMatrix weight;
        std::vector<float> bias; // empty: none
    };
    struct Attention {
        Linear query, key, value, output;
    };
    struct EncoderLayer {
        Norm attentionNorm, mlpNorm;
        Attention attention;
        Linear fc1, fc2;
    };
    struct DecoderLayer {
        Norm attentionNorm, crossNorm, mlpNorm;
        Attention attention, cross;
        Linear fc1, fc2;
    };

    WhisperModel() = default;

    WhisperConfig m_config;
    std::unique_ptr<WeightStore> m_weights;
    Linear m_conv1, m_conv2;
    // A window's activations, kept from window to window and freed with the model: fresh
    // vectors would be tens of megabytes zeroed and faulted in on one thread, every window.
    struct EncoderActivations {
        std::mutex lock;
        Buffer input, first, x, normed, q, k, v, attended, out, hidden, scratch;
    };
    std::shared_ptr<EncoderActivations> m_activations = std::make_shared<EncoderActivations>();
    std::vector<float> m_encoderPositions;
    std::vector<EncoderLayer> m_encoderLayers;
    Norm m_encoderNorm;
    WeightMatrix m_embedding;
    std::vector<float> m_decoderPositions;
    std::vector<DecoderLayer> m_decoderLayers;
    Norm m_decoderNorm;
    ThreadPool* m_pool = nullptr;
};

} // namespace vorlex::runtime
