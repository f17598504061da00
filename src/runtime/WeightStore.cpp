#include "runtime/WeightStore.h"

#include "runtime/JsonFile.h"
#include "runtime/RuntimeError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <map>
#include <set>

namespace vorlex::runtime {
namespace {
// The index comes with the download: a shard name must stay a plain file inside the folder.
bool isPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return name.size() > 12 && name.substr(name.size() - 12) == ".safetensors";
}
} // namespace

std::unique_ptr<WeightStore> WeightStore::open(const QString& folder)
{
    const QDir dir(folder);
    // Shard file → the tensors the index places in it (empty without an index).
    std::map<std::string, std::set<std::string>> shards;
    const QString indexPath = dir.filePath(QStringLiteral("model.safetensors.index.json"));
    if (QFileInfo::exists(indexPath)) {
        const auto index = JsonFile::load(indexPath);
        simdjson::dom::object weightMap;
        if (index->root()["weight_map"].get_object().get(weightMap) != simdjson::SUCCESS)
            throw RuntimeError("The shard index model.safetensors.index.json has no weight_map object");
        for (auto entry : weightMap) {
            std::string_view file;
            if (entry.value.get_string().get(file) != simdjson::SUCCESS || !isPlainFileName(file))
                throw RuntimeError("The shard index places " + std::string(entry.key)
                                   + " in a file that is not a weight file of the folder");
            shards[std::string(file)].insert(std::string(entry.key));
        }
        if (shards.empty())
            throw RuntimeError("The shard index model.safetensors.index.json lists no tensors");
    } else {
        const QStringList files = dir.entryList({QStringLiteral("*.safetensors")}, QDir::Files, QDir::Name);
        for (const QString& file : files)
            shards[file.toStdString()];
        if (shards.empty())
            throw RuntimeError("The model folder holds no .safetensors weight file");
    }

    auto store = std::make_unique<WeightStore>();
    for (const auto& [file, expected] : shards) {
        const QString path = dir.filePath(QString::fromStdString(file));
        if (!QFileInfo::exists(path))
            throw RuntimeError("The weight file " + file + " is missing from the model folder");
        store->m_files.push_back(SafeTensorsFile::open(path));
        const SafeTensorsFile& shard = *store->m_files.back();
        for (const std::string& name : expected) {
            if (!shard.find(name))
                throw RuntimeError("The weight file " + file + " lacks the tensor " + name + " that the index places there");
        }
        for (const TensorView& view : shard.tensors()) {
            if (!store->m_tensors.emplace(view.name, &view).second)
                throw RuntimeError("The tensor " + view.name + " appears in more than one weight file");
        }
    }
    return store;
}

const TensorView* WeightStore::find(std::string_view name) const
{
    const auto it = m_tensors.find(name);
    return it == m_tensors.end() ? nullptr : it->second;
}

std::string WeightStore::prefixOf(std::initializer_list<std::string_view> prefixes, std::string_view name) const
{
    for (std::string_view prefix : prefixes) {
        if (find(std::string(prefix) + std::string(name)))
            return std::string(prefix);
    }
    return {};
}

const TensorView& WeightStore::require(std::string_view name) const
{
    if (const TensorView* view = find(name))
        return *view;
    throw RuntimeError("The model's weights lack the tensor " + std::string(name));
}

uint64_t WeightStore::byteSize(std::initializer_list<std::string_view> prefixes) const
{
    uint64_t bytes = 0;
    for (const auto& [name, view] : m_tensors) {
        for (std::string_view prefix : prefixes) {
            if (name.starts_with(prefix)) {
                bytes += view->byteSize;
                break;
            }
        }
    }
    return bytes;
}

void WeightStore::prefetch() const
{
    for (const auto& file : m_files)
        file->prefetch();
}

} // namespace vorlex::runtime
