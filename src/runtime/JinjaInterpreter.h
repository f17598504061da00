#pragma once

#include "runtime/JinjaNode.h"
#include "runtime/JinjaValue.h"

#include <memory>
#include <string>
#include <string_view>

namespace vorlex::runtime::jinja {

// Bounds on one rendering, so a template cannot run away with time, stack or memory.
struct Limits {
    size_t maxOutputBytes = 8u << 20;     // also bounds every string value built on the way
    size_t maxLoopIterations = 1'000'000; // loop bodies run, summed over all loops
    int maxCallDepth = 64;                // nested macro calls
};

// Runs a parsed template over a context, with Python's semantics for values as the model hubs'
// sandboxed Jinja has them. It reaches nothing but the context and its own built-ins.
class Interpreter {
public:
    Interpreter(const Limits& limits, Dict context);
    // Empties the namespaces made while rendering, which may hold themselves.
    ~Interpreter();

    // Throws ChatTemplateError on any failure.
    std::string render(const Body& body);

    // For the built-ins.
    [[noreturn]] void fail(const std::string& message) const;
    Value call(const Value& callee, Arguments& arguments);
    Value applyFilter(std::string_view name, const Value& input, Arguments& arguments);
    bool applyTest(std::string_view name, const Value& input, Arguments& arguments);
    Value attribute(const Value& object, const std::string& name);
    Value item(const Value& object, const Value& index);
    std::vector<Value> iterate(const Value& value);
    // Python's ordering of two values: negative, zero or positive; fails when not comparable.
    int compare(const Value& a, const Value& b);
    bool contains(const Value& container, const Value& item);
    // A binary operator ("+", "//", ...) on two values, as Python applies it.
    Value binary(const std::string& op, const Value& a, const Value& b);
    // Fails when a string of `bytes` would exceed the output bound.
    void checkSize(size_t bytes) const;
    void countIterations(size_t count);
    // A namespace that lives no longer than this rendering.
    Value makeNamespace(Dict members);

private:
    struct Scope;
    using ScopePtr = std::shared_ptr<Scope>;
    enum class Flow { Normal, Break, Continue };

    Flow exec(const Body& body, const ScopePtr& scope, std::string& out);
    void execFor(const Stmt& stmt, const ScopePtr& scope, std::string& out);
    void assign(const std::vector<std::string>& names, const Value& value, const ScopePtr& scope);
    Value eval(const Expr& expr, const ScopePtr& scope);
    Value lookup(const std::string& name, const ScopePtr& scope) const;
    Arguments evalArguments(const CallArguments& arguments, const ScopePtr& scope);
    Value slice(const Value& object, const Value& start, const Value& stop, const Value& step);
    Value macro(const Stmt& stmt, const ScopePtr& scope);
    void requireDefined(const Value& value) const;
    void append(std::string& out, const std::string& text) const;

    // Scopes that define macros: a macro refers to its scope weakly, as the scope holds it.
    std::vector<ScopePtr> m_macroScopes;
    std::vector<Value> m_namespaces;
    Limits m_limits;
    Dict m_context;
    size_t m_iterations = 0;
    int m_callDepth = 0;
    int m_line = 0;
};

} // namespace vorlex::runtime::jinja
