#pragma once

#include <string>
#include <string_view>

namespace vorlex::runtime {

// GPT-2's reversible map from bytes to printable characters, which byte-level BPE vocabularies
// are written in: a space becomes "Ġ", a newline "Ċ".
class ByteLevel {
public:
    // Every byte of `bytes` as its character, UTF-8 encoded.
    static std::string encode(std::string_view bytes);
    // The bytes behind `text`; characters outside the map stay as they are.
    static std::string decode(std::string_view text);
    // The character of one byte, UTF-8 encoded.
    static const std::string& character(unsigned char byte);
};

} // namespace vorlex::runtime
