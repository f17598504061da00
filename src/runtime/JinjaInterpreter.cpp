/*
 * Walks a parsed chat template and writes its text, evaluating expressions into Values along the
 * way. render() opens a root scope and hands the body to exec(), which dispatches statements,
 * sends expressions to eval() and passes 'break' and 'continue' upwards as a Flow result. Names
 * resolve through a chain of scopes, then the caller's context, then the built-in globals.
 * Filters, tests and methods come from builtins, which get the interpreter itself so they can call
 * back into it. The current line, iteration count and call depth are state shared by the whole
 * walk, and errors leave through fail() as an exception.
 */
#include "runtime/JinjaInterpreter.h"

#include "runtime/JinjaBuiltins.h"
#include "runtime/TokenizerError.h"
#include "runtime/Utf8.h"

#include <cmath>
#include <limits>

namespace vorlex::runtime::jinja {

// One level of template variables, linked to the level that encloses it. Assignments write to the
// scope they are given and not to its parents, so a 'set' inside a loop body is gone when that
// iteration ends.
struct Interpreter::Scope {
    explicit Scope(ScopePtr parentScope) : parent(std::move(parentScope)) {}
    // Searches from the innermost scope outwards, so an inner variable hides an outer one of the
    // same name. The result points into the scope's own storage, so copy the value before changing
    // that scope. Null means no level has the name.
    const Value* find(const std::string& name) const
    {
        for (const Scope* scope = this; scope; scope = scope->parent.get())
            if (const Value* value = scope->variables.find(name))
                return value;
        return nullptr;
    }
    ScopePtr parent;
    Dict variables;
};

namespace {

// Rounds towards negative infinity as Python does, where C++ truncates towards zero. For -7 and 2,
// C++ gives -3 with remainder -1; the signs differ, so the result becomes -4. The caller must rule
// out b == 0 and the lowest int64_t divided by -1.
int64_t floorDivide(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Python's slice.indices(): clamps start and stop for a sequence of `length` items.
void sliceIndices(int64_t length, const Value& start, const Value& stop, int64_t step, int64_t& from, int64_t& to)
{
    const auto clamp = [&](const Value& bound, int64_t fallback) {
        if (bound.isNone() || bound.isUndefined())
            return fallback;
        int64_t value = bound.integer();
        // A negative bound counts from the end, and the length is added just once. With length 5,
        // -2 becomes 3, while -7 becomes -2 and is then clamped.
        if (value < 0)
            value += length;
        if (step > 0)
            return std::clamp<int64_t>(value, 0, length);
        // Walking backwards, the bounds shift down by one: -1 stands for "before the first item",
        // so that a descending walk can include index 0. For length 5 and step -1 with no bounds,
        // from is 4 and to is -1, which visits 4, 3, 2, 1, 0.
        return std::clamp<int64_t>(value, -1, length - 1);
    };
    from = clamp(start, step > 0 ? 0 : length - 1);
    to = clamp(stop, step > 0 ? length : -1);
}

} // namespace

Interpreter::Interpreter(const Limits& limits, Dict context) : m_limits(limits), m_context(std::move(context)) {}

// Copies of a namespace share its members, so a template can store a namespace inside itself and
// form a reference cycle. Emptying the members here breaks such cycles, which reference counting
// alone would not release.
Interpreter::~Interpreter()
{
    for (const Value& ns : m_namespaces)
        ns.namespaceMembers().members.clear();
}

// Remembers the new namespace so that the destructor can empty it. One created straight through
// Value::makeNamespace would miss that cleanup.
Value Interpreter::makeNamespace(Dict members)
{
    Value ns = Value::makeNamespace(std::move(members));
    m_namespaces.push_back(ns);
    return ns;
}

// Starts with a fresh root scope that has no parent. A Flow other than Normal arriving here means
// a loop control statement had no loop around it to consume it.
std::string Interpreter::render(const Body& body)
{
    std::string out;
    auto scope = std::make_shared<Scope>(nullptr);
    if (exec(body, scope, out) != Flow::Normal)
        fail("'break' or 'continue' outside a loop");
    return out;
}

// Always throws, and callers depend on that: several have no return after it. The message carries
// m_line, so code that evaluates subexpressions has to restore m_line before a step that may fail.
void Interpreter::fail(const std::string& message) const
{
    throw ChatTemplateError("Chat template line " + std::to_string(m_line) + ": " + message);
}

// Tests a size before the text is built, so oversized results are refused without being allocated.
// A size equal to the limit still passes.
void Interpreter::checkSize(size_t bytes) const
{
    if (bytes > m_limits.maxOutputBytes)
        fail("the rendered text would exceed " + std::to_string(m_limits.maxOutputBytes) + " bytes");
}

// Adds to one running total shared by all loops, loop conditions and list repetition, so nested
// loops cannot each use up the full limit on their own.
void Interpreter::countIterations(size_t count)
{
    m_iterations += count;
    if (m_iterations > m_limits.maxLoopIterations)
        fail("more than " + std::to_string(m_limits.maxLoopIterations) + " loop iterations");
}

// Turns an undefined value into an error at the point of use. Missing names and attributes first
// yield an undefined value that carries its own explanation, which lets tests and 'or' handle them
// without failing.
void Interpreter::requireDefined(const Value& value) const
{
    if (value.isUndefined())
        fail(value.undefinedHint());
}

// The limit applies to the buffer at hand. Macros and set blocks write to their own string, which
// is measured again when its text is appended elsewhere.
void Interpreter::append(std::string& out, const std::string& text) const
{
    checkSize(out.size() + text.size());
    out += text;
}

// Runs statements in order and stops at the first 'break' or 'continue', returning it for the
// enclosing execFor() to act on. Output already written to out by then stays.
Interpreter::Flow Interpreter::exec(const Body& body, const ScopePtr& scope, std::string& out)
{
    for (const StmtPtr& stmtPtr : body) {
        const Stmt& stmt = *stmtPtr;
        m_line = stmt.line;
        switch (stmt.type) {
        case Stmt::Type::Data:
            append(out, stmt.text);
            break;
        case Stmt::Type::Print:
            append(out, eval(*stmt.expr, scope).str());
            break;
        case Stmt::Type::If: {
            // Starting with the else body means that body runs when no condition holds; only the
            // first true branch is taken. The branch shares the current scope, so variables set
            // inside an 'if' remain visible after it.
            const Body* chosen = &stmt.otherwise;
            for (const auto& [condition, branch] : stmt.branches) {
                if (eval(*condition, scope).truthy()) {
                    chosen = &branch;
                    break;
                }
            }
            const Flow flow = exec(*chosen, scope, out);
            if (flow != Flow::Normal)
                return flow;
            break;
        }
        case Stmt::Type::For:
            execFor(stmt, scope, out);
            break;
        case Stmt::Type::Set: {
            Value value = eval(*stmt.expr, scope);
            // Evaluating the expression moved m_line, possibly into a macro body, so it is put
            // back for errors in the assignment itself.
            m_line = stmt.line;
            if (stmt.attributeTarget) {
                // Namespaces are the one kind of object a template may change. They let a loop
                // body pass results out, since ordinary variables set there vanish with the
                // iteration's scope. lookup() returns a copy, but the write reaches the original
                // through the shared members.
                const Value target = lookup(stmt.targets[0], scope);
                if (target.kind() != Value::Kind::Namespace)
                    fail("cannot assign attribute on non-namespace object");
                target.setAttribute(stmt.targets[1], std::move(value));
            } else {
                assign(stmt.targets, value, scope);
            }
            break;
        }
        case Stmt::Type::SetBlock: {
            // The body writes to a separate string, so its text ends up in the variable and not in
            // the output. Loop control cannot cross this boundary, even when the block stands
            // inside a loop.
            std::string captured;
            if (exec(stmt.body, scope, captured) != Flow::Normal)
                fail("'break' or 'continue' inside a set block");
            scope->variables.set(stmt.targets[0], Value(std::move(captured)));
            break;
        }
        case Stmt::Type::Macro:
            scope->variables.set(stmt.name, macro(stmt, scope));
            break;
        case Stmt::Type::Scope: {
            const Flow flow = exec(stmt.body, std::make_shared<Scope>(scope), out);
            if (flow != Flow::Normal)
                return flow;
            break;
        }
        case Stmt::Type::Break:
            return Flow::Break;
        case Stmt::Type::Continue:
            return Flow::Continue;
        }
    }
    return Flow::Normal;
}

// Binds a single name to the whole value, undefined included. Several names unpack the value and
// the counts must match exactly: the pair ("a", 1) fills two names, and so does the text "xy",
// because strings iterate by character.
void Interpreter::assign(const std::vector<std::string>& names, const Value& value, const ScopePtr& scope)
{
    if (names.size() == 1) {
        scope->variables.set(names[0], value);
        return;
    }
    requireDefined(value);
    const std::vector<Value> items = iterate(value);
    if (items.size() != names.size())
        fail("cannot unpack " + std::to_string(items.size()) + " values into " + std::to_string(names.size()) + " names");
    for (size_t i = 0; i < names.size(); ++i)
        scope->variables.set(names[i], items[i]);
}

// Collects all items first, filters them, then runs the body once per item in a scope of its own.
// An undefined iterable counts as empty and leads to the else body.
void Interpreter::execFor(const Stmt& stmt, const ScopePtr& scope, std::string& out)
{
    const Value iterable = eval(*stmt.expr, scope);
    if (iterable.isUndefined() == false && iterable.kind() != Value::Kind::List && iterable.kind() != Value::Kind::Dict
        && !iterable.isString())
        fail("'" + iterable.typeName() + "' object is not iterable");
    std::vector<Value> items = iterate(iterable);
    // Filtering happens before the loop starts, so loop.index, loop.length and loop.last describe
    // the kept items only. Tested items and body runs both count as iterations: four items of
    // which two are kept cost six.
    if (stmt.condition) {
        std::vector<Value> kept;
        for (const Value& item : items) {
            countIterations(1);
            // A throwaway scope per item keeps the targets out of the surrounding scope. The new
            // loop's 'loop' variable does not exist yet, so within the condition that name refers
            // to an enclosing loop, if there is one.
            auto probe = std::make_shared<Scope>(scope);
            assign(stmt.targets, item, probe);
            if (eval(*stmt.condition, probe).truthy())
                kept.push_back(item);
        }
        items = std::move(kept);
    }
    // Also taken when the condition rejected every item. The else body is not part of the loop, so
    // 'break' and 'continue' are errors in it, even if another loop surrounds this one.
    if (items.empty()) {
        auto inner = std::make_shared<Scope>(scope);
        if (exec(stmt.otherwise, inner, out) != Flow::Normal)
            fail("'break' or 'continue' outside a loop");
        return;
    }
    const int64_t length = static_cast<int64_t>(items.size());
    for (int64_t i = 0; i < length; ++i) {
        countIterations(1);
        auto inner = std::make_shared<Scope>(scope);
        assign(stmt.targets, items[static_cast<size_t>(i)], inner);
        // A new object for each iteration, so a saved 'loop' keeps the numbers it had. For the
        // first of three items, index0 is 0, revindex0 is 2 and revindex is 3.
        Dict loop;
        loop.members = {
            {"index0", Value(i)},
            {"index", Value(i + 1)},
            {"revindex0", Value(length - i - 1)},
            {"revindex", Value(length - i)},
            {"first", Value(i == 0)},
            {"last", Value(i == length - 1)},
            {"length", Value(length)},
            {"depth0", Value(0)},
            {"depth", Value(1)},
            {"previtem", i > 0 ? items[static_cast<size_t>(i - 1)] : Value::undefined("there is no previous item")},
            {"nextitem", i + 1 < length ? items[static_cast<size_t>(i + 1)] : Value::undefined("there is no next item")},
        };
        // Captures the iteration number by value and uses it to choose among the arguments: at
        // index 4 with two arguments, 4 % 2 picks the first. The empty check also guards that
        // modulo against a zero divisor.
        loop.members.emplace_back("cycle", Value::callable("cycle", [i](Interpreter& interpreter, Arguments& arguments) {
            if (arguments.positional.empty())
                interpreter.fail("no items for cycling given");
            return arguments.positional[static_cast<size_t>(i) % arguments.positional.size()];
        }));
        // Set after the targets, so a loop target that is itself named 'loop' is replaced by this
        // object.
        inner->variables.set("loop", Value::dict(std::move(loop)));
        // 'break' ends the loop here; 'continue' has already cut the body short, so it just moves
        // on to the next item. Neither travels further up.
        if (exec(stmt.body, inner, out) == Flow::Break)
            break;
    }
}

// Builds a callable that runs the macro body in a child of the scope where the macro was defined,
// not of the caller's scope. The callable keeps a pointer to the statement, so the parsed template
// must outlive it.
Value Interpreter::macro(const Stmt& stmt, const ScopePtr& scope)
{
    const Stmt* definition = &stmt;
    // Holds the defining scope alive for as long as the interpreter lists it, so a macro stored in
    // a namespace still works after its block has ended. A scope with several macros is listed
    // once.
    if (std::find(m_macroScopes.begin(), m_macroScopes.end(), scope) == m_macroScopes.end())
        m_macroScopes.push_back(scope);
    // The scope stores the callable, so a strong pointer back to the scope would form a cycle that
    // is not freed.
    std::weak_ptr<Scope> closure = scope;
    return Value::callable(stmt.name, [definition, closure](Interpreter& self, Arguments& arguments) {
        // Bounds recursion: a macro can find its own name through its defining scope and call
        // itself, which would otherwise exhaust the native stack.
        if (self.m_callDepth >= self.m_limits.maxCallDepth)
            self.fail("macro calls nested deeper than " + std::to_string(self.m_limits.maxCallDepth));
        ScopePtr defined = closure.lock();
        if (!defined)
            self.fail("macro '" + definition->name + "' called after its rendering ended");
        auto inner = std::make_shared<Scope>(defined);
        const auto& parameters = definition->parameters;
        for (size_t i = 0; i < parameters.size(); ++i) {
            const std::string& name = parameters[i].first;
            // A parameter with neither argument nor default is not an error by itself; it stays
            // undefined with this hint and fails only where a defined value is required.
            Value value = Value::undefined("parameter '" + name + "' was not provided");
            bool given = false;
            if (i < arguments.positional.size()) {
                value = arguments.positional[i];
                given = true;
            }
            for (const auto& [key, named] : arguments.named) {
                if (key == name) {
                    value = named;
                    given = true;
                }
            }
            // Defaults are evaluated anew on each call and in the macro's own scope. As parameters
            // are bound from left to right, a default may use an earlier parameter, as in macro
            // f(a, b=a).
            if (!given && parameters[i].second)
                value = self.eval(*parameters[i].second, inner);
            inner->variables.set(name, value);
        }
        // Surplus arguments are kept, not refused. Calling f(1, 2, 3, x=4) on a macro with the
        // single parameter a gives a = 1, varargs = (2, 3) and kwargs = {x: 4}.
        std::vector<Value> extra;
        for (size_t i = parameters.size(); i < arguments.positional.size(); ++i)
            extra.push_back(arguments.positional[i]);
        inner->variables.set("varargs", Value::list(std::move(extra), true));
        Dict keywords;
        for (const auto& [key, named] : arguments.named) {
            const bool isParameter = std::any_of(parameters.begin(), parameters.end(),
                                                 [&](const auto& p) { return p.first == key; });
            if (!isParameter)
                keywords.set(key, named);
        }
        inner->variables.set("kwargs", Value::dict(std::move(keywords)));
        const int line = self.m_line;
        ++self.m_callDepth;
        std::string out;
        const Flow flow = self.exec(definition->body, inner, out);
        --self.m_callDepth;
        // The body left m_line inside the macro; later errors in the caller must report the
        // caller's line.
        self.m_line = line;
        if (flow != Flow::Normal)
            self.fail("'break' or 'continue' outside a loop");
        return Value(std::move(out));
    });
}

// Template variables hide context entries, which hide built-in globals. An unknown name gives an
// undefined value instead of an error, so that tests can examine it.
Value Interpreter::lookup(const std::string& name, const ScopePtr& scope) const
{
    if (const Value* value = scope->find(name))
        return *value;
    if (const Value* value = m_context.find(name))
        return *value;
    if (std::optional<Value> global = builtins::global(name))
        return *global;
    return Value::undefined("'" + name + "' is undefined");
}

// Evaluates positional arguments from left to right, then the named ones, whose order and
// duplicates are kept as written.
Arguments Interpreter::evalArguments(const CallArguments& arguments, const ScopePtr& scope)
{
    Arguments out;
    for (const ExprPtr& argument : arguments.positional)
        out.positional.push_back(eval(*argument, scope));
    for (const auto& [name, argument] : arguments.named)
        out.named.emplace_back(name, eval(*argument, scope));
    return out;
}

Value Interpreter::call(const Value& callee, Arguments& arguments)
{
    requireDefined(callee);
    if (callee.kind() != Value::Kind::Callable)
        fail("'" + callee.typeName() + "' object is not callable");
    return callee.callable().function(*this, arguments);
}

Value Interpreter::applyFilter(std::string_view name, const Value& input, Arguments& arguments)
{
    return builtins::filter(*this, name, input, arguments);
}

bool Interpreter::applyTest(std::string_view name, const Value& input, Arguments& arguments)
{
    return builtins::test(*this, name, input, arguments);
}

// Resolves the dot syntax. Methods win over dict keys: when a key has the same name as a method,
// the dot gives the method, and the key has to be read by subscript. Reading from an undefined
// object fails, so a.b may be missing but a.b.c may then not be read.
Value Interpreter::attribute(const Value& object, const std::string& name)
{
    requireDefined(object);
    if (object.kind() == Value::Kind::Namespace) {
        if (const Value* value = object.namespaceMembers().find(name))
            return *value;
    } else if (std::optional<Value> method = builtins::method(object, name)) {
        return *method;
    } else if (object.kind() == Value::Kind::Dict) {
        // Checked before the keys, so a key that shares its name with a mutating method is not
        // returned through the dot either.
        if (builtins::isMutatingMethod(object, name))
            return Value::undefined("access to attribute '" + name + "' of 'dict' object is unsafe.");
        if (const Value* value = object.dict().find(name))
            return *value;
    }
    return Value::undefined("'" + object.typeName() + " object' has no attribute '" + name + "'");
}

// Resolves the subscript syntax, where dict keys come first and attribute() is the fallback for
// text indexes. That is the reverse of the dot's preference.
Value Interpreter::item(const Value& object, const Value& index)
{
    requireDefined(object);
    switch (object.kind()) {
    case Value::Kind::Dict:
        if (index.isString()) {
            if (const Value* value = object.dict().find(index.text()))
                return *value;
        }
        break;
    case Value::Kind::List:
    case Value::Kind::String:
        if (index.isIntegral()) {
            const bool isList = object.kind() == Value::Kind::List;
            std::u32string codePoints;
            // Positions in text count code points, not bytes, so the string is decoded first and
            // the chosen character encoded again.
            if (!isList)
                codePoints = utf8::decode(object.text());
            const int64_t length = isList ? static_cast<int64_t>(object.list().items.size())
                                          : static_cast<int64_t>(codePoints.size());
            int64_t at = index.integer();
            // Negative positions count from the end: in a list of three, -1 becomes 2. What is
            // still negative, such as -4 becoming -1, is out of range and gives an undefined
            // value.
            if (at < 0)
                at += length;
            if (at < 0 || at >= length)
                return Value::undefined("'" + object.typeName() + " object' has no element " + index.repr());
            if (isList)
                return object.list().items[static_cast<size_t>(at)];
            std::string out;
            utf8::append(out, codePoints[static_cast<size_t>(at)]);
            return Value(std::move(out));
        }
        break;
    default:
        break;
    }
    if (index.isString())
        return attribute(object, index.text());
    return Value::undefined("'" + object.typeName() + " object' has no element " + index.repr());
}

// Slices lists and text through one shared index walk. Omitted bounds may arrive as None or
// undefined; bounds beyond the ends are clamped and do not fail. A sliced tuple stays a tuple.
Value Interpreter::slice(const Value& object, const Value& start, const Value& stop, const Value& step)
{
    requireDefined(object);
    for (const Value* bound : {&start, &stop, &step})
        if (!bound->isNone() && !bound->isUndefined() && !bound->isIntegral())
            fail("slice indices must be integers or None");
    const int64_t stride = step.isIntegral() ? step.integer() : 1;
    // A zero stride would keep the walk below from advancing, so it has to be refused first.
    if (stride == 0)
        fail("slice step cannot be zero");
    const auto pick = [&](int64_t length, auto&& take) {
        int64_t from = 0, to = 0;
        sliceIndices(length, start, stop, stride, from, to);
        for (int64_t i = from; stride > 0 ? i < to : i > to; i += stride)
            take(static_cast<size_t>(i));
    };
    if (object.kind() == Value::Kind::List) {
        const auto& items = object.list().items;
        std::vector<Value> out;
        pick(static_cast<int64_t>(items.size()), [&](size_t i) { out.push_back(items[i]); });
        return Value::list(std::move(out), object.list().tuple);
    }
    if (object.isString()) {
        const std::u32string codePoints = utf8::decode(object.text());
        std::u32string out;
        pick(static_cast<int64_t>(codePoints.size()), [&](size_t i) { out += codePoints[i]; });
        return Value(utf8::encode(out));
    }
    return Value::undefined("'" + object.typeName() + " object' cannot be sliced");
}

// Returns a copy of the items: list elements, dict keys in stored order, or one string per
// character of a text. An undefined value yields nothing, while other kinds fail.
std::vector<Value> Interpreter::iterate(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Undefined:
        return {};
    case Value::Kind::List:
        return value.list().items;
    case Value::Kind::Dict: {
        std::vector<Value> keys;
        for (const auto& member : value.dict().members)
            keys.emplace_back(member.first);
        return keys;
    }
    case Value::Kind::String: {
        std::vector<Value> characters;
        size_t pos = 0;
        const std::string& text = value.text();
        while (pos < text.size()) {
            const size_t start = pos;
            utf8::next(text, pos);
            characters.emplace_back(text.substr(start, pos - start));
        }
        return characters;
    }
    default:
        fail("'" + value.typeName() + "' object is not iterable");
    }
}

// Gives a negative, zero or positive order, or fails for kinds that have none. A list and a tuple
// cannot be ordered against each other.
int Interpreter::compare(const Value& a, const Value& b)
{
    requireDefined(a);
    requireDefined(b);
    if (a.isNumber() && b.isNumber())
        return compareNumbers(a, b).value_or(0);
    // Compares bytes as unsigned values, which for UTF-8 gives the same order as comparing code
    // points.
    if (a.isString() && b.isString())
        return a.text().compare(b.text()) < 0 ? -1 : a.text() == b.text() ? 0 : 1;
    if (a.kind() == Value::Kind::List && b.kind() == Value::Kind::List && a.list().tuple == b.list().tuple) {
        const auto& x = a.list().items;
        const auto& y = b.list().items;
        for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
            // Equal elements are skipped without asking for an order, so they may be of a kind
            // that has none. The first difference decides: (1, 5) against (1, 3, 9) compares 5
            // with 3. With no difference, the shorter sequence is the smaller.
            if (x[i] == y[i])
                continue;
            return compare(x[i], y[i]);
        }
        return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
    }
    fail("'<' not supported between instances of '" + a.typeName() + "' and '" + b.typeName() + "'");
}

