#include "runtime/whisper/WhisperConfig.h"

#include "runtime/JsonFile.h"
#include "runtime/RuntimeError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace vorlex::runtime {
namespace {
using simdjson::dom::element;

// Bounded, so that a hostile config cannot ask for absurd buffers before the weights' shapes
// are checked against it.
int dimension(element root, const char* key, int64_t limit)
{
    int64_t n = 0;
    if (root[key].get_int64().get(n) != simdjson::SUCCESS)
        throw RuntimeError(std::string("config.json lacks ") + key);
    if (n <= 0 || n > limit)
        throw RuntimeError(std::string("config.json has an invalid ") + key);
    return int(n);
}

// A list of token ids; absent or null is empty, ids outside the vocabulary are left out.
std::vector<int32_t> tokenList(element root, const char* key, int vocabSize)
{
    std::vector<int32_t> ids;
    simdjson::dom::array list;
    if (root[key].get_array().get(list) != simdjson::SUCCESS)
        return ids;
    for (element e : list) {
        int64_t id = 0;
        if (e.get_int64().get(id) == simdjson::SUCCESS && id >= 0 && id < vocabSize)
            ids.push_back(int32_t(id));
    }
    return ids;
}

bool hasKey(element root, const char* key)
{
    element value;
    return root[key].get(value) == simdjson::SUCCESS;
}
} // namespace

WhisperConfig WhisperConfig::load(const QString& folder)
{
    const QDir dir(folder);
    const auto file = JsonFile::load(dir.filePath(QStringLiteral("config.json")));
    const element root = file->root();
    std::string_view type;
    if (root["model_type"].get_string().get(type) != simdjson::SUCCESS || type != "whisper")
        throw RuntimeError("config.json does not describe a Whisper model");
    WhisperConfig c;
    c.width = dimension(root, "d_model", 8192);
    c.encoderLayers = dimension(root, "encoder_layers", 128);
    c.decoderLayers = dimension(root, "decoder_layers", 128);
    c.encoderHeads = dimension(root, "encoder_attention_heads", 256);
    c.decoderHeads = dimension(root, "decoder_attention_heads", 256);
    c.encoderFfn = dimension(root, "encoder_ffn_dim", 65536);
    c.decoderFfn = dimension(root, "decoder_ffn_dim", 65536);
    c.melBins = dimension(root, "num_mel_bins", 256);
    c.vocabSize = dimension(root, "vocab_size", 1 << 20);
    c.sourcePositions = dimension(root, "max_source_positions", 1500);
    c.targetPositions = dimension(root, "max_target_positions", 4096);
    if (c.melBins != 80 && c.melBins != 128)
        throw RuntimeError("config.json has " + std::to_string(c.melBins) + " mel bins, not 80 or 128");
    // Two convolutions halve 3,000 frames of 30 s into 1,500 states: another count would mean
    // another front end.
    if (c.sourcePositions != 1500)
        throw RuntimeError("config.json has max_source_positions " + std::to_string(c.sourcePositions) + ", not 1500");
    if (c.width % c.encoderHeads != 0 || c.width % c.decoderHeads != 0)
        throw RuntimeError("config.json has a d_model that its attention heads do not divide");

    // The generation settings hold the lists that the hub's checkpoints keep up to date.
    const QString generationPath = dir.filePath(QStringLiteral("generation_config.json"));
    std::unique_ptr<JsonFile> generation;
    if (QFileInfo(generationPath).isFile())
        generation = JsonFile::load(generationPath);
    const auto listFrom = [&](const char* key) {
        if (generation && hasKey(generation->root(), key))
            return tokenList(generation->root(), key, c.vocabSize);
        return tokenList(root, key, c.vocabSize);
    };
    c.suppressTokens = listFrom("suppress_tokens");
    c.beginSuppressTokens = listFrom("begin_suppress_tokens");
    return c;
}

} // namespace vorlex::runtime
