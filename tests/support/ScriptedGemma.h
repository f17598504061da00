#pragma once

#include "runtime/Tokenizer.h"
#include "support/Gemma4Tokenizer.h"
#include "synthetic-model/SyntheticModel.h"

#include <QtCore/QString>

namespace vorlex::test {

// A tiny Gemma 4 E-style folder (sliding and full layers, two sharing the keys of earlier ones,
// per-layer inputs) with the stand-in Gemma 4 tokenizer made from Gemma 3's files in data,
// scripted to answer the generation prompt's line break with get_time() in Gemma's form and
// <|tool_response>, where the reply ends to wait for the result, and the result's
// <tool_response|> with "Done." and <turn|>. False after a failure.
inline bool writeScriptedGemma(const QString& data, const QString& folder)
{
    const QString tokenizerFolder = folder + QStringLiteral("-tokenizer");
    if (!writeGemma4Tokenizer(data, tokenizerFolder))
        return false;
    const auto tokenizer = runtime::Tokenizer::load(tokenizerFolder);
    tools::SyntheticModelSpec spec;
    spec.architecture = "gemma4";
    spec.slidingWindow = 8;
    spec.vocabSize = 262144;
    spec.layers = 6;
    spec.intermediateSize = 64;
    spec.perLayerInputWidth = 4;
    spec.sharedKvLayers = 2;
    spec.doubleWideMlp = true;
    spec.eosTokenIds = {1, 106};
    const auto chain = [&](const char* fromToken, const char* text) {
        int32_t from = *tokenizer->tokenToId(fromToken);
        for (int32_t to : tokenizer->encode(text, false)) {
            spec.script.emplace_back(from, to);
            from = to;
        }
    };
    chain("\n", "<|tool_call>call:get_time{}<tool_call|><|tool_response>");
    chain("<tool_response|>", "Done.<turn|>");
    spec.tokenizerFrom = tokenizerFolder;
    tools::writeSyntheticModel(folder, spec);
    return true;
}

} // namespace vorlex::test
