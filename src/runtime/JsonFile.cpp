#include "runtime/JsonFile.h"

#include "runtime/RuntimeError.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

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
    if (document->m_parser.parse(bytes.constData(), size_t(bytes.size()), true).get(document->m_root)
        != simdjson::SUCCESS)
        throw RuntimeError("The model file " + name + " is not valid JSON");
    return document;
}

} // namespace vorlex::runtime
