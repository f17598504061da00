#include "foundation/UuidSource.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace vorlex {
namespace {

std::mutex g_mutex;
std::function<QUuid()> g_generator;

// Each character's hexadecimal value, 16 for anything else.
constexpr auto hexValues = [] {
    std::array<uint8_t, 256> values{};
    values.fill(16);
    for (int c = 0; c < 10; ++c)
        values[size_t('0' + c)] = uint8_t(c);
    for (int c = 0; c < 6; ++c)
        values[size_t('a' + c)] = values[size_t('A' + c)] = uint8_t(10 + c);
    return values;
}();

// The canonical form, 8-4-4-4-12 hexadecimal digits of either case, decoded in one pass
// without branching on the digits: stores read many ids, and QUuid's own parser costs more
// than the rest of a record.
template <typename Char>
std::optional<QUuid> decodeCanonical(const Char* data, size_t size)
{
    if (size != 36 || data[8] != '-' || data[13] != '-' || data[18] != '-' || data[23] != '-')
        return std::nullopt;
    static constexpr uint8_t starts[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    uint8_t bytes[16];
    unsigned invalid = 0;
    for (size_t b = 0; b < 16; ++b) {
        const auto hi = data[starts[b]], lo = data[starts[b] + 1];
        const uint8_t h = hexValues[uint8_t(hi)] | (unsigned(hi) > 0xFF ? 16 : 0);
        const uint8_t l = hexValues[uint8_t(lo)] | (unsigned(lo) > 0xFF ? 16 : 0);
        invalid |= (h | l) & 16;
        bytes[b] = uint8_t(h << 4 | (l & 15));
    }
    if (invalid)
        return std::nullopt;
    return QUuid::fromRfc4122(QByteArrayView(bytes, 16));
}

} // namespace

QUuid UuidSource::next()
{
    {
        std::lock_guard lock(g_mutex);
        if (g_generator)
            return g_generator();
    }
    return QUuid::createUuid();
}

void UuidSource::setGenerator(std::function<QUuid()> generator)
{
    std::lock_guard lock(g_mutex);
    g_generator = std::move(generator);
}

QString UuidSource::text(const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> UuidSource::parse(QStringView text)
{
    return decodeCanonical(text.utf16(), size_t(text.size()));
}

std::optional<QUuid> UuidSource::parse(std::string_view utf8)
{
    return decodeCanonical(utf8.data(), utf8.size());
}

} // namespace vorlex
