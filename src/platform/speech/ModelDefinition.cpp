#include "platform/speech/ModelDefinition.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QList>

#include <cstdint>
#include <cstring>
#include <optional>

namespace vorlex {
namespace {

// The model files Debian ships are a few megabytes; anything far larger is not a definition.
constexpr qint64 kDefinitionLimit = 64 * 1024 * 1024;
constexpr uint32_t kBinaryMagic = 0x46444d42; // "BMDF" as a little-endian word
constexpr uint32_t kSwappedMagic = 0x424d4446;

class WordReader {
public:
    WordReader(const QByteArray& bytes, bool swap) : m_bytes(bytes), m_swap(swap) {}

    std::optional<int64_t> word(qsizetype at) const
    {
        if (at < 0 || at + 4 > m_bytes.size())
            return std::nullopt;
        uint32_t value;
        std::memcpy(&value, m_bytes.constData() + at, 4);
        if (m_swap)
            value = __builtin_bswap32(value);
        return int64_t(int32_t(value));
    }

private:
    const QByteArray& m_bytes;
    bool m_swap;
};

// Layout: magic, version, length of a text description, the description, ten counts, the
// phone names (NUL-terminated, padded to 4 bytes), the context tree (8 bytes a node), the
// phones (12 bytes each), the length of the senone sequences, the sequences (2 bytes a
// senone) and, when phones differ in states, one length byte a sequence.
bool binaryIsWhole(const QByteArray& bytes)
{
    uint32_t magic;
    std::memcpy(&magic, bytes.constData(), 4);
    const WordReader read(bytes, magic == kSwappedMagic);
    const auto version = read.word(4);
    const auto descriptionLength = read.word(8);
    if (!version || *version > 1 || !descriptionLength || *descriptionLength < 0)
        return false;
    const int64_t counts = 12 + *descriptionLength;
    int64_t count[10];
    for (int i = 0; i < 10; ++i) {
        const auto value = read.word(qsizetype(counts + 4 * i));
        if (!value || *value < 0)
            return false;
        count[i] = *value;
    }
    const int64_t ciPhones = count[0], phones = count[1], emitStates = count[2], sequences = count[6],
                  treeNodes = count[8];
    if (ciPhones < 1 || phones < ciPhones || sequences < 1)
        return false;

    const int64_t names = counts + 40;
    int64_t at = names;
    for (int64_t i = 0; i < ciPhones; ++i) {
        if (at >= bytes.size())
            return false;
        const void* end = std::memchr(bytes.constData() + at, 0, size_t(bytes.size() - at));
        if (!end)
            return false;
        at = static_cast<const char*>(end) - bytes.constData() + 1;
    }
    const int64_t tree = names + (((at - names) + 3) & ~int64_t(3));
    const int64_t sequenceLength = tree + treeNodes * 8 + phones * 12;
    const auto senones = read.word(qsizetype(sequenceLength));
    if (!senones || *senones < 0 || (emitStates > 0 && *senones != sequences * emitStates))
        return false;
    const int64_t end = sequenceLength + 4 + *senones * 2 + (emitStates > 0 ? 0 : sequences);
    return end <= bytes.size();
}

// Layout: "0.3", six "<count> <name>" lines, then one line a phone (comments start with #).
bool textIsWhole(const QByteArray& bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    qsizetype line = 1;
    int64_t declared[2] = {-1, -1};
    for (int field = 0; field < 6; ++field, ++line) {
        if (line >= lines.size())
            return false;
        const QList<QByteArray> parts = lines[line].simplified().split(' ');
        bool ok = false;
        const int64_t value = parts.first().toLongLong(&ok);
        if (parts.size() != 2 || !ok || value < 0)
            return false;
        if (parts[1] == "n_base")
            declared[0] = value;
        else if (parts[1] == "n_tri")
            declared[1] = value;
    }
    if (declared[0] < 1 || declared[1] < 0)
        return false;
    int64_t phones = 0;
    for (; line < lines.size(); ++line) {
        const QByteArray text = lines[line].trimmed();
        if (!text.isEmpty() && !text.startsWith('#'))
            ++phones;
    }
    return phones == declared[0] + declared[1];
}

} // namespace

bool modelDefinitionIsWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kDefinitionLimit)
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12)
        return false;
    uint32_t magic;
    std::memcpy(&magic, bytes.constData(), 4);
    if (magic == kBinaryMagic || magic == kSwappedMagic)
        return binaryIsWhole(bytes);
    if (bytes.startsWith("0.3\n") || bytes.startsWith("0.3\r\n"))
        return textIsWhole(bytes);
    return false;
}

} // namespace vorlex
