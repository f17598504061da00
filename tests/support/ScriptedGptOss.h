#pragma once

#include "runtime/Tokenizer.h"
#include "support/TokenizerData.h"
#include "synthetic-model/SyntheticModel.h"

#include <QtCore/QString>

#include <set>

namespace vorlex::test {

// A tiny gpt-oss folder (its attention with biases and sinks, sliding and full layers, experts
// in MXFP4 behind an 8-bit router) with the real gpt-oss tokenizer files in data and the
// harmony-form template beside the runtime tests, scripted to answer the generation prompt's
// "<|start|>assistant" with a commentary message that calls functions.get_time in JSON, ended
// by <|call|>, one of the stop ids of its generation_config.json. For test targets that define
// VORLEX_RUNTIME_TEST_DIR and link the runtime and the synthetic-model tool. False after a
// failure it adds.
inline bool writeScriptedGptOss(const QString& data, const QString& folder)
{
    const QString tokenizerFolder = folder + QStringLiteral("-tokenizer");
    if (!writeTokenizerWithTemplate(data, tokenizerFolder, QStringLiteral(VORLEX_RUNTIME_TEST_DIR "/gpt_oss_chat_template.jinja")))
        return false;
    const auto tokenizer = runtime::Tokenizer::load(tokenizerFolder);
    tools::SyntheticModelSpec spec;
    spec.architecture = "gpt_oss";
    spec.vocabSize = 201088;
    spec.experts = 4;
    spec.expertWidth = 64;
    spec.ropeTheta = 150000.0;
    spec.ropeOriginalPositions = 4096;
    spec.eosTokenIds = {200002, 199999, 200012};
    spec.tieWordEmbeddings = false;
    // The script answers each token alike wherever it stands, so no token of the reply may
    // come twice.
    int32_t from = tokenizer->encode("<|start|>assistant", false).back();
    std::set<int32_t> seen{from};
    for (int32_t to : tokenizer->encode("<|channel|>commentary to=functions.get_time <|constrain|>json<|message|>{}<|call|>", false)) {
        spec.script.emplace_back(from, to);
        if (!seen.insert(to).second) {
            ADD_FAILURE() << "the scripted reply has token " << to << " twice";
            return false;
        }
        from = to;
    }
    spec.tokenizerFrom = tokenizerFolder;
    tools::writeSyntheticModel(folder, spec);
    return true;
}

} // namespace vorlex::test
