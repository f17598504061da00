#pragma once

#include "runtime/DType.h"

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlex::runtime {

// One tensor of a safetensors file: its bytes stay in the file's mapping.
struct TensorView {
    std::string name;
    DType type = DType::F32;
    std::vector<int64_t> shape;
    const unsigned char* data = nullptr; // aligned to the element size
    size_t byteSize = 0;

    int64_t elementCount() const;
};

// A safetensors file mapped read-only into memory. Opening validates the whole header:
// every entry's type, shape and byte range must agree and lie inside the file, so a view
// handed out never reaches outside the mapping. Model files come from a hub and are outside
// input; a bad one gives a RuntimeError naming the file and the fault.
class SafeTensorsFile {
public:
    static std::unique_ptr<SafeTensorsFile> open(const QString& path);
    // The size a safetensors file has when whole: its header and the end of its last
    // tensor's bytes, read from the header alone; none when the header cannot be read.
    static std::optional<uint64_t> declaredSize(const QString& path);
    ~SafeTensorsFile();
    SafeTensorsFile(const SafeTensorsFile&) = delete;
    SafeTensorsFile& operator=(const SafeTensorsFile&) = delete;

    const QString& path() const { return m_path; }
    const std::vector<TensorView>& tensors() const { return m_tensors; }
    const TensorView* find(std::string_view name) const;
    // Asks the kernel to start reading the file in, so the first use does not stall on it.
    void prefetch() const;

private:
    SafeTensorsFile() = default;
    void parseHeader(std::string_view header, size_t dataStart);

    QString m_path;
    void* m_map = nullptr;
    size_t m_size = 0;
    std::vector<TensorView> m_tensors;
    std::unordered_map<std::string_view, size_t> m_index;
    // Copies of tensors whose bytes were not aligned in the file.
    std::vector<std::unique_ptr<unsigned char[]>> m_alignedCopies;
};

} // namespace vorlex::runtime