// Implements 'in': substring search for text, equality for list items, keys for dicts. An
// undefined container holds nothing, and a dict asked for something other than text answers false.
bool Interpreter::contains(const Value& container, const Value& item)
{
    switch (container.kind()) {
    case Value::Kind::Undefined:
        return false;
    case Value::Kind::String:
        requireDefined(item);
        if (!item.isString())
            fail("'in <string>' requires string as left operand, not " + item.typeName());
        return container.text().find(item.text()) != std::string::npos;
    case Value::Kind::List:
        return std::any_of(container.list().items.begin(), container.list().items.end(),
                           [&](const Value& v) { return v == item; });
    case Value::Kind::Dict:
        return item.isString() && container.dict().find(item.text()) != nullptr;
    default:
        fail("argument of type '" + container.typeName() + "' is not iterable");
    }
}

Value Interpreter::binary(const std::string& op, const Value& a, const Value& b)
{
    requireDefined(a);
    requireDefined(b);
    const auto unsupported = [&]() -> Value {
        fail("unsupported operand type(s) for " + op + ": '" + a.typeName() + "' and '" + b.typeName() + "'");
    };
    if (a.isNumber() && b.isNumber()) {
        // Integers beyond 64 bits are kept for printing; arithmetic on them is refused as an
        // overflow, except where Python's result is a float anyway.
        const bool big = a.kind() == Value::Kind::BigInt || b.kind() == Value::Kind::BigInt;
        if (big && op != "/" && a.kind() != Value::Kind::Float && b.kind() != Value::Kind::Float)
            fail("integer overflow");
        // Pure integer arithmetic. The +, -, * and ** branches return only if the result fits in
        // 64 bits; otherwise they fall through to the overflow error below.
        if (a.isIntegral() && b.isIntegral()) {
            const int64_t x = a.integer(), y = b.integer();
            int64_t result = 0;
            if (op == "+") {
                if (!__builtin_add_overflow(x, y, &result))
                    return Value(result);
            } else if (op == "-") {
                if (!__builtin_sub_overflow(x, y, &result))
                    return Value(result);
            } else if (op == "*") {
                if (!__builtin_mul_overflow(x, y, &result))
                    return Value(result);
            } else if (op == "/") {
                if (y == 0)
                    fail("division by zero");
                return Value(static_cast<double>(x) / static_cast<double>(y));
            } else if (op == "//" || op == "%") {
                if (y == 0)
                    fail("integer division or modulo by zero");
                // The quotient would be 2 to the power 63, one more than int64_t can hold, and the
                // C++ division would be undefined. '%' takes the same route because it is computed
                // from the quotient.
                if (x == std::numeric_limits<int64_t>::min() && y == -1)
                    fail("integer overflow");
                const int64_t q = floorDivide(x, y);
                // Taking the remainder from the floored quotient gives it the divisor's sign: -7 %
                // 2 is -7 - (-4 * 2) = 1.
                return Value(op == "//" ? q : x - q * y);
            } else if (op == "**") {
                // A negative exponent gives a float, as in Python: 2 ** -1 is 0.5.
                if (y < 0)
                    return Value(std::pow(static_cast<double>(x), static_cast<double>(y)));
                result = 1;
                bool overflow = false;
                // Multiplies step by step to stay exact and stops at the first overflow: 2 ** 62
                // fits, and the 63rd multiplication of 2 ** 63 fails. An exponent of zero leaves
                // the result at 1.
                for (int64_t i = 0; i < y && !overflow; ++i)
                    overflow = __builtin_mul_overflow(result, x, &result);
                if (!overflow)
                    return Value(result);
            }
            fail("integer overflow");
        }
        const double x = a.real(), y = b.real();
        if (op == "+")
            return Value(x + y);
        if (op == "-")
            return Value(x - y);
        if (op == "*")
            return Value(x * y);
        if (op == "**")
            return Value(std::pow(x, y));
        // Only '/', '//' and '%' get this far, so one check covers them all.
        if (y == 0)
            fail("float division by zero");
        if (op == "/")
            return Value(x / y);
        const double q = std::floor(x / y);
        if (op == "//")
            return Value(q);
        double r = std::fmod(x, y);
        // fmod takes the sign of the dividend, Python that of the divisor. For -7.5 % 2, fmod
        // gives -1.5, and adding 2 makes it 0.5.
        if (r != 0 && ((r < 0) != (y < 0)))
            r += y;
        return Value(r);
    }
    if (op == "+") {
        if (a.isString() && b.isString()) {
            // Intermediate text does not pass through append(), so its size has to be checked
            // here.
            checkSize(a.text().size() + b.text().size());
            return Value(a.text() + b.text());
        }
        if (a.kind() == Value::Kind::List && b.kind() == Value::Kind::List && a.list().tuple == b.list().tuple) {
            std::vector<Value> items = a.list().items;
            items.insert(items.end(), b.list().items.begin(), b.list().items.end());
            return Value::list(std::move(items), a.list().tuple);
        }
        return unsupported();
    }
    if (op == "*") {
        // The sequence may stand on either side, so "ab" * 3 and 3 * "ab" agree. If neither order
        // gives a sequence and an integer, the operands are unsupported.
        const bool textFirst = a.kind() == Value::Kind::String || a.kind() == Value::Kind::List;
        const Value& sequence = textFirst ? a : b;
        const Value& count = textFirst ? b : a;
        if (!count.isIntegral() || !(sequence.isString() || sequence.kind() == Value::Kind::List))
            return unsupported();
        // A negative count behaves like zero and gives an empty result, as in Python.
        const int64_t times = std::max<int64_t>(count.integer(), 0);
        if (sequence.isString()) {
            checkSize(sequence.text().size() * static_cast<size_t>(std::min<int64_t>(times, 1 << 30)));
            std::string out;
            for (int64_t i = 0; i < times; ++i)
                out += sequence.text();
            return Value(std::move(out));
        }
        // Lists have no byte size to test, so the repeated items are charged as loop iterations:
        // ten items times three cost 30.
        countIterations(sequence.list().items.size() * static_cast<size_t>(std::min<int64_t>(times, 1 << 30)));
        std::vector<Value> items;
        for (int64_t i = 0; i < times; ++i)
            items.insert(items.end(), sequence.list().items.begin(), sequence.list().items.end());
        return Value::list(std::move(items), sequence.list().tuple);
    }
    return unsupported();
}

