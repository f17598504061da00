// Any bytes: parsing never fails loudly, and whatever parses is written back as text that
// parses to an equal value and is written again the same way.

#include "foundation/JSONValue.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using vorlex::JSONValue;

namespace {

[[noreturn]] void fail(const char* what, std::string_view text)
{
    std::fprintf(stderr, "%s\n%.*s\n", what, int(std::min<std::size_t>(text.size(), 2000)), text.data());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const JSONValue value = JSONValue::parse(text);
    if (value.isNull())
        return 0;
    const std::string written = value.jsonString();
    if (written == "null")
        fail("a parsed value could not be written", text);
    const JSONValue again = JSONValue::parse(written);
    if (!(again == value))
        fail("written text parses to another value", written);
    if (again.jsonString() != written)
        fail("a value is written differently the second time", written);
    const JSONValue copy = value;
    if (!(copy == value) || copy.jsonBytes() != QByteArray::fromStdString(written))
        fail("a copy differs", written);
    return 0;
}
