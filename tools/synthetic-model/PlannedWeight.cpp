#include "synthetic-model/PlannedWeight.h"

#include "synthetic-model/SafeTensorsHeader.h"
#include "synthetic-model/SeededRandom.h"

#include "runtime/DType.h"

#include <QtCore/QFile>

#include <cmath>
#include <stdexcept>

namespace vorlex::tools {

size_t PlannedWeight::count() const
{
    size_t n = 1;
    for (int64_t s : shape)
        n *= size_t(s);
    return n;
}

void writeTextFile(const QString& path, const std::string& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
}

void writeRandomBf16(const QString& path, const std::vector<PlannedWeight>& tensors, uint64_t seed)
{
    std::string header = "{";
    size_t offset = 0;
    for (const PlannedWeight& t : tensors) {
        if (header.size() > 1)
            header += ",";
        header.append("\"").append(t.name).append("\":{\"dtype\":\"BF16\",\"shape\":[");
        for (size_t i = 0; i < t.shape.size(); ++i)
            header.append(i ? "," : "").append(std::to_string(t.shape[i]));
        header.append("],\"data_offsets\":[").append(std::to_string(offset)).append(",");
        offset += t.count() * 2;
        header.append(std::to_string(offset)).append("]}");
    }
    header += "}";
    const auto file = startSafeTensors(path, header);
    SeededRandom random(seed);
    std::vector<uint16_t> values;
    for (const PlannedWeight& t : tensors) {
        const double scale = t.norm ? 0.1 : std::sqrt(3.0 / double(t.count() / size_t(t.shape[0])));
        values.resize(t.count());
        for (uint16_t& v : values)
            v = runtime::floatToBf16(float((t.norm ? 1.0 : 0.0) + scale * random.symmetric()));
        const qint64 bytes = qint64(values.size() * 2);
        if (file->write(reinterpret_cast<const char*>(values.data()), bytes) != bytes)
            throw std::runtime_error("cannot write " + file->fileName().toStdString());
    }
}

} // namespace vorlex::tools
