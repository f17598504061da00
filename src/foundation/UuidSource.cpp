#include "foundation/UuidSource.h"

#include <mutex>

namespace vorlex {
namespace {

std::mutex g_mutex;
std::function<QUuid()> g_generator;

template <typename Char>
bool isCanonical(const Char* data, size_t size)
{
    if (size != 36)
        return false;
    for (size_t i = 0; i < size; ++i) {
        const auto c = data[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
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
    if (!isCanonical(text.utf16(), size_t(text.size())))
        return std::nullopt;
    return QUuid::fromString(text);
}

std::optional<QUuid> UuidSource::parse(std::string_view utf8)
{
    if (!isCanonical(utf8.data(), utf8.size()))
        return std::nullopt;
    return QUuid::fromString(QLatin1StringView(utf8.data(), qsizetype(utf8.size())));
}

} // namespace vorlex
