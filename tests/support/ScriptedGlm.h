#pragma once

#include "runtime/Tokenizer.h"
#include "synthetic-model/SyntheticModel.h"

#include <QtCore/QString>

namespace vorlex::test {

// No package ships GLM's tokenizer: the stand-in beside the runtime tests has GLM's special
// ids, a few whole words and GLM-4.7's chat template in its form. For test targets that define
// VORLEX_RUNTIME_TEST_DIR and link the runtime and the synthetic-model tool.
inline QString glmStandInTokenizer() { return QStringLiteral(VORLEX_RUNTIME_TEST_DIR "/glm_tokenizer"); }

// A tiny GLM-4.7 Flash folder (glm4_moe_lite, its latent attention and experts) with that
// tokenizer, scripted to answer the think block its generation prompt closes with
// get_time(timezone "UTC") in GLM's form, then to end its turn with <|observation|>, one of the
// stop ids of its generation_config.json.
inline void writeScriptedGlm(const QString& folder)
{
    const auto tokenizer = runtime::Tokenizer::load(glmStandInTokenizer());
    tools::SyntheticModelSpec spec;
    spec.architecture = "glm4_moe_lite";
    spec.vocabSize = 154880;
    spec.intermediateSize = 64;
    spec.heads = 4;
    spec.queryRank = 16;
    spec.latentRank = 32;
    spec.nopeDim = 16;
    spec.ropeDim = 8;
    spec.valueDim = 8;
    spec.experts = 4;
    spec.eosTokenIds = {154820, 154827, 154829};
    int32_t from = *tokenizer->tokenToId("</think>");
    for (int32_t to : tokenizer->encode(
             "<tool_call>get_time<arg_key>timezone</arg_key><arg_value>UTC</arg_value></tool_call><|observation|>", false)) {
        spec.script.emplace_back(from, to);
        from = to;
    }
    spec.tokenizerFrom = glmStandInTokenizer();
    tools::writeSyntheticModel(folder, spec);
}

} // namespace vorlex::test
