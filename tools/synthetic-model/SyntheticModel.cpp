/*
 * Writes a model folder that a loader can read: safetensors weights, config.json,
 * generation_config.json and, if the spec names a source, tokenizer files. writeSyntheticModel
 * checks the spec, then drives one Writer through plan(), write() and writeConfigs() in that
 * order. plan() records names, shapes and kinds but no data; write() cuts that list into shards,
 * and the bytes of a tensor are made just before they go to disk. Random values come from
 * generators seeded by the spec's seed and a tensor name, so neither plan order nor sharding
 * changes them. Tensor shapes and config fields are derived separately from the same spec, so a
 * change to one side usually needs the matching change on the other.
 */
#include "synthetic-model/SyntheticModel.h"

#include "synthetic-model/SafeTensorsHeader.h"
#include "synthetic-model/SeededRandom.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace vorlex::tools {
namespace {
using runtime::DType;

// Folds a tensor's name into 64 bits by xor and multiply, wrapping on overflow. std::hash would
// not do here: its results may differ between standard libraries, and the weights for a given seed
// would differ with them.
uint64_t nameHash(const std::string& name)
{
    uint64_t h = 1469598103934665603ull;
    // Reading the bytes as unsigned keeps a byte above 127 from being sign-extended into the upper
    // bits of h.
    for (unsigned char c : name)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Exponents: MXFP4's U8 scales, one power of two a group of 32; Bias: a layer's added term or
// a head's sink logit, near zero.
enum class Kind { Norm, Weight, Packed, Scales, Biases, Exponents, Bias };
// What a tensor does in a scripted model. Zero, Embedding and Head all start from zeros in fill();
// for the last two placeScript then sets the entries that carry the script.
enum class Role { Random, Zero, Embedding, Head };

// One planned tensor, without its data. fill() can make the bytes at any time from this record and
// the spec, so a large model never has to be in memory as a whole.
struct Tensor {
    std::string name;
    Kind kind;
    Role role;
    DType type;
    std::vector<int64_t> shape;
    int cols = 0; // the unpacked width of a linear layer
    int bits = 0; // of a quantised one

    // Element size times each dimension; an empty shape counts as one element. Shard sizes, header
    // offsets and fill()'s buffer all rest on this number, so they agree with each other.
    size_t bytes() const
    {
        size_t n = runtime::dtypeSize(type);
        for (int64_t d : shape)
            n *= size_t(d);
        return n;
    }
};

// Stores value as element number index, counted in elements and not bytes; out must already be
// large enough. F32 takes four bytes, while BF16 and every other type take the two-byte path, the
// latter as F16.
void putFloat(std::vector<unsigned char>& out, size_t index, float value, DType type)
{
    if (type == DType::F32) {
        std::memcpy(out.data() + index * 4, &value, 4);
        return;
    }
    const uint16_t bits = type == DType::BF16 ? runtime::floatToBf16(value) : runtime::floatToF16(value);
    std::memcpy(out.data() + index * 2, &bits, 2);
}

// Plans and writes one model. It keeps a reference to the spec, which must outlive it. plan()
// appends to the tensor list, so it runs once, before write(); write() creates the folder that
// writeConfigs() then needs.
class Writer {
public:
    explicit Writer(const SyntheticModelSpec& spec) : m_spec(spec)
    {
        // Each distinct source token gets a slot, numbered in order of first appearance: the
        // script 5→7, 7→9, 5→2 gives token 5 slot 0 and token 7 slot 1. A slot is one column of
        // the hidden state, hence the limit below: a slot past the hidden size would land in the
        // next token's row.
        for (const auto& [from, to] : spec.script) {
            if (!m_slots.count(from))
                m_slots.emplace(from, int(m_slots.size()));
        }
        if (int(m_slots.size()) > spec.hiddenSize)
            throw std::runtime_error("a scripted model needs a hidden size of at least its distinct tokens");
    }

    // Appends the tensors in the order in which they will lie in the files. In linear() calls the
    // first number is the output width (rows) and the second the input width (columns), as the
    // matrices are stored.
    void plan()
    {
        const SyntheticModelSpec& s = m_spec;
        const bool scripted = !s.script.empty();
        if (s.architecture == "gemma4") {
            planGemma();
            return;
        }
        // A scripted model works as a lookup table: the embedding turns a token into a 1 in its
        // slot's column, layers whose outputs are zero leave that in the residual stream, and the
        // head turns the column into the next token's logit.
        linear("model.embed_tokens", s.vocabSize, s.hiddenSize, scripted ? Role::Embedding : Role::Random);
        for (int i = 0; i < s.layers; ++i) {
            const std::string p = "model.layers." + std::to_string(i) + ".";
            norm(p + "input_layernorm.weight", s.hiddenSize);
            norm(p + "post_attention_layernorm.weight", s.hiddenSize);
            if (s.architecture == "glm4_moe_lite") {
                planGlmLayer(p, i);
                continue;
            }
            if (s.architecture == "gpt_oss") {
                planGptOssLayer(p);
                continue;
            }
            // These norms are one head wide, not heads × headDim, because the same weights serve
            // every head.
            if (s.architecture == "qwen3" || s.architecture == "qwen3_moe") {
                norm(p + "self_attn.q_norm.weight", s.headDim);
                norm(p + "self_attn.k_norm.weight", s.headDim);
            }
            linear(p + "self_attn.q_proj", s.heads * s.headDim, s.hiddenSize, Role::Random);
            linear(p + "self_attn.k_proj", s.kvHeads * s.headDim, s.hiddenSize, Role::Random);
            linear(p + "self_attn.v_proj", s.kvHeads * s.headDim, s.hiddenSize, Role::Random);
            // With zero output weights attention adds nothing to the residual stream, so the
            // scripted embedding passes through unchanged. The queries, keys and values can stay
            // random.
            linear(p + "self_attn.o_proj", s.hiddenSize, s.heads * s.headDim, scripted ? Role::Zero : Role::Random);
            // The experts of a layer are stacked into one tensor per projection, with the expert
            // as the leading axis; the gate is a plain matrix with one row an expert.
            if (s.architecture == "qwen3_moe") {
                linear(p + "mlp.gate", s.experts, s.hiddenSize, Role::Random);
                linear(p + "mlp.switch_mlp.gate_proj", s.expertWidth, s.hiddenSize, Role::Random, s.experts);
                linear(p + "mlp.switch_mlp.up_proj", s.expertWidth, s.hiddenSize, Role::Random, s.experts);
                linear(p + "mlp.switch_mlp.down_proj", s.hiddenSize, s.expertWidth, Role::Random, s.experts);
                continue;
            }
            linear(p + "mlp.gate_proj", s.intermediateSize, s.hiddenSize, Role::Random);
            linear(p + "mlp.up_proj", s.intermediateSize, s.hiddenSize, Role::Random);
            linear(p + "mlp.down_proj", s.hiddenSize, s.intermediateSize, scripted ? Role::Zero : Role::Random);
        }
        norm("model.norm.weight", s.hiddenSize);
        // A scripted model needs its own head even when the spec asks for tied embeddings: the
        // embedding maps a source token to a slot and the head maps the slot to a different token,
        // so one matrix cannot do both. writeConfigs() switches the tie flag off under the same
        // condition.
        if (!s.tieWordEmbeddings || scripted)
            linear("lm_head", s.vocabSize, s.hiddenSize, scripted ? Role::Head : Role::Random);
    }

    // Splits the planned tensors into files, writes them, and adds the index when a shard limit is
    // set. The shards hold pointers into m_tensors, so nothing may be added to the plan while this
    // runs.
    void write(const QString& folder)
    {
        QDir().mkpath(folder);
        const QDir dir(folder);
        // Shards in plan order, each up to the limit (a single tensor may exceed it).
        std::vector<std::vector<const Tensor*>> shards(1);
        size_t shardBytes = 0;
        for (const Tensor& t : m_tensors) {
            // Opens a new shard when the next tensor would pass the limit. With a limit of 100 and
            // tensors of 60, 30 and 20 bytes, the first shard takes 90 and the third tensor starts
            // the second. The shardBytes > 0 test keeps an oversized first tensor from leaving an
            // empty shard before it. Only tensor data counts, not the header.
            if (m_spec.maxShardBytes && shardBytes > 0 && shardBytes + t.bytes() > m_spec.maxShardBytes) {
                shards.emplace_back();
                shardBytes = 0;
            }
            shards.back().push_back(&t);
            shardBytes += t.bytes();
        }
        std::map<std::string, std::string> weightMap;
        size_t totalBytes = 0;
        // File names contain the total number of shards, so the split has to be complete before
        // the first one is written.
        for (size_t i = 0; i < shards.size(); ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "model-%05zu-of-%05zu.safetensors", i + 1, shards.size());
            const std::string file = m_spec.maxShardBytes ? std::string(name) : std::string("model.safetensors");
            for (const Tensor* t : shards[i]) {
                weightMap[t->name] = file;
                totalBytes += t->bytes();
            }
            writeShard(dir.filePath(QString::fromStdString(file)), shards[i]);
        }
        // A limit of 0 means one model.safetensors and no index. With a limit set the index is
        // written even for a single shard, since its file then has a numbered name. total_size
        // sums the tensor data without the headers.
        if (m_spec.maxShardBytes) {
            std::string index = "{\n  \"metadata\": {\"total_size\": " + std::to_string(totalBytes) + "},\n  \"weight_map\": {";
            bool first = true;
            for (const auto& [tensor, file] : weightMap) {
                index += std::string(first ? "\n" : ",\n") + "    \"" + tensor + "\": \"" + file + "\"";
                first = false;
            }
            index += "\n  }\n}\n";
            writeText(dir.filePath(QStringLiteral("model.safetensors.index.json")), index);
        }
    }

private:
    // Adds a dense vector with values around 1, or exactly 1 in a scripted model. Besides norm
    // weights it serves other vectors wanted near 1, such as layer_scalar and the router scales.
    // It keeps the model's float type even in a quantised model.
    void norm(const std::string& name, int size)
    {
        m_tensors.push_back({name, Kind::Norm, Role::Random, m_spec.dtype, {size}, size, 0});
    }
    // Leaves cols at 0, so amplitude(), which divides by cols, must not be called for this kind;
    // fill() uses a fixed range for it instead.
    void bias(const std::string& name, std::vector<int64_t> shape, Role role)
    {
        m_tensors.push_back({name, Kind::Bias, role, m_spec.dtype, std::move(shape), 0});
    }

    // gpt-oss's layer: q, k, v and o with biases and a sink logit a head; the router at 8 bits
    // with a bias, and the experts in MXFP4 with gate and up split, each with biases. A
    // scripted model's outputs (o and down, and their biases) are zero.
    void planGptOssLayer(const std::string& p)
    {
        const SyntheticModelSpec& s = m_spec;
        // Applied to the projections that write back to the residual stream and to their biases. A
        // bias left random would move the hidden state even with zero weights before it.
        const Role output = s.script.empty() ? Role::Random : Role::Zero;
        const std::string a = p + "self_attn.";
        const std::pair<const char*, int> inputs[] = {{"q_proj", s.heads * s.headDim}, {"k_proj", s.kvHeads * s.headDim},
                                                      {"v_proj", s.kvHeads * s.headDim}};
        for (const auto& [name, rows] : inputs) {
            linear(a + name, rows, s.hiddenSize, Role::Random);
            bias(a + name + ".bias", {rows}, Role::Random);
        }
        linear(a + "o_proj", s.hiddenSize, s.heads * s.headDim, output);
        bias(a + "o_proj.bias", {s.hiddenSize}, output);
        bias(a + "sinks", {s.heads}, Role::Random);
        // The explicit bit width packs the router even when the rest of the model is dense;
        // writeConfigs() declares it for gpt-oss in both cases.
        linear(p + "mlp.router", s.experts, s.hiddenSize, Role::Random, 0, kRouterBits);
        // Not to be confused with mlp.router.biases, which linear() has just added: that one holds
        // a quantisation offset for each group of columns, this one a term added to each expert's
        // score.
        bias(p + "mlp.router.bias", {s.experts}, Role::Random);
        const std::string e = p + "mlp.experts.";
        for (const char* name : {"gate_proj", "up_proj"}) {
            mxfp4(e + name, s.expertWidth, s.hiddenSize, Role::Random);
            bias(e + name + ".bias", {s.experts, s.expertWidth}, Role::Random);
        }
        mxfp4(e + "down_proj", s.hiddenSize, s.expertWidth, output);
        bias(e + "down_proj.bias", {s.experts, s.hiddenSize}, output);
    }

    // The experts' matrices stacked, in MXFP4: eight codes a word and a U8 exponent a group.
    void mxfp4(const std::string& prefix, int rows, int cols, Role role)
    {
        const int64_t experts = m_spec.experts;
        // Bypasses linear() because the format is fixed whatever the model's own bits and float
        // type. With cols = 64 a row has 64 / 8 = 8 words and 64 / 32 = 2 exponents. There is no
        // .biases tensor, as the codes carry a sign themselves.
        m_tensors.push_back({prefix + ".weight", Kind::Packed, role, DType::U32, {experts, rows, cols / 8}, cols, 4});
        m_tensors.push_back({prefix + ".scales", Kind::Exponents, role, DType::U8, {experts, rows, cols / 32}, cols, 4});
    }


    // GLM's layer i: latent attention with MLX's per-head matrices, then a dense MLP (layer 0)
    // or the experts, their router's correction bias and the shared expert. A scripted model's
    // output products are zero, as in the other families.
    void planGlmLayer(const std::string& p, int i)
    {
        const SyntheticModelSpec& s = m_spec;
        const Role output = s.script.empty() ? Role::Random : Role::Zero;
        const std::string a = p + "self_attn.";
        linear(a + "q_a_proj", s.queryRank, s.hiddenSize, Role::Random);
        norm(a + "q_a_layernorm.weight", s.queryRank);
        // The query comes out in two parts per head, nopeDim without and ropeDim with rotary
        // positions. The key-value projection below likewise yields the latent and a rotary part
        // of ropeDim, and the norm after it covers the latent alone.
        linear(a + "q_b_proj", s.heads * (s.nopeDim + s.ropeDim), s.queryRank, Role::Random);
        linear(a + "kv_a_proj_with_mqa", s.latentRank + s.ropeDim, s.hiddenSize, Role::Random);
        norm(a + "kv_a_layernorm.weight", s.latentRank);
        // One matrix per head, stacked. By its shape embed_q takes the nopeDim part of a query to
        // the latent width, and unembed_out takes the latent to valueDim. That is why o_proj reads
        // heads × valueDim columns and not heads × headDim.
        linear(a + "embed_q", s.latentRank, s.nopeDim, Role::Random, s.heads);
        linear(a + "unembed_out", s.valueDim, s.latentRank, Role::Random, s.heads);
        linear(a + "o_proj", s.hiddenSize, s.heads * s.valueDim, output);
        const auto mlp = [&](const std::string& m, int width) {
            linear(m + "gate_proj", width, s.hiddenSize, Role::Random);
            linear(m + "up_proj", width, s.hiddenSize, Role::Random);
            linear(m + "down_proj", s.hiddenSize, width, output);
        };
        // Layer 0 is the one dense layer, which the config states as first_k_dense_replace 1; the
        // two have to change together.
        if (i == 0) {
            mlp(p + "mlp.", s.intermediateSize);
            return;
        }
        linear(p + "mlp.gate", s.experts, s.hiddenSize, Role::Random);
        norm(p + "mlp.gate.e_score_correction_bias", s.experts);
        linear(p + "mlp.switch_mlp.gate_proj", s.expertWidth, s.hiddenSize, Role::Random, s.experts);
        linear(p + "mlp.switch_mlp.up_proj", s.expertWidth, s.hiddenSize, Role::Random, s.experts);
        linear(p + "mlp.switch_mlp.down_proj", s.hiddenSize, s.expertWidth, output, s.experts);
        // A single shared expert of the same width as a routed one, matching n_shared_experts 1 in
        // the config.
        mlp(p + "mlp.shared_experts.", s.expertWidth);
    }

    // Gemma 4's text model under "model.language_model.", as the hub's MLX conversions name
    // it: sandwich norms, per-layer inputs, shared key-value layers and experts beside the MLP.
    // A scripted model's output products are zero and its layer scalars 1.
    void planGemma()
    {
        const SyntheticModelSpec& s = m_spec;
        const bool scripted = !s.script.empty();
        const Role output = scripted ? Role::Zero : Role::Random;
        const std::string m = "model.language_model.";
        const int perLayer = s.perLayerInputWidth;
        linear(m + "embed_tokens", s.vocabSize, s.hiddenSize, scripted ? Role::Embedding : Role::Random);
        if (perLayer > 0) {
            // One row holds a token's extra input for all layers side by side: 4 layers of 256
            // make a row of 1024. The projection below yields the same layout from the hidden
            // state, while the norm is as wide as one layer's piece.
            linear(m + "embed_tokens_per_layer", s.vocabSize, s.layers * perLayer, Role::Random);
            linear(m + "per_layer_model_projection", s.layers * perLayer, s.hiddenSize, Role::Random);
            norm(m + "per_layer_projection_norm.weight", perLayer);
        }
        norm(m + "norm.weight", s.hiddenSize);
        for (int i = 0; i < s.layers; ++i) {
            const std::string p = m + "layers." + std::to_string(i) + ".";
            const bool full = gemmaFull(i);
            // The last sharedKvLayers layers have queries but no key, value or key-norm tensors of
            // their own. With 6 layers and 2 shared these are layers 4 and 5.
            const bool shared = i >= s.layers - s.sharedKvLayers;
            // Full-attention layers may differ from sliding ones in head width and in the number
            // of key-value heads, so both are chosen layer by layer and run through every
            // attention shape below.
            const int d = full ? s.globalHeadDim : s.headDim;
            const int kv = full ? s.globalKvHeads : s.kvHeads;
            // The doubling applies to the layers with shared keys and values alone; the others
            // keep intermediateSize even when doubleWideMlp is set.
            const int width = s.intermediateSize * (s.doubleWideMlp && shared ? 2 : 1);
            for (const char* n : {"input_layernorm", "post_attention_layernorm", "pre_feedforward_layernorm",
                                  "post_feedforward_layernorm"})
                norm(p + n + ".weight", s.hiddenSize);
            if (perLayer > 0)
                norm(p + "post_per_layer_input_norm.weight", s.hiddenSize);
            linear(p + "self_attn.q_proj", s.heads * d, s.hiddenSize, Role::Random);
            norm(p + "self_attn.q_norm.weight", d);
            if (!shared) {
                linear(p + "self_attn.k_proj", kv * d, s.hiddenSize, Role::Random);
                // With keyIsValue a full-attention layer has no value matrix, and the config
                // announces that as attention_k_eq_v. Sliding layers still get one.
                if (!(full && s.keyIsValue))
                    linear(p + "self_attn.v_proj", kv * d, s.hiddenSize, Role::Random);
                norm(p + "self_attn.k_norm.weight", d);
            }
            linear(p + "self_attn.o_proj", s.hiddenSize, s.heads * d, output);
            linear(p + "mlp.gate_proj", width, s.hiddenSize, Role::Random);
            linear(p + "mlp.up_proj", width, s.hiddenSize, Role::Random);
            linear(p + "mlp.down_proj", s.hiddenSize, width, output);
            if (perLayer > 0) {
                linear(p + "per_layer_input_gate", perLayer, s.hiddenSize, Role::Random);
                linear(p + "per_layer_projection", s.hiddenSize, perLayer, output);
            }
            if (s.gemmaExperts) {
                for (const char* n : {"pre_feedforward_layernorm_2", "post_feedforward_layernorm_1", "post_feedforward_layernorm_2"})
                    norm(p + n + ".weight", s.hiddenSize);
                // Eight bits in a quantised model, dense otherwise. Passing 0 explicitly is not
                // the same as leaving the argument out, which would take the model's own width.
                linear(p + "router.proj", s.experts, s.hiddenSize, Role::Random, 0, s.bits ? 8 : 0);
                norm(p + "router.scale", s.hiddenSize);
                norm(p + "router.per_expert_scale", s.experts);
                linear(p + "experts.switch_glu.gate_proj", s.expertWidth, s.hiddenSize, Role::Random, s.experts);
                linear(p + "experts.switch_glu.up_proj", s.expertWidth, s.hiddenSize, Role::Random, s.experts);
                linear(p + "experts.switch_glu.down_proj", s.hiddenSize, s.expertWidth, output, s.experts);
            }
            norm(p + "layer_scalar", 1);
        }
        // Outside the model.language_model. prefix. An unscripted Gemma gets no head and is tied
        // to its embedding whatever tieWordEmbeddings says; gemmaConfig() derives its flag from
        // the script in the same way.
        if (scripted)
            linear("lm_head", s.vocabSize, s.hiddenSize, Role::Head);
    }

    // The last layer of each run of fullEvery has full attention: with 6 these are layers 5, 11
    // and so on. planGemma() takes shapes from it and gemmaConfig() the layer types, which keeps
    // the two in step. fullEvery must not be 0.
    bool gemmaFull(int layer) const { return (layer + 1) % m_spec.fullEvery == 0; }

    // stacked > 0: that many matrices on a leading axis; bits < 0: the model's own.
    void linear(const std::string& prefix, int rows, int cols, Role role, int stacked = 0, int bits = -1)
    {
        const SyntheticModelSpec& s = m_spec;
        const auto shape = [&](int64_t width) {
            return stacked ? std::vector<int64_t>{stacked, rows, width} : std::vector<int64_t>{rows, width};
        };
        // Read before bits is replaced on the next line, as the negative value is what marks the
        // model's own setting. An explicit width brings the routers' group size with it.
        const int group = bits < 0 ? s.groupSize : kRouterGroup;
        bits = bits < 0 ? s.bits : bits;
        if (bits == 0) {
            m_tensors.push_back({prefix + ".weight", Kind::Weight, role, s.dtype, shape(cols), cols});
            return;
        }
        // A quantised matrix becomes three tensors. With 64 columns, 4 bits and groups of 32, a
        // row has 64 × 4 / 32 = 8 words, 2 scales and 2 biases. The divisions truncate, so the
        // group size must divide cols. The Tensor keeps the unpacked cols, because amplitude()
        // needs the real input width.
        m_tensors.push_back({prefix + ".weight", Kind::Packed, role, DType::U32, shape(int64_t(cols) * bits / 32), cols, bits});
        m_tensors.push_back({prefix + ".scales", Kind::Scales, role, s.dtype, shape(cols / group), cols, bits});
        m_tensors.push_back({prefix + ".biases", Kind::Biases, role, s.dtype, shape(cols / group), cols, bits});
    }

    // The value range of a random linear layer: unit variance out for unit variance in.
    static double amplitude(const Tensor& t)
    {
        // An embedding row is looked up, not summed over its columns, so its entries need unit
        // variance themselves: a uniform draw over ±a has variance a²/3, which is 1 for a = √3.
        // Names with another prefix, such as Gemma's, take the branch below.
        if (t.name.rfind("model.embed_tokens", 0) == 0)
            return std::sqrt(3.0);
        // An output sums cols products, so each weight needs variance 1/cols. For cols = 768 the
        // range is √(3/768) = 0.0625, and 0.0625²/3 is 1/768.
        return std::sqrt(3.0 / t.cols);
    }

    // Makes the bytes of one tensor, exactly t.bytes() of them, since the header's offsets have
    // already been written from that size. Being const and seeded by name, it gives the same
    // result on every call.
    std::vector<unsigned char> fill(const Tensor& t) const
    {
        std::vector<unsigned char> out(t.bytes());
        SeededRandom random(m_spec.seed ^ nameHash(t.name));
        const size_t count = t.bytes() / runtime::dtypeSize(t.type);
        const bool zero = t.role == Role::Zero || t.role == Role::Embedding || t.role == Role::Head;
        switch (t.kind) {
        case Kind::Norm:
            for (size_t i = 0; i < count; ++i)
                putFloat(out, i, m_spec.script.empty() ? float(1.0 + 0.1 * random.symmetric()) : 1.0f, t.type);
            break;
        case Kind::Weight:
            for (size_t i = 0; i < count; ++i)
                putFloat(out, i, zero ? 0.0f : float(amplitude(t) * random.symmetric()), t.type);
            // The script's entries go in after the whole matrix has been zeroed. Only this dense
            // kind calls placeScript(), which is why a scripted model may not be quantised.
            if (t.role == Role::Embedding || t.role == Role::Head)
                placeScript(t, out);
            break;
        // One random word fills several codes at once, eight of them at 4 bits. The same path
        // serves affine and MXFP4 weights; what the codes are worth is decided by the scales or
        // exponents stored beside them.
        case Kind::Packed:
            for (size_t i = 0; i < count; ++i) {
                const auto word = zero ? 0u : uint32_t(random.next());
                std::memcpy(out.data() + i * 4, &word, 4);
            }
            break;
        // The 2.93 follows from the eight E2M1 magnitudes 0, 0.5, 1, 1.5, 2, 3, 4 and 6, whose
        // squares average 68.5 / 8. For cols = 64 the target RMS is 1/8: log2(0.125 / 2.93) is
        // about −4.55, rounded to −5, and stored as −5 + 127 = 122.
        case Kind::Exponents: {
            // Random E2M1 codes have an RMS of about 2.93; the power of two nearest to bringing
            // that to ±amplitude's (each group a step either way now and then).
            const double exponent = std::round(std::log2(amplitude(t) / std::sqrt(3.0) / 2.93)) + 127;
            for (size_t i = 0; i < count; ++i) {
                // About one group in four draws a step of −1, 0 or 1, so with even draws roughly
                // one in six really moves.
                const int step = int(random.next() % 4) == 0 ? int(random.next() % 3) - 1 : 0;
                // The clamp stops at 254 because 255 is the format's NaN. A stored 0 still means a
                // tiny power of two and not zero; a zeroed matrix is zero because its packed codes
                // are.
                out[i] = zero ? 0 : uint8_t(std::clamp(exponent + step, 0.0, 254.0));
            }
            break;
        }
        case Kind::Bias:
            for (size_t i = 0; i < count; ++i)
                putFloat(out, i, zero ? 0.0f : float(0.5 * random.symmetric()), t.type);
            break;
        case Kind::Scales:
        case Kind::Biases: {
            // Scales spread the levels over ±amplitude (each group a little different), and
            // each bias centres its group: w = scale·q − scale·(levels − 1)/2.
            const double levels = double((1 << t.bits) - 1);
            // The scales and biases of a layer are separate tensors, filled by separate calls, yet
            // each bias must fit its group's scale. Both calls therefore replay the sequence
            // seeded by the .scales name. The 7 is the length of both suffixes, .scales and
            // .biases; a suffix of another length would break the match.
            SeededRandom scaleRandom(m_spec.seed ^ nameHash(t.name.substr(0, t.name.size() - 7) + ".scales"));
            for (size_t i = 0; i < count; ++i) {
                // Here levels is the highest code, 15 for 4 bits. With cols = 768 the unvaried
                // scale is 2 × 0.0625 / 15 and the bias −0.0625, so code 0 gives −0.0625 and code
                // 15 gives +0.0625.
                const double scale = 2.0 * amplitude(t) / levels * (1.0 + 0.25 * scaleRandom.symmetric());
                putFloat(out, i, zero ? 0.0f : float(t.kind == Kind::Scales ? scale : -scale * levels / 2), t.type);
            }
            break;
        }
        }
        return out;
    }

    // Writes the script into a zeroed embedding or head, which must be a two-dimensional dense
    // matrix. Token ids must lie below the vocabulary size, as they select rows directly.
    void placeScript(const Tensor& t, std::vector<unsigned char>& out) const
    {
        const int64_t cols = t.shape[1];
        // For 5→7 with token 5 in slot 0 and 64 columns, the embedding gets 1 at element 5 × 64
        // and the head 10 at 7 × 64. An RMS norm with weights of 1 lifts that lone 1 to about 8,
        // so token 7 scores about 80 and the rows without an entry in that column 0. If one source
        // has two targets, both get the same score.
        for (const auto& [from, to] : m_spec.script) {
            const int slot = m_slots.at(from);
            if (t.role == Role::Embedding)
                putFloat(out, size_t(from) * size_t(cols) + size_t(slot), 1.0f, t.type);
            else
                putFloat(out, size_t(to) * size_t(cols) + size_t(slot), 10.0f, t.type);
        }
    }

    // Builds the whole JSON header first, because it precedes the data in the file, then appends
    // the tensors in the same order. One tensor's bytes are in memory at a time.
    void writeShard(const QString& path, const std::vector<const Tensor*>& tensors) const
    {
        std::string header = "{\"__metadata__\":{\"format\":\"mlx\"}";
        size_t offset = 0;
        // The metadata entry always comes first, so each tensor can start with a comma. Offsets
        // count from the start of the data and leave no gaps: tensors of 128 and 64 bytes get
        // [0,128] and [128,192].
        for (const Tensor* t : tensors) {
            header.append(",\"").append(t->name).append("\":{\"dtype\":\"").append(runtime::dtypeName(t->type));
            header.append("\",\"shape\":[");
            for (size_t i = 0; i < t->shape.size(); ++i)
                header.append(i ? "," : "").append(std::to_string(t->shape[i]));
            header.append("],\"data_offsets\":[").append(std::to_string(offset)).append(",");
            header.append(std::to_string(offset + t->bytes())).append("]}");
            offset += t->bytes();
        }
        header += "}";
        const std::unique_ptr<QFile> opened = startSafeTensors(path, header);
        QFile& file = *opened;
        bool ok = true;
        for (const Tensor* t : tensors) {
            const std::vector<unsigned char> data = fill(*t);
            // After a failed write the remaining ones are skipped, and the error is raised once
            // below. The flush there matters too, since QFile buffers and a full disk may show up
            // only then.
            ok = ok && file.write(reinterpret_cast<const char*>(data.data()), qint64(data.size())) == qint64(data.size());
        }
        if (!ok || !file.flush())
            throw std::runtime_error("cannot write " + path.toStdString());
    }

public:
    // Describes the planned tensors to a loader. It reads the spec alone and not the plan, so each
    // condition here has to mirror the one that chose the shapes.
    void writeConfigs(const QString& folder) const
    {
        const SyntheticModelSpec& s = m_spec;
        const QDir dir(folder);
        std::string eos;
        for (size_t i = 0; i < s.eosTokenIds.size(); ++i)
            eos += (i ? ", " : "") + std::to_string(s.eosTokenIds[i]);
        const char* dtype = s.dtype == DType::BF16 ? "bfloat16" : s.dtype == DType::F16 ? "float16" : "float32";
        if (s.architecture == "gemma4") {
            writeText(dir.filePath(QStringLiteral("config.json")), gemmaConfig(eos));
            writeText(dir.filePath(QStringLiteral("generation_config.json")),
                      "{\n  \"do_sample\": true,\n  \"eos_token_id\": [" + eos + "],\n  \"temperature\": 1.0,\n"
                      "  \"top_k\": 64,\n  \"top_p\": 0.95\n}\n");
            return;
        }
        char numbers[128];
        // Nine significant digits are enough to tell any two 32-bit floats apart. Small values
        // come out in exponent form, such as 1e-06, which JSON accepts.
        std::snprintf(numbers, sizeof numbers, "\"rms_norm_eps\": %.9g,\n  \"rope_theta\": %.9g", s.rmsNormEps, s.ropeTheta);
        const bool ministral = s.architecture == "ministral3";
        const bool experts = s.architecture == "qwen3_moe";
        const bool glm = s.architecture == "glm4_moe_lite";
        const bool gptOss = s.architecture == "gpt_oss";
        // Holds a complete key with its value, because the families differ in the key as well:
        // ministral3 uses rope_parameters, the others rope_scaling.
        std::string rope = "\"rope_scaling\": null";
        if (ministral) {
            char parameters[256];
            std::snprintf(parameters, sizeof parameters,
                          "\"rope_parameters\": {\"rope_type\": \"yarn\", \"rope_theta\": %.9g, \"factor\": 16.0, "
                          "\"original_max_position_embeddings\": %d, \"beta_fast\": 32.0, \"beta_slow\": 1.0, "
                          "\"llama_4_scaling_beta\": 0.1}",
                          s.ropeTheta, s.ropeOriginalPositions);
            rope = parameters;
        }
        if (gptOss) {
            char scaling[256];
            std::snprintf(scaling, sizeof scaling,
                          "\"rope_scaling\": {\"rope_type\": \"yarn\", \"factor\": 32.0, \"original_max_position_embeddings\": %d, "
                          "\"beta_fast\": 32.0, \"beta_slow\": 1.0, \"truncate\": false}",
                          s.ropeOriginalPositions);
            rope = scaling;
        }
        // Two fields depend on more than their namesake in the spec. gpt-oss has no MLP outside
        // its experts, so its intermediate_size is the expert width, and the tie flag is false for
        // a scripted model, which has its own lm_head.
        std::string config = std::string("{\n  \"architectures\": [\"")
                             + (ministral ? "Ministral3ForCausalLM\"],\n  \"model_type\": \"ministral3\",\n"
                                : experts ? "Qwen3MoeForCausalLM\"],\n  \"model_type\": \"qwen3_moe\",\n"
                                : glm     ? "Glm4MoeLiteForCausalLM\"],\n  \"model_type\": \"glm4_moe_lite\",\n"
                                : gptOss  ? "GptOssForCausalLM\"],\n  \"model_type\": \"gpt_oss\",\n"
                                          : "Qwen3ForCausalLM\"],\n  \"model_type\": \"qwen3\",\n")
                             + "  \"attention_bias\": " + (gptOss ? "true" : "false") + ",\n  \"hidden_act\": \"silu\",\n"
                             "  \"vocab_size\": " + std::to_string(s.vocabSize) + ",\n"
                             "  \"hidden_size\": " + std::to_string(s.hiddenSize) + ",\n"
                             "  \"intermediate_size\": " + std::to_string(gptOss ? s.expertWidth : s.intermediateSize) + ",\n"
                             "  \"num_hidden_layers\": " + std::to_string(s.layers) + ",\n"
                             "  \"num_attention_heads\": " + std::to_string(s.heads) + ",\n"
                             "  \"num_key_value_heads\": " + std::to_string(s.kvHeads) + ",\n"
                             "  \"head_dim\": " + std::to_string(s.headDim) + ",\n"
                             "  \"max_position_embeddings\": " + std::to_string(s.maxPositions) + ",\n"
                             "  " + numbers + ",\n  " + rope + ",\n"
                             "  \"tie_word_embeddings\": " + (s.tieWordEmbeddings && s.script.empty() ? "true" : "false") + ",\n"
                             "  \"torch_dtype\": \"" + dtype + "\",\n  \"use_sliding_window\": false,\n"
                             "  \"eos_token_id\": [" + eos + "]";
        // The sparse step of 1 and the empty list of dense layers say that every layer has
        // experts, as plan() lays them out for this family.
        if (experts)
            config += ",\n  \"num_experts\": " + std::to_string(s.experts) + ",\n  \"num_experts_per_tok\": "
                      + std::to_string(s.expertsPerToken) + ",\n  \"moe_intermediate_size\": " + std::to_string(s.expertWidth)
                      + ",\n  \"decoder_sparse_step\": 1,\n  \"mlp_only_layers\": [],\n  \"norm_topk_prob\": true";
        if (glm)
            config += ",\n  \"q_lora_rank\": " + std::to_string(s.queryRank) + ",\n  \"kv_lora_rank\": "
                      + std::to_string(s.latentRank) + ",\n  \"qk_nope_head_dim\": " + std::to_string(s.nopeDim)
                      + ",\n  \"qk_rope_head_dim\": " + std::to_string(s.ropeDim) + ",\n  \"v_head_dim\": "
                      + std::to_string(s.valueDim) + ",\n  \"rope_interleave\": true,\n  \"n_routed_experts\": "
                      + std::to_string(s.experts) + ",\n  \"num_experts_per_tok\": " + std::to_string(s.expertsPerToken)
                      + ",\n  \"moe_intermediate_size\": " + std::to_string(s.expertWidth)
                      + ",\n  \"n_shared_experts\": 1,\n  \"first_k_dense_replace\": 1,\n  \"n_group\": 1,\n"
                        "  \"norm_topk_prob\": true,\n  \"routed_scaling_factor\": 1.8,\n  \"scoring_func\": \"sigmoid\"";
        if (gptOss) {
            std::string types;
            // Even layers slide and odd ones are full, which is why writeSyntheticModel() asks for
            // layers in pairs. The tensors of both sorts have the same shapes.
            for (int i = 0; i < s.layers; ++i)
                types += std::string(i ? ", " : "") + (i % 2 == 0 ? "\"sliding_attention\"" : "\"full_attention\"");
            config += ",\n  \"num_local_experts\": " + std::to_string(s.experts) + ",\n  \"num_experts_per_tok\": "
                      + std::to_string(s.expertsPerToken) + ",\n  \"experts_per_token\": " + std::to_string(s.expertsPerToken)
                      + ",\n  \"sliding_window\": " + std::to_string(s.slidingWindow) + ",\n  \"layer_types\": [" + types
                      + "],\n  \"swiglu_limit\": 7.0";
        }
        if (s.bits || gptOss) {
            // gpt-oss declares its router and experts by their paths; a dense folder takes the
            // router's entry as its own, which its dense tensors do not contradict.
            const auto entry = [](int group, int bits, const char* mode) {
                return "{\"group_size\": " + std::to_string(group) + ", \"bits\": " + std::to_string(bits)
                       + (mode ? std::string(", \"mode\": \"") + mode + "\"" : std::string()) + "}";
            };
            std::string q = s.bits ? entry(s.groupSize, s.bits, nullptr) : entry(kRouterGroup, kRouterBits, nullptr);
            if (gptOss) {
                // Drops the closing brace so that the per-module entries go inside the same object
                // as the defaults; the brace is put back after the loop. The paths must equal the
                // prefixes used in planGptOssLayer(), or a loader would apply the defaults to
                // those modules.
                q.pop_back();
                for (int i = 0; i < s.layers; ++i) {
                    const std::string p = "\"model.layers." + std::to_string(i) + ".mlp.";
                    q += ", " + p + "router\": " + entry(kRouterGroup, kRouterBits, nullptr);
                    for (const char* name : {"gate_proj", "up_proj", "down_proj"})
                        q += ", " + p + "experts." + name + "\": " + entry(32, 4, "mxfp4");
                }
                q += "}";
            }
            // The same object goes under both keys, so a loader that looks for either one finds
            // it.
            config += ",\n  \"quantization\": " + q + ",\n  \"quantization_config\": " + q;
        }
        config += "\n}\n";
        writeText(dir.filePath(QStringLiteral("config.json")), config);
        writeText(dir.filePath(QStringLiteral("generation_config.json")),
                  "{\n  \"do_sample\": true,\n  \"eos_token_id\": [" + eos + "],\n  \"temperature\": 0.7,\n"
                  "  \"top_k\": 20,\n  \"top_p\": 0.8\n}\n");
    }

private:
    // A gemma4 folder's config: the text model's fields under "text_config", the quantisation
    // (the routers' entries at 8 bits) and the end tokens at the top.
    std::string gemmaConfig(const std::string& eos) const
    {
        const SyntheticModelSpec& s = m_spec;
        // Each field brings its own leading comma, so something must already stand before it;
        // model_type does. Integers pass through the same format: 262144 prints as it is, but a
        // value of ten digits or more would turn to exponent form and could lose digits.
        const auto number = [](const char* key, double value) {
            char text[96];
            std::snprintf(text, sizeof text, ",\n    \"%s\": %.9g", key, value);
            return std::string(text);
        };
        std::string types;
        for (int i = 0; i < s.layers; ++i)
            types += std::string(i ? ", " : "") + (gemmaFull(i) ? "\"full_attention\"" : "\"sliding_attention\"");
        const bool tied = s.script.empty();
        std::string text = "{\n    \"model_type\": \"gemma4_text\""
                           + number("vocab_size", s.vocabSize) + number("hidden_size", s.hiddenSize)
                           + number("intermediate_size", s.intermediateSize) + number("num_hidden_layers", s.layers)
                           + number("num_attention_heads", s.heads) + number("num_key_value_heads", s.kvHeads)
                           + number("head_dim", s.headDim) + number("global_head_dim", s.globalHeadDim)
                           + number("rms_norm_eps", s.rmsNormEps) + number("max_position_embeddings", s.maxPositions)
                           + number("sliding_window", s.slidingWindow) + ",\n    \"layer_types\": [" + types + "]"
                           + ",\n    \"rope_parameters\": {\"sliding_attention\": {\"rope_type\": \"default\", "
                             "\"rope_theta\": 10000.0}, \"full_attention\": {\"rope_type\": \"proportional\", "
                             "\"rope_theta\": 1000000.0, \"partial_rotary_factor\": 0.25}}"
                           + ",\n    \"hidden_activation\": \"gelu_pytorch_tanh\""
                           + number("final_logit_softcapping", s.logitSoftcap)
                           + number("hidden_size_per_layer_input", s.perLayerInputWidth)
                           + number("vocab_size_per_layer_input", s.vocabSize)
                           + number("num_kv_shared_layers", s.sharedKvLayers)
                           + ",\n    \"use_double_wide_mlp\": " + (s.doubleWideMlp ? "true" : "false")
                           + ",\n    \"tie_word_embeddings\": " + (tied ? "true" : "false");
        // The global key-value head count is written either way; only the flag depends on
        // keyIsValue, which also makes planGemma() leave out the value matrices.
        if (s.keyIsValue)
            text += ",\n    \"attention_k_eq_v\": true" + number("num_global_key_value_heads", s.globalKvHeads);
        else
            text += number("num_global_key_value_heads", s.globalKvHeads);
        if (s.gemmaExperts)
            text += ",\n    \"enable_moe_block\": true" + number("num_experts", s.experts)
                    + number("top_k_experts", s.expertsPerToken) + number("moe_intermediate_size", s.expertWidth);
        text += "\n  }";
        std::string config = "{\n  \"architectures\": [\"Gemma4ForConditionalGeneration\"],\n  \"model_type\": \"gemma4\",\n"
                             "  \"text_config\": " + text + ",\n  \"tie_word_embeddings\": " + (tied ? "true" : "false")
                             + ",\n  \"eos_token_id\": [" + eos + "]";
        if (s.bits) {
            const auto entry = [&](int bits) {
                return "{\"group_size\": " + std::to_string(s.groupSize) + ", \"bits\": " + std::to_string(bits) + "}";
            };
            std::string q = "{\"group_size\": " + std::to_string(s.groupSize) + ", \"bits\": " + std::to_string(s.bits);
            // The expert test sits in the loop condition, so a model without experts adds no
            // router entries. The path must match the router.proj prefix in planGemma().
            for (int i = 0; s.gemmaExperts && i < s.layers; ++i)
                q += ", \"model.language_model.layers." + std::to_string(i) + ".router.proj\": " + entry(8);
            q += "}";
            config += ",\n  \"quantization\": " + q + ",\n  \"quantization_config\": " + q;
        }
        return config + "\n}\n";
    }

    // Replaces an existing file. A short write counts as a failure just as a failed open does.
    static void writeText(const QString& path, const std::string& text)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(text.data(), qint64(text.size())) != qint64(text.size()))
            throw std::runtime_error("cannot write " + path.toStdString());
    }

    // Shared by the gpt-oss plan and its config entries, so that the packed router and its
    // description cannot drift apart.
    static constexpr int kRouterBits = 8;
    static constexpr int kRouterGroup = 64;

    const SyntheticModelSpec& m_spec;
    // Filled by plan() and left alone afterwards, as write() keeps pointers to its elements.
    std::vector<Tensor> m_tensors;
    // From source token to hidden column, filled once in the constructor. placeScript() uses it
    // for both the embedding and the head, which is what links the two.
    std::map<int32_t, int> m_slots;
};

