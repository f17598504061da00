#pragma once

#include "runtime/SafeTensors.h"

#include <QtCore/QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlex::runtime {

// All weight files of a model folder: the shards that model.safetensors.index.json names,
// or every *.safetensors file when there is no index. Tensor names are unique across them.
class WeightStore {
public:
    static std::unique_ptr<WeightStore> open(const QString& folder);

    const TensorView* find(std::string_view name) const;
    // The first of prefixes under which the folder holds name (the converters name modules
    // differently), or an empty string.
    std::string prefixOf(std::initializer_list<std::string_view> prefixes, std::string_view name) const;
    // Throws RuntimeError naming the tensor when the folder lacks it.
    const TensorView& require(std::string_view name) const;
    void prefetch() const;
    // The bytes of the tensors whose names start with one of prefixes.
    uint64_t byteSize(std::initializer_list<std::string_view> prefixes) const;

private:
    std::vector<std::unique_ptr<SafeTensorsFile>> m_files;
    std::unordered_map<std::string_view, const TensorView*> m_tensors;
};

} // namespace vorlex::runtime
