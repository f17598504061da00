#pragma once

#include <QtCore/QString>

#include <simdjson.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vorlex::runtime {

// A small JSON file of a model folder (config.json, the shard index), parsed whole. The
// elements handed out live as long as the document.
class JsonFile {
public:
    // Throws RuntimeError naming the file when it cannot be read or is not JSON.
    static std::unique_ptr<JsonFile> load(const QString& path);
    simdjson::dom::element root() const { return m_root; }

    // A positive integer member no larger than limit, which keeps a hostile file from asking
    // for absurd buffers before the weights' shapes are checked against it; fallback when it
    // is missing or null. Throws RuntimeError: "<where> lacks <key>" or "... has an invalid".
    static int dimension(simdjson::dom::element object, const char* key, int64_t limit, std::optional<int> fallback,
                         const std::string& where);

    // A number member (an integer too); fallback when it is missing or not a finite number.
    static double number(simdjson::dom::element object, const char* key, double fallback);

private:
    simdjson::dom::parser m_parser;
    simdjson::dom::element m_root;
};

} // namespace vorlex::runtime
