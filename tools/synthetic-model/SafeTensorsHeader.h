#pragma once

#include <QtCore/QFile>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace vorlex::tools {

// Opens path for a new safetensors file and writes its start: the header's length and the
// header (its JSON, padded with spaces to a multiple of 8 so the tensors after it stay
// aligned). The tensors' bytes follow in the order the header gives. Throws
// std::runtime_error when the file cannot be written.
inline std::unique_ptr<QFile> startSafeTensors(const QString& path, std::string header)
{
    while (header.size() % 8)
        header += ' ';
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    unsigned char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(uint64_t(header.size()) >> (8 * i));
    if (file->write(reinterpret_cast<const char*>(length), 8) != 8
        || file->write(header.data(), qint64(header.size())) != qint64(header.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
    return file;
}

} // namespace vorlex::tools
