#pragma once

#include <cstddef>
#include <string>

namespace vorlex::Base64 {

// Standard base64 (RFC 4648, with padding, no line breaks). Attachments of up to 20 MB are
// encoded on every turn that carries them, straight into the text a JSON string holds.
std::string encode(const char* data, std::size_t size);

// The length of size bytes encoded.
constexpr std::size_t encodedSize(std::size_t size) { return (size + 2) / 3 * 4; }

// The same written as UTF-16 into out, which has room for encodedSize(size) code units: audio
// on its way into a text message is encoded straight into the message.
void encode(const char* data, std::size_t size, char16_t* out);

} // namespace vorlex::Base64
