#pragma once

#include "runtime/TemplateValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorlex::runtime::jinja {

class Interpreter;
class Value;

// Arguments of a call, a filter or a test, as the template wrote them.
struct Arguments {
    std::vector<Value> positional;
    std::vector<std::pair<std::string, Value>> named;
};

using Function = std::function<Value(Interpreter&, Arguments&)>;

struct List {
    std::vector<Value> items;
    bool tuple = false; // prints as (a, b) rather than [a, b]
    int depth = 1;      // levels of nesting, this one included
};

// Ordered text-keyed members, like a Python dict built from JSON.
struct Dict {
    std::vector<std::pair<std::string, Value>> members;
    int depth = 1; // levels of nesting, this one included
    const Value* find(std::string_view key) const;
    void set(std::string key, Value value);
};

struct Callable {
    std::string name;
    Function function;
};

// A value while a template runs, with Python's semantics for what templates do with it: the
// context's data, plus undefined values, namespaces and callables.
class Value {
public:
    // BigInt: an integer outside the 64-bit range from the context's data, kept as its
    // digits; it prints, compares and converts exactly, and fails in integer arithmetic as
    // an Int whose result overflows does.
    enum class Kind { Undefined, None, Bool, Int, Float, String, List, Dict, Namespace, Callable, BigInt };

    Value(); // None
    Value(bool value);
    Value(int value);
    Value(int64_t value);
    Value(double value);
    Value(const char* value);
    Value(std::string value);

    // `hint` is the message an operation on the value fails with, such as "'x' is undefined".
    static Value undefined(std::string hint);
    // Containers nested deeper than this are refused (ChatTemplateError), so printing or
    // freeing a value never runs out of stack.
    static constexpr int kMaxDepth = 512;
    static Value list(std::vector<Value> items, bool tuple = false);
    static Value dict(Dict members);
    static Value makeNamespace(Dict members);
    static Value callable(std::string name, Function function);
    // An integer from its decimal digits ([-]d...): an Int where it fits 64 bits, else a BigInt.
    static Value fromDigits(std::string digits);
    static Value fromTemplate(const TemplateValue& value);

    Kind kind() const { return static_cast<Kind>(m_data.index()); }
    bool isUndefined() const { return kind() == Kind::Undefined; }
    bool isNone() const { return kind() == Kind::None; }
    bool isString() const { return kind() == Kind::String; }
    // Bool counts as a number, as in Python.
    bool isNumber() const
    {
        return kind() == Kind::Bool || kind() == Kind::Int || kind() == Kind::Float || kind() == Kind::BigInt;
    }
    bool isIntegral() const { return kind() == Kind::Bool || kind() == Kind::Int; }

    bool boolean() const { return std::get<bool>(m_data); }
    int64_t integer() const; // Bool or Int
    double real() const;     // any number
    const std::string& digits() const { return std::get<std::shared_ptr<const BigDigits>>(m_data)->text; }
    const std::string& text() const { return *std::get<std::shared_ptr<const std::string>>(m_data); }
    const List& list() const { return *std::get<std::shared_ptr<const List>>(m_data); }
    const Dict& dict() const { return *std::get<std::shared_ptr<const Dict>>(m_data); }
    Dict& namespaceMembers() const { return *std::get<std::shared_ptr<Dict>>(m_data); }
    const Callable& callable() const { return *std::get<std::shared_ptr<const Callable>>(m_data); }
    const std::string& undefinedHint() const;

    bool truthy() const;
    std::string str() const;  // Python's str()
    std::string repr() const; // Python's repr()
    std::string typeName() const;
    bool sameAs(const Value& other) const; // Python's `is`
    int depth() const; // nesting levels of a container, 0 for anything else
    // Sets a namespace attribute, keeping the namespace's depth within bounds.
    void setAttribute(std::string name, Value value) const;

    friend bool operator==(const Value& a, const Value& b);

private:
    struct UndefinedTag {
        std::shared_ptr<const std::string> hint;
    };
    struct NoneTag {};
    struct BigDigits {
        std::string text;
    };
    std::variant<UndefinedTag, NoneTag, bool, int64_t, double, std::shared_ptr<const std::string>,
                 std::shared_ptr<const List>, std::shared_ptr<const Dict>, std::shared_ptr<Dict>,
                 std::shared_ptr<const Callable>, std::shared_ptr<const BigDigits>>
        m_data;
};

// Python's order of two numbers (isNumber), -1, 0 or 1; none when one is NaN.
std::optional<int> compareNumbers(const Value& a, const Value& b);

// Python's repr() of a float: the shortest text that reads back as the same number.
std::string formatFloat(double value);

} // namespace vorlex::runtime::jinja
