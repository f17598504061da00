#include "runtime/ModelConfig.h"

#include "runtime/JsonFile.h"
#include "runtime/RuntimeError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cmath>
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

int dimension(element root, const char* key, int64_t limit, std::optional<int> fallback = std::nullopt)
{
    return JsonFile::dimension(root, key, limit, fallback, "config.json");
}

// A count that may be 0, as it is when absent.
int countOf(element root, const char* key, int64_t limit)
{
    element value;
    if (root[key].get(value) != simdjson::SUCCESS || value.is_null())
        return 0;
    int64_t n = 0;
    if (value.get_int64().get(n) != simdjson::SUCCESS || n < 0 || n > limit)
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

// Whether one quantisation entry is MXFP4; its bits and group size, checked for support.
struct Quantization {
    bool mxfp4 = false;
    int bits = 0;
    int groupSize = 0;
};

Quantization quantizationOf(simdjson::dom::object entry)
{
    int64_t bits = 0, groupSize = 0;
    if (entry["bits"].get_int64().get(bits) != simdjson::SUCCESS
        || entry["group_size"].get_int64().get(groupSize) != simdjson::SUCCESS)
        throw RuntimeError("config.json declares a quantisation without bits and group_size");
    std::string_view mode = "affine";
    if (entry["mode"].error() != simdjson::NO_SUCH_FIELD && entry["mode"].get_string().get(mode) != simdjson::SUCCESS)
        throw RuntimeError("config.json declares a quantisation mode that is not a string");
    if (mode == "mxfp4") {
        if (bits != 4 || groupSize != 32)
            throw RuntimeError("config.json declares mxfp4 weights of " + std::to_string(bits) + " bits in groups of "
                               + std::to_string(groupSize) + "; mxfp4 is 4 bits in groups of 32");
        return {true, 4, 32};
    }
    if (mode != "affine")
        throw UnsupportedModelError("Weights quantised in the " + std::string(mode) + " mode are not supported yet");
    if (bits != 4 && bits != 8)
        throw UnsupportedModelError(std::to_string(bits) + "-bit weights are not supported yet");
    if (groupSize != 32 && groupSize != 64 && groupSize != 128)
        throw UnsupportedModelError("Quantisation groups of " + std::to_string(groupSize) + " are not supported");
    return {false, int(bits), int(groupSize)};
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
    const Quantization declared = quantizationOf(quantization);
    config.quantBits = declared.bits;
    config.quantGroupSize = declared.groupSize;
    config.mxfp4ByDefault = declared.mxfp4;
    // Modules quantised otherwise (a router at 8 bits, experts in mxfp4) have an entry of
    // their own by path.
    for (auto field : quantization) {
        simdjson::dom::object entry;
        if (field.value.get_object().get(entry) == simdjson::SUCCESS)
            config.moduleMxfp4[std::string(field.key)] = quantizationOf(entry).mxfp4;
    }
}

// Which layers are mixture-of-experts blocks: every decoder_sparse_step-th one, less those
// that mlp_only_layers lists.
void readExperts(element root, ModelConfig& config)
{
    config.experts = dimension(root, "num_experts", 1024);
    // No more chosen than there are.
    config.expertsPerToken = dimension(root, "num_experts_per_tok", config.experts);
    config.expertWidth = dimension(root, "moe_intermediate_size", 1 << 18);
    config.normTopK = isTrue(root, "norm_topk_prob");
    const int step = dimension(root, "decoder_sparse_step", config.layers, 1);
    config.sparseLayers.assign(size_t(config.layers), false);
    for (int i = 0; i < config.layers; ++i)
        config.sparseLayers[size_t(i)] = (i + 1) % step == 0;
    simdjson::dom::array dense;
    if (root["mlp_only_layers"].get_array().get(dense) != simdjson::SUCCESS)
        return;
    for (element layer : dense) {
        int64_t index = -1;
        if (layer.get_int64().get(index) != simdjson::SUCCESS || index < 0 || index >= config.layers)
            throw RuntimeError("config.json has an invalid layer in mlp_only_layers");
        config.sparseLayers[size_t(index)] = false;
    }
}

// The text families one decoder computes, by "model_type" or class name; empty for others.
std::string textFamily(const std::string& name)
{
    static const std::pair<const char*, const char*> known[] = {
        {"qwen3", "Qwen3ForCausalLM"},
        {"qwen3_moe", "Qwen3MoeForCausalLM"},
        // The text model of a Qwen3-VL folder: Qwen3 with multimodal rotary positions.
        {"qwen3_vl_text", "qwen3_vl_text"},
        {"llama", "LlamaForCausalLM"},
        {"mistral", "MistralForCausalLM"},
        {"ministral3", "Ministral3ForCausalLM"},
        {"glm4_moe_lite", "Glm4MoeLiteForCausalLM"},
        {"gemma4_text", "Gemma4ForCausalLM"},
        {"gpt_oss", "GptOssForCausalLM"},
    };
    for (const auto& [type, className] : known) {
        if (name == type || name == className)
            return type;
    }
    return {};
}

double numberOr(element object, const char* key, double fallback)
{
    element value;
    if (object[key].get(value) != simdjson::SUCCESS || value.is_null())
        return fallback;
    double n = 0;
    if (value.get_double().get(n) != simdjson::SUCCESS || !std::isfinite(n))
        throw RuntimeError(std::string("config.json has an invalid ") + key);
    return n;
}

// YaRN's attention factor for a stretch of factor: 0.1·m·ln(factor) + 1, 1 without stretch.
double yarnScale(double factor, double m) { return factor <= 1.0 ? 1.0 : 0.1 * m * std::log(factor) + 1.0; }

// "rope_parameters" (newer configs, with the theta inside) or "rope_scaling". Without stretch,
// the only kind onlyDefault allows.
void readRotary(element root, ModelConfig& config, bool onlyDefault)
{
    element rope;
    bool present = root["rope_parameters"].get(rope) == simdjson::SUCCESS && !rope.is_null();
    if (!present)
        present = root["rope_scaling"].get(rope) == simdjson::SUCCESS && !rope.is_null();
    double theta = positiveNumber(root, "rope_theta", 1000000.0);
    if (!present) {
        config.ropeTheta = theta;
        return;
    }
    std::string_view kind = "unknown";
    if (rope.is_object()) {
        if (rope["rope_type"].get_string().get(kind) != simdjson::SUCCESS
            && rope["type"].get_string().get(kind) != simdjson::SUCCESS)
            kind = "default";
    }
    RotaryScaling& r = config.rotary;
    if (onlyDefault && kind != "default")
        throw UnsupportedModelError("Rotary position scaling of type " + std::string(kind) + " is not supported yet");
    if (kind == "llama3")
        r.kind = RotaryScaling::Kind::Llama3;
    else if (kind == "yarn")
        r.kind = RotaryScaling::Kind::Yarn;
    else if (kind != "default")
        throw UnsupportedModelError("Rotary position scaling of type " + std::string(kind) + " is not supported yet");
    config.ropeTheta = positiveNumber(rope, "rope_theta", theta);
    simdjson::dom::array sections;
    if (rope["mrope_section"].get_array().get(sections) == simdjson::SUCCESS) {
        if (!isTrue(rope, "mrope_interleaved"))
            throw UnsupportedModelError("Multimodal rotary positions in sections are not supported yet");
        int sum = 0;
        size_t axis = 0;
        for (element section : sections) {
            int64_t value = -1;
            if (axis == 3 || section.get_int64().get(value) != simdjson::SUCCESS || value < 0 || value > config.headDim)
                throw RuntimeError("config.json has an invalid mrope_section");
            r.sections[axis++] = int(value);
            sum += int(value);
        }
        if (axis != 3 || sum != config.headDim / 2)
            throw RuntimeError("config.json has an mrope_section that does not cover the head's frequencies");
    }
    r.factor = positiveNumber(rope, "factor", 1.0);
    r.originalPositions = dimension(rope, "original_max_position_embeddings", 1 << 24, config.maxPositions);
    r.queryScaleBeta = numberOr(rope, "llama_4_scaling_beta", 0.0);
    if (r.kind == RotaryScaling::Kind::Llama3) {
        r.lowFrequencyFactor = positiveNumber(rope, "low_freq_factor", 1.0);
        r.highFrequencyFactor = positiveNumber(rope, "high_freq_factor", 4.0);
        if (!(r.highFrequencyFactor > r.lowFrequencyFactor))
            throw RuntimeError("config.json has a high_freq_factor not above its low_freq_factor");
    } else if (r.kind == RotaryScaling::Kind::Yarn) {
        r.betaFast = positiveNumber(rope, "beta_fast", 32.0);
        r.betaSlow = positiveNumber(rope, "beta_slow", 1.0);
        bool truncate = true;
        if (rope["truncate"].get_bool().get(truncate) == simdjson::SUCCESS)
            r.truncate = truncate;
        const double mscale = numberOr(rope, "mscale", 0.0);
        const double mscaleAllDim = numberOr(rope, "mscale_all_dim", 0.0);
        if (double given = numberOr(rope, "attention_factor", 0.0); given > 0)
            r.attentionFactor = given;
        else if (mscale != 0.0 && mscaleAllDim != 0.0)
            r.attentionFactor = yarnScale(r.factor, mscale) / yarnScale(r.factor, mscaleAllDim);
        else
            r.attentionFactor = yarnScale(r.factor, 1.0);
    }
}

// GLM's latent attention: one cache row of latent and rotary key for all heads, which the
// attention kernels see as a single key-value head.
void readLatentAttention(element root, ModelConfig& config)
{
    config.queryRank = dimension(root, "q_lora_rank", 1 << 16);
    config.latentRank = dimension(root, "kv_lora_rank", 1 << 16);
    config.nopeDim = dimension(root, "qk_nope_head_dim", 1024);
    config.ropeDim = dimension(root, "qk_rope_head_dim", 1024);
    config.valueDim = dimension(root, "v_head_dim", 1024);
    if (config.ropeDim % 2 != 0)
        throw RuntimeError("config.json has an odd qk_rope_head_dim");
    // Interleaved unless the folder says otherwise, as GLM's own code assumes.
    bool interleaved = true;
    config.interleavedRotary = root["rope_interleave"].get_bool().get(interleaved) != simdjson::SUCCESS || interleaved;
    config.headDim = config.latentRank + config.ropeDim;
    config.kvHeads = 1;
}

// GLM's experts: sigmoid scores with a correction bias, a shared expert, and dense layers
// first (first_k_dense_replace) or as mlp_layer_types names them.
void readSigmoidExperts(element root, ModelConfig& config)
{
    std::string_view scoring;
    if (root["scoring_func"].get_string().get(scoring) == simdjson::SUCCESS && scoring != "sigmoid")
        throw UnsupportedModelError("Experts routed by " + std::string(scoring) + " scores are not supported yet");
    if (const int groups = dimension(root, "n_group", 1024, 1); groups > 1)
        throw UnsupportedModelError("Experts routed in groups (n_group " + std::to_string(groups)
                                    + ") are not supported yet");
    config.sigmoidRouter = true;
    config.experts = dimension(root, "n_routed_experts", 1024);
    config.expertsPerToken = dimension(root, "num_experts_per_tok", config.experts);
    config.expertWidth = dimension(root, "moe_intermediate_size", 1 << 18);
    config.sharedExperts = dimension(root, "n_shared_experts", 64, 0);
    config.normTopK = isTrue(root, "norm_topk_prob");
    config.routedScaling = positiveNumber(root, "routed_scaling_factor", 1.0);
    config.sparseLayers.assign(size_t(config.layers), true);
    simdjson::dom::array types;
    if (root["mlp_layer_types"].get_array().get(types) == simdjson::SUCCESS) {
        if (types.size() != size_t(config.layers))
            throw RuntimeError("config.json has mlp_layer_types for another number of layers");
        size_t i = 0;
        for (element type : types) {
            std::string_view name;
            if (type.get_string().get(name) != simdjson::SUCCESS || (name != "dense" && name != "sparse"))
                throw RuntimeError("config.json has an unknown layer type in mlp_layer_types");
            config.sparseLayers[i++] = name == "sparse";
        }
        return;
    }
    element dense;
    if (root["first_k_dense_replace"].get(dense) != simdjson::SUCCESS || dense.is_null())
        return;
    int64_t first = -1;
    if (dense.get_int64().get(first) != simdjson::SUCCESS || first < 0 || first > config.layers)
        throw RuntimeError("config.json has an invalid first_k_dense_replace");
    for (int64_t i = 0; i < first; ++i)
        config.sparseLayers[size_t(i)] = false;
}

// gpt-oss: every layer's MLP is a block of experts as wide as intermediate_size, and its
// layers alternate sliding and full attention unless layer_types says otherwise.
void readGptOss(element root, ModelConfig& config)
{
    config.attentionBias = true;
    config.attentionSinks = true;
    config.softmaxOverChosen = true;
    config.experts = dimension(root, "num_local_experts", 1024);
    config.expertsPerToken = dimension(root, "num_experts_per_tok", config.experts);
    config.expertWidth = config.intermediateSize;
    config.swigluLimit = positiveNumber(root, "swiglu_limit", 7.0);
    config.sparseLayers.assign(size_t(config.layers), true);
    if (config.slidingWindow > 0 && root["layer_types"].error() == simdjson::NO_SUCH_FIELD) {
        for (int i = 0; i < config.layers; ++i)
            config.slidingLayers[size_t(i)] = i % 2 == 0;
    }
}

// One of Gemma 4's rotary entries, by layer type.
void readGemmaRotary(element rope, RotaryScaling& scaling, double& theta)
{
    std::string_view kind = "default";
    if (rope["rope_type"].get_string().get(kind) != simdjson::SUCCESS)
        kind = "default";
    if (kind == "proportional") {
        scaling.kind = RotaryScaling::Kind::Proportional;
        double fraction = numberOr(rope, "partial_rotary_factor", numberOr(rope, "factor", 1.0));
        if (!(fraction > 0.0 && fraction <= 1.0))
            throw RuntimeError("config.json has a proportional rotary fraction outside (0, 1]");
        scaling.rotatedFraction = fraction;
    } else if (kind != "default") {
        throw UnsupportedModelError("Rotary position scaling of type " + std::string(kind) + " is not supported yet");
    }
    theta = positiveNumber(rope, "rope_theta", 10000.0);
}

void readGemma(element root, ModelConfig& config)
{
    std::string_view activation;
    if (root["hidden_activation"].get_string().get(activation) == simdjson::SUCCESS && activation != "gelu_pytorch_tanh")
        throw UnsupportedModelError("The activation " + std::string(activation) + " is not supported yet");
    config.keyIsValue = isTrue(root, "attention_k_eq_v");
    config.globalKvHeads = dimension(root, "num_global_key_value_heads", 1024, config.kvHeads);
    if (config.heads % config.globalKvHeads != 0)
        throw RuntimeError("config.json has attention heads that do not divide into global key-value heads");
    if (isTrue(root, "enable_moe_block")) {
        config.expertsBesideMlp = true;
        config.experts = dimension(root, "num_experts", 1024);
        const char* top = root["top_k_experts"].error() == simdjson::SUCCESS ? "top_k_experts" : "num_experts_per_tok";
        config.expertsPerToken = dimension(root, top, config.experts);
        config.expertWidth = dimension(root, "moe_intermediate_size", 1 << 18);
        config.normTopK = true;
        config.sparseLayers.assign(size_t(config.layers), true);
    }
    config.queryKeyNorm = true;
    config.valueNorm = true;
    config.sandwichNorms = true;
    config.gelu = true;
    config.attentionScale = 1.0;
    config.embeddingScale = std::sqrt(double(config.hiddenSize));
    config.logitSoftcap = numberOr(root, "final_logit_softcapping", 0.0);
    if (config.logitSoftcap < 0)
        throw RuntimeError("config.json has a negative final_logit_softcapping");
    config.globalHeadDim = dimension(root, "global_head_dim", 1024, config.headDim);
    if (config.globalHeadDim % 2 != 0)
        throw RuntimeError("config.json has an odd global_head_dim");
    config.perLayerInputWidth = countOf(root, "hidden_size_per_layer_input", 1 << 14);
    config.sharedKvLayers = countOf(root, "num_kv_shared_layers", config.layers - 1);
    config.doubleWideMlp = isTrue(root, "use_double_wide_mlp");
    element rope;
    if (root["rope_parameters"].get(rope) != simdjson::SUCCESS || !rope.is_object())
        throw RuntimeError("config.json of a Gemma 4 model has no rope_parameters");
    element sliding, full;
    if (rope["sliding_attention"].get(sliding) != simdjson::SUCCESS || rope["full_attention"].get(full) != simdjson::SUCCESS)
        throw RuntimeError("config.json of a Gemma 4 model needs rope_parameters for both layer types");
    readGemmaRotary(sliding, config.rotary, config.ropeTheta);
    readGemmaRotary(full, config.globalRotary, config.globalRopeTheta);
    if (config.slidingLayers.empty())
        throw RuntimeError("config.json of a Gemma 4 model needs sliding_window and layer_types");
    const int firstShared = config.layers - config.sharedKvLayers;
    for (int i = firstShared; i < config.layers; ++i) {
        const auto earlier = config.slidingLayers.begin() + firstShared;
        if (std::find(config.slidingLayers.begin(), earlier, config.slidingLayers[size_t(i)]) == earlier)
            throw RuntimeError("config.json shares the keys of layer " + std::to_string(i)
                               + " but no earlier layer has its attention type");
    }
}

// "layer_types" names each layer's attention; without it a "sliding_window" covers all layers.
void readSlidingWindow(element root, ModelConfig& config)
{
    element window;
    if (root["sliding_window"].get(window) != simdjson::SUCCESS || window.is_null())
        return;
    config.slidingWindow = dimension(root, "sliding_window", 1 << 24);
    simdjson::dom::array types;
    if (root["layer_types"].get_array().get(types) == simdjson::SUCCESS) {
        if (types.size() != size_t(config.layers))
            throw RuntimeError("config.json has layer_types for another number of layers");
        for (element type : types) {
            std::string_view name;
            if (type.get_string().get(name) != simdjson::SUCCESS
                || (name != "sliding_attention" && name != "full_attention"))
                throw RuntimeError("config.json has an unknown layer type in layer_types");
            config.slidingLayers.push_back(name == "sliding_attention");
        }
    } else {
        config.slidingLayers.assign(size_t(config.layers), true);
    }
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

bool ModelConfig::declaresMxfp4(const std::string& module) const
{
    const auto entry = moduleMxfp4.find(module);
    return entry != moduleMxfp4.end() ? entry->second : mxfp4ByDefault;
}

ModelConfig ModelConfig::load(const QString& folder)
{
    const QDir dir(folder);
    const auto file = JsonFile::load(dir.filePath(QStringLiteral("config.json")));
    const element top = file->root();
    if (!top.is_object())
        throw RuntimeError("config.json is not a JSON object");

    ModelConfig config;
    std::string architecture = architectureName(top);
    if (architecture.empty())
        throw RuntimeError("config.json names no model architecture");
    // A Mistral 3 folder wraps its text model and its image encoder; the text model's fields
    // sit under "text_config", the quantisation and the end tokens at the top.
    element root = top;
    const bool qwenVision = architecture == "qwen3_vl" || architecture == "Qwen3VLForConditionalGeneration";
    if (architecture == "gemma4" || architecture == "Gemma4ForConditionalGeneration") {
        // Gemma 4 keeps its text model under "text_config" as well.
        if (top["text_config"].get(root) != simdjson::SUCCESS || !root.is_object())
            throw RuntimeError("config.json of a gemma4 model has no text_config");
        element vision;
        config.hasVision = top["vision_config"].get(vision) == simdjson::SUCCESS && vision.is_object();
        std::string_view bidirectional;
        config.bidirectionalImages = root["use_bidirectional_attention"].get_string().get(bidirectional) == simdjson::SUCCESS
                                     && bidirectional == "vision";
        architecture = architectureName(root);
        if (architecture.empty())
            throw RuntimeError("config.json names no architecture for the text model");
    } else if (architecture == "mistral3" || architecture == "Mistral3ForConditionalGeneration" || qwenVision) {
        const std::string family = qwenVision ? "qwen3_vl" : "mistral3";
        element vision;
        if (top["vision_config"].get(vision) != simdjson::SUCCESS || !vision.is_object())
            throw RuntimeError("config.json of a " + family + " model has no vision_config");
        if (top["text_config"].get(root) != simdjson::SUCCESS || !root.is_object())
            throw RuntimeError("config.json of a " + family + " model has no text_config");
        config.hasVision = true;
        simdjson::dom::array deepstack;
        if (vision["deepstack_visual_indexes"].get_array().get(deepstack) == simdjson::SUCCESS)
            config.deepstackLayers = int(deepstack.size());
        architecture = architectureName(root);
        if (architecture.empty())
            throw RuntimeError("config.json names no architecture for the text model");
    }
    config.architecture = textFamily(architecture);
    if (config.architecture.empty())
        throw UnsupportedModelError("The model architecture " + architecture + " is not supported yet");
    const bool qwen = config.architecture == "qwen3" || config.architecture == "qwen3_moe"
                      || config.architecture == "qwen3_vl_text";
    const bool glm = config.architecture == "glm4_moe_lite";
    config.queryKeyNorm = qwen;
    const bool gemma = config.architecture == "gemma4_text";
    const bool gptOss = config.architecture == "gpt_oss";

    if (!gptOss && isTrue(root, "attention_bias"))
        throw UnsupportedModelError("Attention with bias terms is not supported yet");
    if (qwen && isTrue(root, "use_sliding_window"))
        throw UnsupportedModelError("Sliding-window attention is not supported yet");

    config.vocabSize = dimension(root, "vocab_size", 1 << 22);
    config.hiddenSize = dimension(root, "hidden_size", 1 << 16);
    config.intermediateSize = dimension(root, "intermediate_size", 1 << 18);
    config.layers = dimension(root, "num_hidden_layers", 1024);
    config.heads = dimension(root, "num_attention_heads", 1024);
    config.kvHeads = dimension(root, "num_key_value_heads", 1024, config.heads);
    config.headDim = dimension(root, "head_dim", 1024, config.hiddenSize / config.heads);
    config.maxPositions = dimension(root, "max_position_embeddings", 1 << 24, 40960);
    config.rmsNormEps = positiveNumber(root, "rms_norm_eps", 1e-6);
    if (config.deepstackLayers > config.layers)
        throw RuntimeError("config.json has more deepstack_visual_indexes than text layers");
    if (glm)
        readLatentAttention(root, config);
    if (!gemma)
        readRotary(root, config, glm);
    if (config.heads % config.kvHeads != 0)
        throw RuntimeError("config.json has attention heads that do not divide into key-value heads");
    if (config.headDim % 2 != 0)
        throw RuntimeError("config.json has an odd head_dim");
    config.tieWordEmbeddings = isTrue(root, "tie_word_embeddings") || isTrue(top, "tie_word_embeddings");
    if (!qwen && !glm)
        readSlidingWindow(root, config);
    if (gemma)
        readGemma(root, config);
    if (config.architecture == "qwen3_moe")
        readExperts(root, config);
    if (glm)
        readSigmoidExperts(root, config);
    if (gptOss)
        readGptOss(root, config);
    readQuantization(top, config);
    addTokenIds(top, config.eosTokenIds);
    if (config.hasVision)
        addTokenIds(root, config.eosTokenIds);

    const QString generationPath = dir.filePath(QStringLiteral("generation_config.json"));
    if (QFileInfo::exists(generationPath)) {
        const auto generation = JsonFile::load(generationPath);
        addTokenIds(generation->root(), config.eosTokenIds);
    }
    return config;
}

} // namespace vorlex::runtime
