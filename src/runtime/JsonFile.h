#pragma once

#include <QtCore/QString>

#include <simdjson.h>

#include <memory>

namespace vorlex::runtime {

// A small JSON file of a model folder (config.json, the shard index), parsed whole. The
// elements handed out live as long as the document.
class JsonFile {
public:
    // Throws RuntimeError naming the file when it cannot be read or is not JSON.
    static std::unique_ptr<JsonFile> load(const QString& path);
    simdjson::dom::element root() const { return m_root; }

private:
    simdjson::dom::parser m_parser;
    simdjson::dom::element m_root;
};

} // namespace vorlex::runtime
