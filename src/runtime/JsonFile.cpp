/*
 * Loads one JSON file whole and reads checked numbers out of it. load builds the object on the
 * heap and parses into its own parser, which backs the tree that root() refers to. The static
 * readers take an element of such a tree: dimension throws on a bad value, number falls back.
 */
#include "runtime/JsonFile.h"

#include "runtime/RuntimeError.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cmath>

namespace vorlex::runtime {
namespace {
// Configuration files are a few kilobytes, a shard index well under a megabyte.
constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
}

std::unique_ptr<JsonFile> JsonFile::load(const QString& path)
{
    const std::string name = QFileInfo(path).fileName().toStdString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw RuntimeError("The model folder has no readable " + name);
    if (file.size() > kMaxBytes)
        throw RuntimeError("The model file " + name + " is too large to be a configuration");
    const QByteArray bytes = file.readAll();
    auto document = std::make_unique<JsonFile>();
    // true lets simdjson copy the bytes into a buffer with the padding its parser reads past the
    // end, which a QByteArray does not promise.
    if (document->m_parser.parse(bytes.constData(), size_t(bytes.size()), true).get(document->m_root)
        != simdjson::SUCCESS)
        throw RuntimeError("The model file " + name + " is not valid JSON");
    return document;
}

int JsonFile::dimension(simdjson::dom::element object, const char* key, int64_t limit, std::optional<int> fallback,
                        const std::string& where)
{
    simdjson::dom::element value;
    if (object[key].get(value) != simdjson::SUCCESS || value.is_null()) {
        if (fallback)
            return *fallback;
        throw RuntimeError(where + " lacks " + key);
    }
    int64_t n = 0;
    // A value written as 4096.0 is a double to simdjson and is refused here. limit must itself fit
    // an int for the cast below.
    if (value.get_int64().get(n) != simdjson::SUCCESS || n <= 0 || n > limit)
        throw RuntimeError(where + " has an invalid " + key);
    return int(n);
}

double JsonFile::number(simdjson::dom::element object, const char* key, double fallback)
{
    double n = 0;
    if (object[key].get_double().get(n) == simdjson::SUCCESS && std::isfinite(n))
        return n;
    int64_t i = 0;
    if (object[key].get_int64().get(i) == simdjson::SUCCESS)
        return double(i);
    return fallback;
}

} // namespace vorlex::runtime
