#pragma once

#include <cstddef>
#include <string>

namespace vorlex::Base64 {

// Standard base64 (RFC 4648, with padding, no line breaks). Attachments of up to 20 MB are
// encoded on every turn that carries them, straight into the text a JSON string holds.
std::string encode(const char* data, std::size_t size);

} // namespace vorlex::Base64