// Evaluates one node recursively. Each call moves m_line to its own node, so cases that can still
// fail after evaluating children set it back first.
Value Interpreter::eval(const Expr& expr, const ScopePtr& scope)
{
    m_line = expr.line;
    const auto child = [&](size_t i) { return eval(*expr.children[i], scope); };
    switch (expr.type) {
    case Expr::Type::Literal:
        return expr.literal;
    case Expr::Type::Name:
        return lookup(expr.name, scope);
    case Expr::Type::List:
    case Expr::Type::Tuple: {
        std::vector<Value> items;
        for (const ExprPtr& item : expr.children)
            items.push_back(eval(*item, scope));
        return Value::list(std::move(items), expr.type == Expr::Type::Tuple);
    }
    case Expr::Type::Dict: {
        Dict members;
        // Children alternate between key and value, so {"a": 1, "b": 2} has four of them and the
        // loop advances by two.
        for (size_t i = 0; i + 1 < expr.children.size(); i += 2) {
            const Value key = child(i);
            if (!key.isString())
                fail("only text keys are supported in dict literals");
            members.set(key.text(), child(i + 1));
        }
        return Value::dict(std::move(members));
    }
    case Expr::Type::Attribute:
        return attribute(child(0), expr.name);
    case Expr::Type::Item:
        return item(child(0), child(1));
    case Expr::Type::Slice: {
        // An omitted slice part is a null child, and child() would dereference it, so it is
        // replaced by a default Value.
        const auto part = [&](size_t i) { return expr.children[i] ? child(i) : Value(); };
        return slice(child(0), part(1), part(2), part(3));
    }
    case Expr::Type::Call: {
        const Value callee = child(0);
        Arguments arguments = evalArguments(expr.arguments, scope);
        m_line = expr.line;
        return call(callee, arguments);
    }
    case Expr::Type::Filter: {
        const Value input = child(0);
        Arguments arguments = evalArguments(expr.arguments, scope);
        m_line = expr.line;
        return applyFilter(expr.name, input, arguments);
    }
    case Expr::Type::Test: {
        // The input goes on unchecked even when undefined, because a test such as 'is defined' has
        // to be able to see it.
        const Value input = child(0);
        Arguments arguments = evalArguments(expr.arguments, scope);
        m_line = expr.line;
        // The comparison flips the result for 'is not': a false test with negated set gives true.
        return Value(applyTest(expr.name, input, arguments) != expr.negated);
    }
    case Expr::Type::Not:
        return Value(!child(0).truthy());
    case Expr::Type::Negate:
    case Expr::Type::Plus: {
        const Value operand = child(0);
        requireDefined(operand);
        if (!operand.isNumber())
            fail("bad operand type for unary " + std::string(expr.type == Expr::Type::Negate ? "-" : "+") + ": '"
                 + operand.typeName() + "'");
        if (expr.type == Expr::Type::Plus)
            return operand.isIntegral() ? Value(operand.integer()) : operand;
        // Numbers too large for 64 bits exist only as decimal text, so negation adds or removes
        // the leading minus sign.
        if (operand.kind() == Value::Kind::BigInt) {
            const std::string& digits = operand.digits();
            return Value::fromDigits(digits[0] == '-' ? digits.substr(1) : "-" + digits);
        }
        if (operand.isIntegral()) {
            // The lowest int64_t has no positive counterpart in 64 bits. Its digits without the
            // minus sign, 9223372036854775808, are used instead.
            if (operand.integer() == std::numeric_limits<int64_t>::min())
                return Value::fromDigits(std::to_string(operand.integer()).substr(1));
            return Value(-operand.integer());
        }
        return Value(-operand.real());
    }
    case Expr::Type::Binary: {
        const Value left = child(0);
        const Value right = child(1);
        m_line = expr.line;
        return binary(expr.name, left, right);
    }
    // 'and' and 'or' return one of their operands, not a boolean, and evaluate the right one only
    // when the left does not settle the matter: '' or 'x' gives 'x'.
    case Expr::Type::And: {
        Value left = child(0);
        return left.truthy() ? child(1) : left;
    }
    case Expr::Type::Or: {
        Value left = child(0);
        return left.truthy() ? left : child(1);
    }
    case Expr::Type::Concat: {
        std::string out;
        for (const ExprPtr& part : expr.children) {
            out += eval(*part, scope).str();
            // Checked after each part, so a long chain stops soon after it passes the limit.
            checkSize(out.size());
        }
        return Value(std::move(out));
    }
    case Expr::Type::Compare: {
        // Handles chains such as 1 < 3 > 2 as Python does: 1 < 3 holds, 3 becomes the left side,
        // and 3 > 2 is tested next. Each operand is evaluated at most once, and those after the
        // first failing comparison not at all.
        Value left = child(0);
        for (size_t i = 0; i < expr.operators.size(); ++i) {
            Value right = child(i + 1);
            m_line = expr.line;
            const std::string& op = expr.operators[i];
            bool holds = false;
            if (op == "==")
                holds = left == right;
            else if (op == "!=")
                holds = !(left == right);
            else if (op == "in")
                holds = contains(right, left);
            else if (op == "not in")
                holds = !contains(right, left);
            else {
                const int order = compare(left, right);
                holds = op == "<" ? order < 0 : op == "<=" ? order <= 0 : op == ">" ? order > 0 : order >= 0;
            }
            if (!holds)
                return Value(false);
            left = std::move(right);
        }
        return Value(true);
    }
    case Expr::Type::Conditional:
        // Child 1 is the condition and is evaluated first; then only the chosen side runs. Without
        // an else part child 2 is null, and the result is an undefined value that fails only where
        // a defined one is required.
        if (child(1).truthy())
            return child(0);
        if (expr.children[2])
            return child(2);
        return Value::undefined("the inline if-expression on line " + std::to_string(expr.line)
                                + " evaluated to false and no else section was defined.");
    }
    return Value();
}

} // namespace vorlex::runtime::jinja
