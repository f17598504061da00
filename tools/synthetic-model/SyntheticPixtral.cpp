#include "synthetic-model/SyntheticPixtral.h"

#include "synthetic-model/PlannedWeight.h"

#include <QtCore/QDir>

#include <stdexcept>
#include <string>
#include <vector>

namespace vorlex::tools {

void writeSyntheticPixtral(const QString& folder, const SyntheticPixtralSpec& spec)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot make " + folder.toStdString());
    const int w = spec.width, p = spec.patchSize;
    writeTextFile(QDir(folder).filePath("config.json"),
              "{\"model_type\": \"mistral3\", \"spatial_merge_size\": 2, \"image_token_index\": 10,"
              " \"projector_hidden_act\": \"gelu\", \"multimodal_projector_bias\": false,"
              " \"text_config\": {\"model_type\": \"ministral3\", \"hidden_size\": "
                  + std::to_string(spec.textWidth) + ", \"rms_norm_eps\": 1e-05},"
              " \"vision_config\": {\"model_type\": \"pixtral\", \"hidden_size\": " + std::to_string(w)
                  + ", \"intermediate_size\": " + std::to_string(spec.intermediate) + ", \"num_hidden_layers\": "
                  + std::to_string(spec.layers) + ", \"num_attention_heads\": " + std::to_string(spec.heads)
                  + ", \"head_dim\": " + std::to_string(w / spec.heads) + ", \"patch_size\": " + std::to_string(p)
                  + ", \"image_size\": " + std::to_string(spec.imageSize) + ", \"rope_theta\": 10000.0}}\n");
    writeTextFile(QDir(folder).filePath("preprocessor_config.json"),
              "{\"size\": {\"longest_edge\": " + std::to_string(spec.imageSize) + "}, \"patch_size\": {\"height\": "
                  + std::to_string(p) + ", \"width\": " + std::to_string(p) + "}}\n");

    std::vector<PlannedWeight> tensors = {{"vision_tower.patch_conv.weight", {w, 3, p, p}},
                                          {"vision_tower.ln_pre.weight", {w}, true}};
    for (int i = 0; i < spec.layers; ++i) {
        const std::string l = "vision_tower.transformer.layers." + std::to_string(i) + ".";
        tensors.push_back({l + "attention_norm.weight", {w}, true});
        tensors.push_back({l + "ffn_norm.weight", {w}, true});
        for (const char* name : {"q_proj", "k_proj", "v_proj", "o_proj"})
            tensors.push_back({l + "attention." + name + ".weight", {w, w}});
        tensors.push_back({l + "feed_forward.gate_proj.weight", {spec.intermediate, w}});
        tensors.push_back({l + "feed_forward.up_proj.weight", {spec.intermediate, w}});
        tensors.push_back({l + "feed_forward.down_proj.weight", {w, spec.intermediate}});
    }
    tensors.push_back({"multi_modal_projector.norm.weight", {w}, true});
    tensors.push_back({"multi_modal_projector.patch_merger.merging_layer.weight", {w, 4 * w}});
    tensors.push_back({"multi_modal_projector.linear_1.weight", {spec.textWidth, w}});
    tensors.push_back({"multi_modal_projector.linear_2.weight", {spec.textWidth, spec.textWidth}});

    writeRandomBf16(QDir(folder).filePath("vision.safetensors"), tensors, spec.seed);
}

} // namespace vorlex::tools
