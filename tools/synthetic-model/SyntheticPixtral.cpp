#include "synthetic-model/SyntheticPixtral.h"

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

struct PlannedWeight {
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

void writeConfigFile(const QString& path, const std::string& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

void writeSyntheticPixtral(const QString& folder, const SyntheticPixtralSpec& spec)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot make " + folder.toStdString());
    const int w = spec.width, p = spec.patchSize;
    writeConfigFile(QDir(folder).filePath("config.json"),
              "{\"model_type\": \"mistral3\", \"spatial_merge_size\": 2, \"image_token_index\": 10,"
              " \"projector_hidden_act\": \"gelu\", \"multimodal_projector_bias\": false,"
              " \"text_config\": {\"model_type\": \"ministral3\", \"hidden_size\": "
                  + std::to_string(spec.textWidth) + ", \"rms_norm_eps\": 1e-05},"
              " \"vision_config\": {\"model_type\": \"pixtral\", \"hidden_size\": " + std::to_string(w)
                  + ", \"intermediate_size\": " + std::to_string(spec.intermediate) + ", \"num_hidden_layers\": "
                  + std::to_string(spec.layers) + ", \"num_attention_heads\": " + std::to_string(spec.heads)
                  + ", \"head_dim\": " + std::to_string(w / spec.heads) + ", \"patch_size\": " + std::to_string(p)
                  + ", \"image_size\": " + std::to_string(spec.imageSize) + ", \"rope_theta\": 10000.0}}\n");
    writeConfigFile(QDir(folder).filePath("preprocessor_config.json"),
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

    std::string header = "{";
    size_t offset = 0;
    for (const PlannedWeight& t : tensors) {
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
    for (const PlannedWeight& t : tensors) {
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
