#pragma once

#include "runtime/LocalRuntime.h"

namespace vorlex::runtime {

// The runtime on this machine's CPU: dense decoders (Qwen3, Llama, Mistral, Ministral 3)
// from MLX-format folders, and Mistral 3's Pixtral image encoder. Loads and
// replies run one at a time on one compute thread of the process (each using every core),
// never on the caller's.
class CpuRuntime : public LocalRuntime {
public:
    QCoro::Task<std::shared_ptr<ModelContainer>> loadTextModel(QString folder,
                                                               std::shared_ptr<const RuntimeTokenizerLoader> loader) override;
    // Mistral 3 folders only; another names the folder's architecture in its error.
    QCoro::Task<std::shared_ptr<ModelContainer>> loadVisionModel(QString folder,
                                                                 std::shared_ptr<const RuntimeTokenizerLoader> loader) override;
};

} // namespace vorlex::runtime
