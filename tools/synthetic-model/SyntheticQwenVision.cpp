#include "synthetic-model/SyntheticQwenVision.h"

#include "synthetic-model/PlannedWeight.h"

#include <QtCore/QDir>

#include <stdexcept>
#include <string>
#include <vector>

namespace vorlex::tools {

void writeSyntheticQwenVision(const QString& folder, const SyntheticQwenVisionSpec& spec)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot make " + folder.toStdString());
    const int w = spec.width, p = spec.patchSize;
    std::string deepstack;
    for (size_t i = 0; i < spec.deepstack.size(); ++i)
        deepstack += (i ? ", " : "") + std::to_string(spec.deepstack[i]);
    writeTextFile(QDir(folder).filePath("config.json"),
              "{\"model_type\": \"qwen3_vl\", \"image_token_id\": 151655,"
              " \"text_config\": {\"model_type\": \"qwen3_vl_text\", \"hidden_size\": " + std::to_string(spec.textWidth) + "},"
              " \"vision_config\": {\"model_type\": \"qwen3_vl\", \"hidden_size\": " + std::to_string(w)
                  + ", \"intermediate_size\": " + std::to_string(spec.intermediate) + ", \"depth\": "
                  + std::to_string(spec.layers) + ", \"num_heads\": " + std::to_string(spec.heads)
                  + ", \"patch_size\": " + std::to_string(p) + ", \"temporal_patch_size\": 2, \"spatial_merge_size\": 2"
                  + ", \"out_hidden_size\": " + std::to_string(spec.textWidth) + ", \"num_position_embeddings\": "
                  + std::to_string(spec.positionSide * spec.positionSide) + ", \"deepstack_visual_indexes\": [" + deepstack
                  + "], \"hidden_act\": \"gelu_pytorch_tanh\"}}\n");
    writeTextFile(QDir(folder).filePath("preprocessor_config.json"),
              "{\"size\": {\"shortest_edge\": 65536, \"longest_edge\": 16777216}, \"patch_size\": " + std::to_string(p)
                  + ", \"merge_size\": 2, \"image_mean\": [0.5, 0.5, 0.5], \"image_std\": [0.5, 0.5, 0.5]}\n");

    // MLX's layout of the patch convolution: [out][time][row][column][channel].
    const std::string v = "model.visual.";
    std::vector<PlannedWeight> tensors = {{v + "patch_embed.proj.weight", {w, 2, p, p, 3}},
                                          {v + "patch_embed.proj.bias", {w}},
                                          {v + "pos_embed.weight", {int64_t(spec.positionSide) * spec.positionSide, w}}};
    const auto linear = [&](const std::string& name, int rows, int cols) {
        tensors.push_back({name + ".weight", {rows, cols}});
        tensors.push_back({name + ".bias", {rows}});
    };
    const auto layerNorm = [&](const std::string& name, int size) {
        tensors.push_back({name + ".weight", {size}, true});
        tensors.push_back({name + ".bias", {size}});
    };
    for (int i = 0; i < spec.layers; ++i) {
        const std::string b = v + "blocks." + std::to_string(i) + ".";
        layerNorm(b + "norm1", w);
        layerNorm(b + "norm2", w);
        linear(b + "attn.qkv", 3 * w, w);
        linear(b + "attn.proj", w, w);
        linear(b + "mlp.linear_fc1", spec.intermediate, w);
        linear(b + "mlp.linear_fc2", w, spec.intermediate);
    }
    // The DeepStack mergers normalise after grouping four patches, the main one before.
    const auto merger = [&](const std::string& m, int normWidth) {
        layerNorm(m + "norm", normWidth);
        linear(m + "linear_fc1", 4 * w, 4 * w);
        linear(m + "linear_fc2", spec.textWidth, 4 * w);
    };
    merger(v + "merger.", w);
    for (size_t k = 0; k < spec.deepstack.size(); ++k)
        merger(v + "deepstack_merger_list." + std::to_string(k) + ".", 4 * w);
    writeRandomBf16(QDir(folder).filePath("vision.safetensors"), tensors, spec.seed);
}

} // namespace vorlex::tools
