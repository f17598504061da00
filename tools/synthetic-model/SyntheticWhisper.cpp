#include "synthetic-model/SyntheticWhisper.h"

#include "runtime/ByteLevel.h"
#include "synthetic-model/SafeTensorsHeader.h"
#include "synthetic-model/SeededRandom.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vorlex::tools {
namespace {
using runtime::DType;

struct PlannedTensor {
    std::string name;
    std::vector<int64_t> shape;
    double offset; // values are offset + spread · U(-1, 1)
    double spread;

    size_t count() const
    {
        size_t n = 1;
        for (int64_t d : shape)
            n *= size_t(d);
        return n;
    }
};

std::vector<PlannedTensor> plan(const SyntheticWhisperSpec& s, int vocab)
{
    const int64_t d = s.width;
    std::vector<PlannedTensor> t;
    // Weights scaled by 1/√fan-in keep activations near unit size through the layers.
    const auto linear = [&](const std::string& p, int64_t rows, int64_t cols, bool bias) {
        t.push_back({p + ".weight", {rows, cols}, 0, 1.0 / std::sqrt(double(cols))});
        if (bias)
            t.push_back({p + ".bias", {rows}, 0, 0.1});
    };
    const auto norm = [&](const std::string& p) {
        t.push_back({p + ".weight", {d}, 1, 0.1});
        t.push_back({p + ".bias", {d}, 0, 0.1});
    };
    const auto attention = [&](const std::string& p) {
        linear(p + ".q_proj", d, d, true);
        linear(p + ".k_proj", d, d, false);
        linear(p + ".v_proj", d, d, true);
        linear(p + ".out_proj", d, d, true);
    };
    t.push_back({"model.encoder.conv1.weight", {d, s.melBins, 3}, 0, 1.0 / std::sqrt(3.0 * s.melBins)});
    t.push_back({"model.encoder.conv1.bias", {d}, 0, 0.1});
    t.push_back({"model.encoder.conv2.weight", {d, d, 3}, 0, 1.0 / std::sqrt(3.0 * double(d))});
    t.push_back({"model.encoder.conv2.bias", {d}, 0, 0.1});
    t.push_back({"model.encoder.embed_positions.weight", {1500, d}, 0, 0.5});
    for (int i = 0; i < s.encoderLayers; ++i) {
        const std::string p = "model.encoder.layers." + std::to_string(i) + ".";
        norm(p + "self_attn_layer_norm");
        attention(p + "self_attn");
        norm(p + "final_layer_norm");
        linear(p + "fc1", s.ffn, d, true);
        linear(p + "fc2", d, s.ffn, true);
    }
    norm("model.encoder.layer_norm");
    t.push_back({"model.decoder.embed_tokens.weight", {vocab, d}, 0, 1.0});
    t.push_back({"model.decoder.embed_positions.weight", {s.targetPositions, d}, 0, 0.5});
    for (int i = 0; i < s.decoderLayers; ++i) {
        const std::string p = "model.decoder.layers." + std::to_string(i) + ".";
        norm(p + "self_attn_layer_norm");
        attention(p + "self_attn");
        norm(p + "encoder_attn_layer_norm");
        attention(p + "encoder_attn");
        norm(p + "final_layer_norm");
        linear(p + "fc1", s.ffn, d, true);
        linear(p + "fc2", d, s.ffn, true);
    }
    norm("model.decoder.layer_norm");
    return t;
}

void writeText(const QString& path, const std::string& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
}

std::string jsonEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

void writeWeights(const QString& path, const std::vector<PlannedTensor>& tensors, const SyntheticWhisperSpec& spec)
{
    const size_t element = runtime::dtypeSize(spec.dtype);
    const std::string dtype(runtime::dtypeName(spec.dtype));
    std::string header = "{";
    size_t offset = 0;
    for (const PlannedTensor& t : tensors) {
        if (header.size() > 1)
            header += ",";
        header.append("\"").append(t.name).append("\":{\"dtype\":\"").append(dtype).append("\",\"shape\":[");
        for (size_t i = 0; i < t.shape.size(); ++i)
            header.append(i ? "," : "").append(std::to_string(t.shape[i]));
        header.append("],\"data_offsets\":[").append(std::to_string(offset)).append(",");
        header.append(std::to_string(offset + t.count() * element)).append("]}");
        offset += t.count() * element;
    }
    header += "}";
    const std::unique_ptr<QFile> opened = startSafeTensors(path, header);
    QFile& file = *opened;
    bool ok = true;
    SeededRandom random(spec.seed);
    std::vector<unsigned char> bytes;
    for (const PlannedTensor& t : tensors) {
        bytes.resize(t.count() * element);
        for (size_t i = 0; i < t.count(); ++i) {
            const float value = float(t.offset + t.spread * random.symmetric());
            if (spec.dtype == DType::F32) {
                std::memcpy(bytes.data() + i * 4, &value, 4);
            } else {
                const uint16_t bits = spec.dtype == DType::BF16 ? runtime::floatToBf16(value) : runtime::floatToF16(value);
                std::memcpy(bytes.data() + i * 2, &bits, 2);
            }
        }
        ok = ok && file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
    }
    if (!ok || !file.flush())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

void writeSyntheticWhisper(const QString& folder, const SyntheticWhisperSpec& spec)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    const int vocab = spec.vocabSize ? spec.vocabSize : TinyWhisperTokens::size;
    writeWeights(dir.filePath(QStringLiteral("model.safetensors")), plan(spec, vocab), spec);
    const auto n = [](int v) { return std::to_string(v); };
    writeText(dir.filePath(QStringLiteral("config.json")),
              "{\n  \"architectures\": [\"WhisperForConditionalGeneration\"],\n  \"model_type\": \"whisper\",\n"
              "  \"d_model\": " + n(spec.width) + ",\n  \"encoder_layers\": " + n(spec.encoderLayers)
              + ",\n  \"decoder_layers\": " + n(spec.decoderLayers) + ",\n  \"encoder_attention_heads\": " + n(spec.heads)
              + ",\n  \"decoder_attention_heads\": " + n(spec.heads) + ",\n  \"encoder_ffn_dim\": " + n(spec.ffn)
              + ",\n  \"decoder_ffn_dim\": " + n(spec.ffn) + ",\n  \"num_mel_bins\": " + n(spec.melBins)
              + ",\n  \"vocab_size\": " + n(vocab) + ",\n  \"max_source_positions\": 1500,\n"
              "  \"max_target_positions\": " + n(spec.targetPositions) + ",\n  \"tie_word_embeddings\": true\n}\n");
    // A blank (the byte of a space) and the end of text are not taken as the first token.
    writeText(dir.filePath(QStringLiteral("generation_config.json")),
              "{\n  \"begin_suppress_tokens\": [32, " + n(TinyWhisperTokens::endOfText)
              + "],\n  \"suppress_tokens\": [35, 64]\n}\n");
    if (spec.tokenizer)
        writeWhisperTokenizer(folder);
}

void writeWhisperTokenizer(const QString& folder, const std::string& noSpeechText)
{
    using T = TinyWhisperTokens;
    std::string vocab;
    for (int b = 0; b < 256; ++b)
        vocab.append("\"").append(jsonEscaped(runtime::ByteLevel::character(static_cast<unsigned char>(b))))
            .append("\": ").append(std::to_string(b)).append(", ");
    std::vector<std::pair<int32_t, std::string>> special = {
        {T::endOfText, "<|endoftext|>"},     {T::startOfTranscript, "<|startoftranscript|>"},
        {T::firstLanguage, "<|en|>"},        {T::firstLanguage + 1, "<|de|>"},
        {T::firstLanguage + 2, "<|tr|>"},    {T::firstLanguage + 3, "<|fr|>"},
        {T::translate, "<|translate|>"},     {T::transcribe, "<|transcribe|>"},
        {T::startOfLm, "<|startoflm|>"},     {T::startOfPrevious, "<|startofprev|>"},
        {T::noSpeech, noSpeechText},         {T::noTimestamps, "<|notimestamps|>"}};
    for (int i = 0; i <= 1500; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "<|%d.%02d|>", i / 50, (i % 50) * 2);
        special.emplace_back(T::firstTimestamp + i, text);
    }
    std::string added;
    for (const auto& [id, text] : special) {
        if (!added.empty())
            added += ",\n    ";
        added += "{\"id\": " + std::to_string(id) + ", \"content\": \"" + text
                 + "\", \"special\": true, \"lstrip\": false, \"rstrip\": false, \"single_word\": false, "
                   "\"normalized\": false}";
        vocab += "\"" + text + "\": " + std::to_string(id) + ", ";
    }
    vocab.resize(vocab.size() - 2);
    writeText(QDir(folder).filePath(QStringLiteral("tokenizer.json")),
              "{\"version\": \"1.0\",\n  \"added_tokens\": [\n    " + added
              + "],\n  \"normalizer\": null,\n"
                "  \"pre_tokenizer\": {\"type\": \"ByteLevel\", \"add_prefix_space\": false, \"trim_offsets\": true, "
                "\"use_regex\": true},\n  \"post_processor\": null,\n"
                "  \"decoder\": {\"type\": \"ByteLevel\", \"add_prefix_space\": true, \"trim_offsets\": true, "
                "\"use_regex\": true},\n  \"model\": {\"type\": \"BPE\", \"ignore_merges\": false, \"vocab\": {"
              + vocab + "}, \"merges\": []}}\n");
}

} // namespace vorlex::tools
