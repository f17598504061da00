#pragma once

#include "runtime/JinjaValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorlex::runtime::jinja {
class Interpreter;
}

// The filters, tests, methods and global functions that model templates use, with the semantics
// of Jinja's built-ins and Python's str and dict methods, plus the two globals that the model
// hubs add (raise_exception, strftime_now) and their tojson, which neither sorts keys nor
// escapes HTML.
namespace vorlex::runtime::jinja::builtins {

bool isFilter(std::string_view name);
bool isTest(std::string_view name);

Value filter(Interpreter& interpreter, std::string_view name, const Value& input, Arguments& arguments);
bool test(Interpreter& interpreter, std::string_view name, const Value& input, Arguments& arguments);

// A bound method of a string or dict, or nothing when the receiver has no such method.
std::optional<Value> method(const Value& receiver, const std::string& name);
// Methods that would change the value, which the immutable sandbox refuses.
bool isMutatingMethod(const Value& receiver, const std::string& name);

std::optional<Value> global(const std::string& name);

} // namespace vorlex::runtime::jinja::builtins
