#include "synthetic-model/SyntheticGemmaVision.h"

#include "synthetic-model/PlannedWeight.h"

#include <QtCore/QDir>

#include <stdexcept>
#include <string>
#include <vector>

namespace vorlex::tools {

void writeSyntheticGemmaVision(const QString& folder, const SyntheticGemmaVisionSpec& spec)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot make " + folder.toStdString());
    const int w = spec.width, p = 16, positions = 10240, attention = spec.heads * spec.headDim;
    const auto number = [](int n) { return std::to_string(n); };
    writeTextFile(QDir(folder).filePath("config.json"),
                  "{\"model_type\": \"gemma4\", \"image_token_id\": 258880, \"boi_token_id\": 255999,"
                  " \"eoi_token_id\": 258882, \"text_config\": {\"model_type\": \"gemma4_text\", \"hidden_size\": "
                      + number(spec.textWidth) + "}, \"vision_config\": {\"model_type\": \"gemma4_vision\", \"hidden_size\": "
                      + number(w) + ", \"intermediate_size\": " + number(spec.intermediate)
                      + ", \"num_hidden_layers\": " + number(spec.layers) + ", \"num_attention_heads\": "
                      + number(spec.heads) + ", \"head_dim\": " + number(spec.headDim) + ", \"patch_size\": " + number(p)
                      + ", \"pooling_kernel_size\": 3, \"position_embedding_size\": " + number(positions)
                      + ", \"max_soft_tokens\": 280, \"standardize\": " + (spec.standardize ? "true" : "false")
                      + ", \"rope_parameters\": {\"rope_type\": \"default\", \"rope_theta\": 100.0}}}\n");

    const std::string v = "model.vision_tower.";
    std::vector<PlannedWeight> tensors = {{v + "patch_embedder.input_proj.weight", {w, 3 * p * p}},
                                          {v + "patch_embedder.position_embedding_table", {2, positions, w}}};
    for (int i = 0; i < spec.layers; ++i) {
        const std::string l = v + "encoder.layers." + std::to_string(i) + ".";
        for (const char* norm : {"input_layernorm", "post_attention_layernorm", "pre_feedforward_layernorm",
                                 "post_feedforward_layernorm"})
            tensors.push_back({l + norm + ".weight", {w}, true});
        tensors.push_back({l + "self_attn.q_norm.weight", {spec.headDim}, true});
        tensors.push_back({l + "self_attn.k_norm.weight", {spec.headDim}, true});
        for (const char* name : {"q_proj", "k_proj", "v_proj"})
            tensors.push_back({l + "self_attn." + name + ".weight", {attention, w}});
        tensors.push_back({l + "self_attn.o_proj.weight", {w, attention}});
        tensors.push_back({l + "mlp.gate_proj.weight", {spec.intermediate, w}});
        tensors.push_back({l + "mlp.up_proj.weight", {spec.intermediate, w}});
        tensors.push_back({l + "mlp.down_proj.weight", {w, spec.intermediate}});
    }
    if (spec.standardize) {
        tensors.push_back({v + "std_bias", {w}});
        tensors.push_back({v + "std_scale", {w}, true});
    }
    tensors.push_back({"model.embed_vision.embedding_projection.weight", {spec.textWidth, w}});
    writeRandomBf16(QDir(folder).filePath("vision.safetensors"), tensors, spec.seed);
}

} // namespace vorlex::tools
