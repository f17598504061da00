// make-synthetic-model: writes a random Qwen3 model folder in the MLX layout, for tests and
// benchmarks that must not download a real model.
#include "synthetic-model/SyntheticModel.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>

#include <cstdio>
#include <exception>

using vorlex::tools::SyntheticModelSpec;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Writes a synthetic Qwen3 model folder with random weights.");
    parser.addHelpOption();
    parser.addPositionalArgument("folder", "The folder to write.");
    const QList<QCommandLineOption> options = {
        {"preset", "qwen3-4b: the shape of Qwen3 4B (at 4 bits unless --bits says otherwise).", "name"},
        {"vocab", "Vocabulary size.", "n"},
        {"hidden", "Hidden size.", "n"},
        {"intermediate", "MLP width.", "n"},
        {"layers", "Layer count.", "n"},
        {"heads", "Attention heads.", "n"},
        {"kv-heads", "Key-value heads.", "n"},
        {"head-dim", "Head size.", "n"},
        {"bits", "0 (dense), 4 or 8.", "n"},
        {"group-size", "Quantisation group size.", "n"},
        {"dtype", "bf16, f16 or f32.", "type"},
        {"untied", "A separate output head."},
        {"seed", "Random seed.", "n"},
        {"shard-mb", "Split the weights into shards of this many megabytes.", "n"},
        {"eos", "End-of-sequence token ids, comma-separated.", "ids"},
        {"tokenizer-from", "Copy the tokenizer files of this folder.", "folder"},
    };
    parser.addOptions(options);
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    SyntheticModelSpec spec;
    if (parser.value("preset") == "qwen3-4b") {
        spec.vocabSize = 151936;
        spec.hiddenSize = 2560;
        spec.intermediateSize = 9728;
        spec.layers = 36;
        spec.heads = 32;
        spec.kvHeads = 8;
        spec.headDim = 128;
        spec.maxPositions = 40960;
        spec.bits = 4;
        spec.eosTokenIds = {151645, 151643};
        spec.maxShardBytes = size_t(5) << 30;
    } else if (parser.isSet("preset")) {
        std::fprintf(stderr, "unknown preset\n");
        return 2;
    }
    auto number = [&](const char* name, auto& field) {
        if (parser.isSet(name))
            field = decltype(field + 0)(parser.value(name).toLongLong());
    };
    number("vocab", spec.vocabSize);
    number("hidden", spec.hiddenSize);
    number("intermediate", spec.intermediateSize);
    number("layers", spec.layers);
    number("heads", spec.heads);
    number("kv-heads", spec.kvHeads);
    number("head-dim", spec.headDim);
    number("bits", spec.bits);
    number("group-size", spec.groupSize);
    number("seed", spec.seed);
    if (parser.isSet("shard-mb"))
        spec.maxShardBytes = size_t(parser.value("shard-mb").toULongLong()) << 20;
    if (parser.isSet("untied"))
        spec.tieWordEmbeddings = false;
    const QString dtype = parser.value("dtype");
    if (dtype == "f16")
        spec.dtype = vorlex::runtime::DType::F16;
    else if (dtype == "f32")
        spec.dtype = vorlex::runtime::DType::F32;
    if (parser.isSet("eos")) {
        spec.eosTokenIds.clear();
        for (const QString& id : parser.value("eos").split(',', Qt::SkipEmptyParts))
            spec.eosTokenIds.push_back(id.toInt());
    }
    spec.tokenizerFrom = parser.value("tokenizer-from");
    try {
        vorlex::tools::writeSyntheticModel(parser.positionalArguments().first(), spec);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-synthetic-model: %s\n", e.what());
        return 1;
    }
    return 0;
}
