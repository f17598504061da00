#include "synthetic-model/SyntheticQwenVision.h"

#include "synthetic-model/SafeTensorsHeader.h"
#include "synthetic-model/SeededRandom.h"

#include "runtime/DType.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlex::tools {
namespace {

struct QwenWeight {
    std::string name;
    std::vector<int64_t> shape;
    bool norm = false; // values near 1 rather than near 0

    size_t count() const
    {
        size_t n = 1;
        for (int64_t s : shape)
            n *= size_t(s);
        return n;
    }
};

void writeQwenConfig(const QString& path, const std::string& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

void writeSyntheticQwenVision(const QString& folder, const SyntheticQwenVisionSpec& spec)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot make " + folder.toStdString());
    const int w = spec.width, p = spec.patchSize;
    std::string deepstack;
    for (size_t i = 0; i < spec.deepstack.size(); ++i)
        deepstack += (i ? ", " : "") + std::to_string(spec.deepstack[i]);
    writeQwenConfig(QDir(folder).filePath("config.json"),
              "{\"model_type\": \"qwen3_vl\", \"image_token_id\": 151655,"
              " \"text_config\": {\"model_type\": \"qwen3_vl_text\", \"hidden_size\": " + std::to_string(spec.textWidth) + "},"
              " \"vision_config\": {\"model_type\": \"qwen3_vl\", \"hidden_size\": " + std::to_string(w)
                  + ", \"intermediate_size\": " + std::to_string(spec.intermediate) + ", \"depth\": "
                  + std::to_string(spec.layers) + ", \"num_heads\": " + std::to_string(spec.heads)
                  + ", \"patch_size\": " + std::to_string(p) + ", \"temporal_patch_size\": 2, \"spatial_merge_size\": 2"
                  + ", \"out_hidden_size\": " + std::to_string(spec.textWidth) + ", \"num_position_embeddings\": "
                  + std::to_string(spec.positionSide * spec.positionSide) + ", \"deepstack_visual_indexes\": [" + deepstack
                  + "], \"hidden_act\": \"gelu_pytorch_tanh\"}}\n");
    writeQwenConfig(QDir(folder).filePath("preprocessor_config.json"),
              "{\"size\": {\"shortest_edge\": 65536, \"longest_edge\": 16777216}, \"patch_size\": " + std::to_string(p)
                  + ", \"merge_size\": 2, \"image_mean\": [0.5, 0.5, 0.5], \"image_std\": [0.5, 0.5, 0.5]}\n");

    const std::string v = "model.visual.";
    std::vector<QwenWeight> tensors = {{v + "patch_embed.proj.weight", {w, 3, 2, p, p}},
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
    const auto merger = [&](const std::string& m, int normWidth) {
        layerNorm(m + "norm", normWidth);
        linear(m + "linear_fc1", 4 * w, 4 * w);
        linear(m + "linear_fc2", spec.textWidth, 4 * w);
    };
    merger(v + "merger.", w);
    for (size_t k = 0; k < spec.deepstack.size(); ++k)
        merger(v + "deepstack_merger_list." + std::to_string(k) + ".", 4 * w);
    std::string header = "{";
    size_t offset = 0;
    for (const QwenWeight& t : tensors) {
        if (header.size() > 1)
            header += ",";
        header.append("\"").append(t.name).append("\":{\"dtype\":\"BF16\",\"shape\":[");
        for (size_t i = 0; i < t.shape.size(); ++i)
            header.append(i ? "," : "").append(std::to_string(t.shape[i]));
        header.append("],\"data_offsets\":[").append(std::to_string(offset)).append(",");
        offset += t.count() * 2;
        header.append(std::to_string(offset)).append("]}");
    }
    header += "}";
    const auto file = startSafeTensors(QDir(folder).filePath("vision.safetensors"), header);
    SeededRandom random(spec.seed);
    std::vector<uint16_t> values;
    for (const QwenWeight& t : tensors) {
        // Kept near unit variance through the layers: the fan-in of each output.
        const double scale = t.norm ? 0.1 : std::sqrt(3.0 / double(t.count() / size_t(t.shape[0])));
        values.resize(t.count());
        for (uint16_t& v : values)
            v = runtime::floatToBf16(float((t.norm ? 1.0 : 0.0) + scale * random.symmetric()));
        const qint64 bytes = qint64(values.size() * 2);
        if (file->write(reinterpret_cast<const char*>(values.data()), bytes) != bytes)
            throw std::runtime_error("cannot write " + file->fileName().toStdString());
    }
}

} // namespace vorlex::tools
