#pragma once

#include "runtime/JinjaValue.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorlex::runtime::jinja {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct CallArguments {
    std::vector<ExprPtr> positional;
    std::vector<std::pair<std::string, ExprPtr>> named;
};

// One expression of the parsed template. `children` holds the operands, laid out per type:
//   List, Tuple: the items      Dict: key, value, key, value ...
//   Attribute: object (name = attribute)          Item: object, index
//   Slice: object, start, stop, step (absent parts are null)
//   Call: callee (arguments)    Filter, Test: operand (name, arguments; negated for "is not")
//   Not, Negate, Plus: operand  Binary: left, right (name = operator)
//   And, Or: left, right        Concat: the operands of "~"
//   Compare: first operand, then one per operator in `operators`
//   Conditional: value, condition, otherwise (null when there is no else)
struct Expr {
    enum class Type {
        Literal, Name, List, Tuple, Dict, Attribute, Item, Slice, Call, Filter, Test,
        Not, Negate, Plus, Binary, And, Or, Concat, Compare, Conditional
    };
    Type type;
    int line = 0;
    Value literal;
    std::string name;
    std::vector<ExprPtr> children;
    std::vector<std::string> operators;
    CallArguments arguments;
    bool negated = false;
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Body = std::vector<StmtPtr>;

// One statement. Data: text. Print: expr. If: branches (condition, body), otherwise.
// For: targets, expr (the iterable), condition (the loop filter, may be null), body, otherwise.
// Set: targets (names; or object and attribute when attributeTarget), expr.
// SetBlock: targets[0], body. Macro: name, parameters, body. Scope: body, run in a scope of its
// own. Break, Continue: nothing.
struct Stmt {
    enum class Type { Data, Print, If, For, Set, SetBlock, Macro, Scope, Break, Continue };
    Type type;
    int line = 0;
    std::string text;
    ExprPtr expr;
    ExprPtr condition;
    std::vector<std::pair<ExprPtr, Body>> branches;
    Body body;
    Body otherwise;
    std::vector<std::string> targets;
    bool attributeTarget = false;
    std::string name;
    std::vector<std::pair<std::string, ExprPtr>> parameters;
};

} // namespace vorlex::runtime::jinja
