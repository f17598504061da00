#pragma once

#include <string>
#include <vector>

// The three inputs of the JSON benchmark, generated from a fixed seed so every run measures
// the same bytes.
namespace jsonbench {

// 10,000 server-sent event payloads as a model's message stream sends them.
std::vector<std::string> streamEvents();
// One request body of about 20 MB, most of it base64 image data.
std::string imageBody();
// About 2 MB of nested objects and arrays, numbers of every form and non-ASCII strings.
std::string mixedDocument();

} // namespace jsonbench
