#include "runtime/ModelConfig.h"

#include "runtime/JsonFile.h"
#include "runtime/RuntimeError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <optional>

namespace vorlex::runtime {
namespace {
using simdjson::dom::element;

std::string architectureName(element root)
{
    std::string_view type;
    if (root["model_type"].get_string().get(type) == simdjson::SUCCESS)
        return std::string(type);
    simdjson::dom::array architectures;
    if (root["architectures"].get_array().get(architectures) == simdjson::SUCCESS && architectures.size() > 0) {
        std::string_view first;
        if (architectures.at(0).get_string().get(first) == simdjson::SUCCESS)
            return std::string(first);
    }
    return {};
}

// A positive integer field no larger than limit, which keeps a hostile config from asking for
// absurd buffers before the weights' shapes are checked against it.
int dimension(element root, const char* key, int64_t limit, std::optional<int> fallback = std::nullopt)
{
    element value;
    if (root[key].get(value) != simdjson::SUCCESS || value.is_null()) {
        if (fallback)
            return *fallback;
        throw RuntimeError(std::string("config.json lacks ") + key);
    }
    int64_t n = 0;
    if (value.get_int64().get(n) != simdjson::SUCCESS || n <= 0 || n > limit)
        throw RuntimeError(std::string("config.json has an invalid ") + key);
    return int(n);
}

double positiveNumber(element root, const char* key, double fallback)
{
    element value;
    if (root[key].get(value) != simdjson::SUCCESS || value.is_null())
        return fallback;
    double n = 0;
    if (value.get_double().get(n) != simdjson::SUCCESS || !(n > 0))
        throw RuntimeError(std::string("config.json has an invalid ") + key);
    return n;
}

void addTokenIds(element root, std::vector<int32_t>& ids)
{
    element value;
    if (root["eos_token_id"].get(value) != simdjson::SUCCESS)
        return;
    auto add = [&](element e) {
        int64_t id = 0;
        if (e.get_int64().get(id) == simdjson::SUCCESS && id >= 0 && id <= INT32_MAX
            && std::find(ids.begin(), ids.end(), int32_t(id)) == ids.end())
            ids.push_back(int32_t(id));
    };
    simdjson::dom::array list;
    if (value.get_array().get(list) == simdjson::SUCCESS) {
        for (element e : list)
            add(e);
    } else {
        add(value);
    }
}

bool isTrue(element root, const char* key)
{
    bool value = false;
    return root[key].get_bool().get(value) == simdjson::SUCCESS && value;
}

void readQuantization(element root, ModelConfig& config)
{
    simdjson::dom::object quantization;
    if (root["quantization"].get_object().get(quantization) != simdjson::SUCCESS
        && root["quantization_config"].get_object().get(quantization) != simdjson::SUCCESS)
        return;
    std::string_view method;
    if (quantization["quant_method"].get_string().get(method) == simdjson::SUCCESS)
        throw UnsupportedModelError("Weights quantised with " + std::string(method) + " are not supported yet");
    std::string_view mode;
    if (quantization["mode"].get_string().get(mode) == simdjson::SUCCESS && mode != "affine")
        throw UnsupportedModelError("Weights quantised in the " + std::string(mode) + " mode are not supported yet");
    int64_t bits = 0, groupSize = 0;
    if (quantization["bits"].get_int64().get(bits) != simdjson::SUCCESS
        || quantization["group_size"].get_int64().get(groupSize) != simdjson::SUCCESS)
        throw RuntimeError("config.json declares a quantisation without bits and group_size");
    if (bits != 4 && bits != 8)
        throw UnsupportedModelError(std::to_string(bits) + "-bit weights are not supported yet");
    if (groupSize != 32 && groupSize != 64 && groupSize != 128)
        throw UnsupportedModelError("Quantisation groups of " + std::to_string(groupSize) + " are not supported");
    config.quantBits = int(bits);
    config.quantGroupSize = int(groupSize);
}
} // namespace

std::string ModelConfig::architectureOf(const QString& folder)
{
    const auto file = JsonFile::load(QDir(folder).filePath(QStringLiteral("config.json")));
    const std::string name = architectureName(file->root());
    if (name.empty())
        throw RuntimeError("config.json names no model architecture");
    return name;
}

ModelConfig ModelConfig::load(const QString& folder)
{
    const QDir dir(folder);
    const auto file = JsonFile::load(dir.filePath(QStringLiteral("config.json")));
    const element root = file->root();
    if (!root.is_object())
        throw RuntimeError("config.json is not a JSON object");

    ModelConfig config;
    config.architecture = architectureName(root);
    if (config.architecture.empty())
        throw RuntimeError("config.json names no model architecture");
    if (config.architecture != "qwen3" && config.architecture != "Qwen3ForCausalLM")
        throw UnsupportedModelError("The model architecture " + config.architecture + " is not supported yet");
    config.architecture = "qwen3";

    if (isTrue(root, "attention_bias"))
        throw UnsupportedModelError("Attention with bias terms is not supported yet");
    if (isTrue(root, "use_sliding_window"))
        throw UnsupportedModelError("Sliding-window attention is not supported yet");
    element ropeScaling;
    if (root["rope_scaling"].get(ropeScaling) == simdjson::SUCCESS && !ropeScaling.is_null()) {
        std::string_view kind = "unknown";
        if (ropeScaling.is_object()) {
            if (ropeScaling["rope_type"].get_string().get(kind) != simdjson::SUCCESS
                && ropeScaling["type"].get_string().get(kind) != simdjson::SUCCESS)
                kind = "unknown";
        }
        throw UnsupportedModelError("Rotary position scaling of type " + std::string(kind) + " is not supported yet");
    }

    config.vocabSize = dimension(root, "vocab_size", 1 << 22);
    config.hiddenSize = dimension(root, "hidden_size", 1 << 16);
    config.intermediateSize = dimension(root, "intermediate_size", 1 << 18);
    config.layers = dimension(root, "num_hidden_layers", 1024);
    config.heads = dimension(root, "num_attention_heads", 1024);
    config.kvHeads = dimension(root, "num_key_value_heads", 1024, config.heads);
    config.headDim = dimension(root, "head_dim", 1024, config.hiddenSize / config.heads);
    config.maxPositions = dimension(root, "max_position_embeddings", 1 << 24, 40960);
    config.rmsNormEps = positiveNumber(root, "rms_norm_eps", 1e-6);
    config.ropeTheta = positiveNumber(root, "rope_theta", 1000000.0);
    if (config.heads % config.kvHeads != 0)
        throw RuntimeError("config.json has attention heads that do not divide into key-value heads");
    if (config.headDim % 2 != 0)
        throw RuntimeError("config.json has an odd head_dim");
    config.tieWordEmbeddings = isTrue(root, "tie_word_embeddings");
    readQuantization(root, config);
    addTokenIds(root, config.eosTokenIds);

    const QString generationPath = dir.filePath(QStringLiteral("generation_config.json"));
    if (QFileInfo::exists(generationPath)) {
        const auto generation = JsonFile::load(generationPath);
        addTokenIds(generation->root(), config.eosTokenIds);
    }
    return config;
}

} // namespace vorlex::runtime