// Copies those of the listed files that exist and passes over the rest, since tokenizers come with
// different sets of them.
void copyTokenizerFiles(const QString& from, const QString& folder)
{
    const QDir source(from);
    QDir target(folder);
    const QStringList files = {"tokenizer.json", "tokenizer_config.json", "special_tokens_map.json",
                               "vocab.json", "merges.txt", "added_tokens.json", "chat_template.jinja"};
    for (const QString& name : files) {
        if (!source.exists(name))
            continue;
        // QFile::copy refuses to overwrite, so a file left from an earlier run has to go first.
        target.remove(name);
        if (!QFile::copy(source.filePath(name), target.filePath(name)))
            throw std::runtime_error("cannot copy " + name.toStdString());
    }
}
} // namespace

void writeSyntheticModel(const QString& folder, const SyntheticModelSpec& spec)
{
    const bool gptOss = spec.architecture == "gpt_oss";
    // linear() finds the number of groups by integer division: 96 columns in groups of 64 would
    // give one scale and leave 32 columns without any. gpt-oss is exempt from the intermediateSize
    // test because none of its tensors use that width.
    if (spec.bits != 0 && (spec.hiddenSize % spec.groupSize || (!gptOss && spec.intermediateSize % spec.groupSize)
                           || (spec.architecture == "qwen3_moe" && spec.expertWidth % spec.groupSize)
                           || (spec.heads * spec.headDim) % spec.groupSize))
        throw std::runtime_error("the group size must divide every quantised layer's width");
    // These hold even for a dense gpt-oss, whose router and experts are packed regardless: 64 is
    // the router's group, 32 the MXFP4 group over the columns of down_proj, and the pairs come
    // from the alternating layer types.
    if (gptOss && (spec.hiddenSize % 64 || spec.expertWidth % 32 || spec.layers % 2))
        throw std::runtime_error("gpt-oss needs a hidden size in groups of 64, experts in groups of 32 and layers in pairs");
    if (!spec.script.empty() && spec.bits != 0)
        throw std::runtime_error("a scripted model has dense weights");
    // The checks above and the one in this constructor come before anything is written, so a
    // rejected spec leaves the folder as it was. A failure after this point can leave some files
    // behind.
    Writer writer(spec);
    writer.plan();
    writer.write(folder);
    writer.writeConfigs(folder);
    if (!spec.tokenizerFrom.isEmpty())
        copyTokenizerFiles(spec.tokenizerFrom, folder);
}

} // namespace vorlex::tools
