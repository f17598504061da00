#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace vorlex::test {

// A tiny model folder of one of write_model.py's kinds ("llama", "ministral3", "sliding",
// "mistral3", ...) with its options, its weights quantised by that script, independently of
// the C++ loader.
void writeFamilyModel(const QString& folder, const char* kind, const QStringList& options = {});

// The float64 reference (qwen3_reference.py, or gemma4_reference.py or gpt_oss_reference.py for
// a folder of those families among the arguments) run with arguments; its JSON output, or an empty
// object after a failure that it adds to the calling test.
QJsonObject runModelReference(const QStringList& arguments);
// The same of GLM's own reference (glm_reference.py), for its options.
QJsonObject runGlmReference(const QStringList& arguments);

} // namespace vorlex::test
