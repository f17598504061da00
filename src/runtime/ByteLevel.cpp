#include "runtime/ByteLevel.h"

#include "runtime/Utf8.h"

#include <array>

namespace vorlex::runtime {

namespace {

struct Tables {
    std::array<std::string, 256> characters;
    std::array<int, 324> bytes; // by code point; -1 where no byte maps there

    Tables()
    {
        bytes.fill(-1);
        int next = 256;
        for (int b = 0; b < 256; ++b) {
            const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            const char32_t c = printable ? static_cast<char32_t>(b) : static_cast<char32_t>(next++);
            utf8::append(characters[static_cast<size_t>(b)], c);
            bytes[c] = b;
        }
    }
};

const Tables& tables()
{
    static const Tables instance;
    return instance;
}

} // namespace

const std::string& ByteLevel::character(unsigned char byte)
{
    return tables().characters[byte];
}

std::string ByteLevel::encode(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char b : bytes)
        out += character(static_cast<unsigned char>(b));
    return out;
}

std::string ByteLevel::decode(std::string_view text)
{
    const Tables& t = tables();
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const char32_t c = utf8::next(text, pos);
        if (c < t.bytes.size() && t.bytes[c] >= 0)
            out += static_cast<char>(t.bytes[c]);
        else
            out.append(text.substr(start, pos - start));
    }
    return out;
}

} // namespace vorlex::runtime
