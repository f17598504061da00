#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <string>
#include <vector>

namespace vorlex::tools {

// One tensor of a made-up image encoder's vision.safetensors: its name and shape, and whether
// it is a norm's scale (values near 1 rather than near 0).
struct PlannedWeight {
    std::string name;
    std::vector<int64_t> shape;
    bool norm = false;

    size_t count() const;
};

// Writes text as the file at path. Throws std::runtime_error when it cannot.
void writeTextFile(const QString& path, const std::string& text);

// Writes the tensors into one safetensors file at path, in bf16 with values drawn from seed,
// each scaled by its fan-in so that activations keep near unit variance through the layers.
// Throws std::runtime_error when the file cannot be written.
void writeRandomBf16(const QString& path, const std::vector<PlannedWeight>& tensors, uint64_t seed);

} // namespace vorlex::tools
