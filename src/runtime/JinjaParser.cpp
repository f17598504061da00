/*
 * Builds the statement and expression tree from the token list by recursive descent. Statements
 * come from parseBody, which stops behind the "{%" of an end tag its caller asked for and leaves
 * that tag's name to the caller. Expressions pass through one method per precedence level, from
 * the inline "if" down to a primary with its postfixes, filters and tests; the deeper the method,
 * the tighter its operators bind. They share the token position and one depth counter. Errors
 * throw and describe the current token, so the position has to be at the culprit when fail is
 * called.
 */
#include "runtime/JinjaParser.h"

#include "runtime/TokenizerError.h"

#include <charconv>
#include <cstdlib>

namespace vorlex::runtime::jinja {

namespace {

// Deeper nesting than this is refused instead of risking the stack on a hostile template.
constexpr int kMaxNesting = 200;

// Counts one level of recursion while it lives, so every way out of a method lowers the count
// again. Statements and expressions share the count. A "(" costs two levels, one in
// parseExpression and one in parseUnary, so about a hundred nested brackets reach the bound.
struct DepthGuard {
    DepthGuard(int& depth, const std::function<void()>& tooDeep) : m_depth(depth)
    {
        // The callback has to throw, as the recursion would go on if it returned.
        if (++m_depth > kMaxNesting)
            tooDeep();
    }
    ~DepthGuard() { --m_depth; }
    int& m_depth;
};

} // namespace

Parser::Parser(std::vector<Token> tokens, NameCheck isFilter, NameCheck isTest)
    : m_tokens(std::move(tokens)), m_isFilter(std::move(isFilter)), m_isTest(std::move(isTest))
{
}

const Token& Parser::peek(size_t ahead) const
{
    // Looking past the end gives the End token again and again, so callers need no bounds check.
    // The list must hold at least one token, or size() - 1 would wrap around.
    return m_tokens[std::min(m_pos + ahead, m_tokens.size() - 1)];
}

bool Parser::isName(std::string_view name) const
{
    return current().type == Token::Type::Name && current().text == name;
}

bool Parser::isOperator(std::string_view op) const
{
    return current().type == Token::Type::Operator && current().text == op;
}

bool Parser::skipName(std::string_view name)
{
    if (!isName(name))
        return false;
    ++m_pos;
    return true;
}

bool Parser::skipOperator(std::string_view op)
{
    if (!isOperator(op))
        return false;
    ++m_pos;
    return true;
}

void Parser::expectOperator(std::string_view op)
{
    if (!skipOperator(op))
        fail("expected '" + std::string(op) + "'");
}

// Accepts keywords too, as the lexer gives them the same type as other names; callers compare the
// text where it matters.
std::string Parser::expectName()
{
    if (current().type != Token::Type::Name)
        fail("expected a name");
    return m_tokens[m_pos++].text;
}

void Parser::expectBlockEnd()
{
    if (current().type != Token::Type::BlockEnd)
        fail("expected the end of the statement block");
    ++m_pos;
}

// Takes both the line and the "found" text from the current token. Callers that have already
// consumed the wrong token step m_pos back first.
void Parser::fail(const std::string& what) const
{
    std::string found;
    switch (current().type) {
    case Token::Type::End: found = "end of template"; break;
    case Token::Type::BlockEnd: found = "'%}'"; break;
    case Token::Type::VariableEnd: found = "'}}'"; break;
    case Token::Type::Data: found = "text"; break;
    default: found = "'" + current().text + "'";
    }
    throw ChatTemplateError("Chat template line " + std::to_string(current().line) + ": " + what
                            + " (found " + found + ")");
}

ExprPtr Parser::make(Expr::Type type) const
{
    auto node = std::make_unique<Expr>();
    node->type = type;
    // The line is that of the token current at this moment, so making the node before or after
    // consuming an operator decides which line it gets.
    node->line = current().line;
    return node;
}

ExprPtr Parser::make(Expr::Type type, ExprPtr child) const
{
    ExprPtr node = make(type);
    node->children.push_back(std::move(child));
    return node;
}

Body Parser::parseTemplate()
{
    // With no end tags the body ends only at End. A stray "endif" goes to parseStatement and fails
    // there as an unknown tag.
    Body body = parseBody({});
    if (current().type != Token::Type::End)
        fail("unexpected tag");
    return body;
}

// Parses statements up to one of `endTags`, or up to the end of the template when there are none.
// On an end tag it returns with "{%" consumed and the tag's name current, so the caller can tell
// which one it was and must consume the name and the "%}".
Body Parser::parseBody(const std::vector<std::string_view>& endTags)
{
    DepthGuard guard(m_depth, [this] { fail("statements nested too deeply"); });
    Body body;
    while (true) {
        const Token& token = current();
        switch (token.type) {
        case Token::Type::End:
            // Only the last entry is named in the message, so the order of a caller's list shows
            // there.
            if (!endTags.empty())
                fail("unexpected end of template, expected '" + std::string(endTags.back()) + "'");
            return body;
        case Token::Type::Data: {
            auto stmt = std::make_unique<Stmt>();
            stmt->type = Stmt::Type::Data;
            stmt->line = token.line;
            stmt->text = token.text;
            body.push_back(std::move(stmt));
            ++m_pos;
            break;
        }
        case Token::Type::VariableBegin: {
            ++m_pos;
            auto stmt = std::make_unique<Stmt>();
            stmt->type = Stmt::Type::Print;
            stmt->line = token.line;
            // Parsed as a tuple, so "{{ 1, 2 }}" prints one tuple value.
            stmt->expr = parseTuple(true);
            if (current().type != Token::Type::VariableEnd)
                fail("expected '}}'");
            ++m_pos;
            body.push_back(std::move(stmt));
            break;
        }
        case Token::Type::BlockBegin: {
            ++m_pos;
            if (current().type == Token::Type::Name) {
                // End tags are compared before parseStatement sees the name, which would refuse
                // them as unknown.
                for (std::string_view end : endTags)
                    if (current().text == end)
                        return body;
            }
            if (StmtPtr stmt = parseStatement())
                body.push_back(std::move(stmt));
            break;
        }
        default:
            fail("unexpected token");
        }
    }
}

StmtPtr Parser::parseStatement()
{
    const int line = current().line;
    const std::string tag = expectName();
    StmtPtr stmt;
    if (tag == "if") {
        stmt = parseIf();
    } else if (tag == "for") {
        stmt = parseFor();
    } else if (tag == "set") {
        stmt = parseSet();
    } else if (tag == "macro") {
        stmt = parseMacro();
    } else if (tag == "break" || tag == "continue") {
        expectBlockEnd();
        stmt = std::make_unique<Stmt>();
        stmt->type = tag == "break" ? Stmt::Type::Break : Stmt::Type::Continue;
    } else if (tag == "generation") {
        // The hubs' marker of assistant text for training masks: its body renders as is, in a
        // scope of its own as the hubs' call block has it.
        expectBlockEnd();
        stmt = std::make_unique<Stmt>();
        stmt->type = Stmt::Type::Scope;
        stmt->body = parseBody({"endgeneration"});
        // parseBody returned at "endgeneration", its only end tag, so the name can be skipped
        // unchecked. The other single-tag bodies below do the same.
        ++m_pos;
        expectBlockEnd();
    } else {
        // Steps back to the tag's name so that the error reports it and its line.
        --m_pos;
        fail("unknown or unsupported tag '" + tag + "'");
    }
    // Sets the line for every kind of statement, which is why the methods called above leave it
    // alone.
    stmt->line = line;
    return stmt;
}

// "{% if a %}1{% elif b %}2{% else %}3{% endif %}" gives the branches (a, 1) and (b, 2) and the
// body 3 in `otherwise`. The condition is parsed before the loop, and again at each "elif", and
// moves into its branch once the body is read.
StmtPtr Parser::parseIf()
{
    auto stmt = std::make_unique<Stmt>();
    stmt->type = Stmt::Type::If;
    ExprPtr condition = parseExpression(false);
    expectBlockEnd();
    while (true) {
        Body body = parseBody({"elif", "else", "endif"});
        stmt->branches.emplace_back(std::move(condition), std::move(body));
        const std::string tag = expectName();
        if (tag == "elif") {
            condition = parseExpression(false);
            expectBlockEnd();
            continue;
        }
        if (tag == "else") {
            expectBlockEnd();
            stmt->otherwise = parseBody({"endif"});
            // Skips the "endif" that ended the else body. Without an else, expectName() above has
            // consumed it already, so both ways meet at the closing "%}".
            ++m_pos;
        }
        expectBlockEnd();
        return stmt;
    }
}

std::vector<std::string> Parser::parseTargets()
{
    // Parentheses are optional: "k, v" and "(k, v)" give the same two names.
    const bool parenthesized = skipOperator("(");
    std::vector<std::string> names{expectName()};
    while (skipOperator(","))
        if (current().type == Token::Type::Name)
            names.push_back(expectName());
    if (parenthesized)
        expectOperator(")");
    return names;
}

StmtPtr Parser::parseFor()
{
    auto stmt = std::make_unique<Stmt>();
    stmt->type = Stmt::Type::For;
    stmt->targets = parseTargets();
    if (!skipName("in"))
        fail("expected 'in'");
    // Parsed without the inline "if", which would otherwise swallow the loop filter: in "for x in
    // xs if x > 1" the iterable is xs and the condition is x > 1.
    stmt->expr = parseExpression(false);
    if (skipName("if"))
        stmt->condition = parseExpression(true);
    if (isName("recursive"))
        fail("recursive loops are not supported");
    expectBlockEnd();
    stmt->body = parseBody({"endfor", "else"});
    // Consumes "endfor" or "else". After an else body it is the ++m_pos below that skips "endfor".
    if (expectName() == "else") {
        expectBlockEnd();
        stmt->otherwise = parseBody({"endfor"});
        ++m_pos;
    }
    expectBlockEnd();
    return stmt;
}

// Tells three forms apart: "ns.x = 1" has the targets ns and x with attributeTarget set, "a, b =
// 1, 2" has plain names, and "x" directly before "%}" opens a block whose body runs to "endset".
StmtPtr Parser::parseSet()
{
    auto stmt = std::make_unique<Stmt>();
    stmt->type = Stmt::Type::Set;
    // Needs the token after the name, since a plain target begins with a name as well.
    if (current().type == Token::Type::Name && peek().type == Token::Type::Operator && peek().text == ".") {
        stmt->targets.push_back(expectName());
        ++m_pos;
        stmt->targets.push_back(expectName());
        stmt->attributeTarget = true;
    } else {
        stmt->targets = parseTargets();
    }
    if (skipOperator("=")) {
        stmt->expr = parseTuple(true);
        expectBlockEnd();
        return stmt;
    }
    // Without "=" only a single plain name can take a block body.
    if (stmt->attributeTarget || stmt->targets.size() != 1)
        fail("expected '='");
    stmt->type = Stmt::Type::SetBlock;
    expectBlockEnd();
    stmt->body = parseBody({"endset"});
    ++m_pos;
    expectBlockEnd();
    return stmt;
}

StmtPtr Parser::parseMacro()
{
    auto stmt = std::make_unique<Stmt>();
    stmt->type = Stmt::Type::Macro;
    stmt->name = expectName();
    expectOperator("(");
    while (!skipOperator(")")) {
        if (!stmt->parameters.empty())
            expectOperator(",");
        // Checked again after the comma, which allows a trailing one as in "m(a, b=1,)". Lists,
        // dicts and call arguments use the same pattern.
        if (skipOperator(")"))
            break;
        std::string name = expectName();
        // Stays null for a parameter without a default.
        ExprPtr fallback;
        if (skipOperator("="))
            fallback = parseExpression(true);
        stmt->parameters.emplace_back(std::move(name), std::move(fallback));
    }
    expectBlockEnd();
    stmt->body = parseBody({"endmacro"});
    ++m_pos;
    expectBlockEnd();
    return stmt;
}

// It is the comma that makes a tuple: "1" gives the bare expression, "1," a tuple of one item. An
// empty input fails here, so parsePrimary handles "()" itself.
ExprPtr Parser::parseTuple(bool withCondition)
{
    const int line = current().line;
    std::vector<ExprPtr> items;
    bool tuple = false;
    while (true) {
        if (!items.empty())
            expectOperator(",");
        const Token& token = current();
        // A closer after a comma ends the tuple, which allows the trailing comma.
        if (token.type == Token::Type::VariableEnd || token.type == Token::Type::BlockEnd
            || (token.type == Token::Type::Operator && token.text == ")"))
            break;
        items.push_back(parseExpression(withCondition));
        if (isOperator(","))
            tuple = true;
        else
            break;
    }
    if (!tuple) {
        if (items.empty())
            fail("expected an expression");
        return std::move(items.front());
    }
    ExprPtr node = make(Expr::Type::Tuple);
    // make() took the line of the token behind the last item; the tuple belongs to the line of its
    // first.
    node->line = line;
    node->children = std::move(items);
    return node;
}

// Callers pass false where a following "if" has a meaning of its own or no place.
ExprPtr Parser::parseExpression(bool withCondition)
{
    DepthGuard guard(m_depth, [this] { fail("expression nested too deeply"); });
    ExprPtr node = parseOr();
    if (!withCondition)
        return node;
    while (skipName("if")) {
        ExprPtr condition = parseOr();
        ExprPtr otherwise;
        if (skipName("else"))
            otherwise = parseExpression(true);
        ExprPtr conditional = make(Expr::Type::Conditional);
        conditional->children.push_back(std::move(node));
        conditional->children.push_back(std::move(condition));
        conditional->children.push_back(std::move(otherwise));
        node = std::move(conditional);
    }
    return node;
}

// Groups from the left, as the other loops of this shape do: "a or b or c" becomes Or(Or(a, b),
// c). Each operand goes through parseAnd, so "a or b and c" becomes Or(a, And(b, c)).
ExprPtr Parser::parseOr()
{
    ExprPtr left = parseAnd();
    while (skipName("or")) {
        ExprPtr node = make(Expr::Type::Or, std::move(left));
        node->children.push_back(parseAnd());
        left = std::move(node);
    }
    return left;
}

ExprPtr Parser::parseAnd()
{
    ExprPtr left = parseNot();
    while (skipName("and")) {
        ExprPtr node = make(Expr::Type::And, std::move(left));
        node->children.push_back(parseNot());
        left = std::move(node);
    }
    return left;
}

// Binds looser than comparisons: "not a == b" is Not(Compare(a, b)).
ExprPtr Parser::parseNot()
{
    if (skipName("not")) {
        // This method calls itself without passing through parseExpression, so a long run of "not"
        // needs a guard of its own.
        DepthGuard guard(m_depth, [this] { fail("expression nested too deeply"); });
        return make(Expr::Type::Not, parseNot());
    }
    return parseCompare();
}

// Keeps a chain in one node: "1 < x <= 5" has the children 1, x, 5 and the operators "<", "<=",
// one child more than operators. The middle operand thus appears only once in the tree.
ExprPtr Parser::parseCompare()
{
    ExprPtr first = parseAdditive();
    ExprPtr node;
    while (true) {
        std::string op;
        if (current().type == Token::Type::Operator
            && (current().text == "==" || current().text == "!=" || current().text == "<"
                || current().text == "<=" || current().text == ">" || current().text == ">=")) {
            op = current().text;
            ++m_pos;
        } else if (skipName("in")) {
            // "in" is a name token, and "not in" two of them. "not" is taken only when "in"
            // follows, so both are checked before moving on.
            op = "in";
        } else if (isName("not") && peek().type == Token::Type::Name && peek().text == "in") {
            m_pos += 2;
            op = "not in";
        } else {
            break;
        }
        if (!node)
            node = make(Expr::Type::Compare, std::move(first));
        node->operators.push_back(op);
        node->children.push_back(parseAdditive());
    }
    // `first` was moved into the node at the first operator, so exactly one of the two still holds
    // the result.
    return node ? std::move(node) : std::move(first);
}

ExprPtr Parser::parseAdditive()
{
    ExprPtr left = parseConcat();
    while (isOperator("+") || isOperator("-")) {
        ExprPtr node = make(Expr::Type::Binary, std::move(left));
        // Consumes the operator only after make(), so that the node carries the operator's line.
        node->name = m_tokens[m_pos++].text;
        node->children.push_back(parseConcat());
        left = std::move(node);
    }
    return left;
}

// Binds tighter than "+" and "-": "1 + 2 ~ 3" is 1 + (2 ~ 3). The operands form one flat list, so
// "a ~ b ~ c" is a single node with three children.
ExprPtr Parser::parseConcat()
{
    ExprPtr first = parseMultiplicative();
    if (!isOperator("~"))
        return first;
    ExprPtr node = make(Expr::Type::Concat, std::move(first));
    while (skipOperator("~"))
        node->children.push_back(parseMultiplicative());
    return node;
}

ExprPtr Parser::parseMultiplicative()
{
    ExprPtr left = parsePower();
    while (isOperator("*") || isOperator("/") || isOperator("//") || isOperator("%")) {
        ExprPtr node = make(Expr::Type::Binary, std::move(left));
        node->name = m_tokens[m_pos++].text;
        node->children.push_back(parsePower());
        left = std::move(node);
    }
    return left;
}

// Groups from the left, unlike Python: "2 ** 3 ** 2" is (2 ** 3) ** 2. The sign is read inside
// each operand, so "-2 ** 2" is (-2) ** 2.
ExprPtr Parser::parsePower()
{
    ExprPtr left = parseUnary(true);
    while (skipOperator("**")) {
        ExprPtr node = make(Expr::Type::Binary, std::move(left));
        node->name = "**";
        node->children.push_back(parseUnary(true));
        left = std::move(node);
    }
    return left;
}

// Filters and tests attach here, tighter than arithmetic: "a + b|f" is a + (b|f). The operand of a
// sign is parsed without them, so "-x|abs" filters the negated value, whereas "-x.y" negates the
// attribute.
ExprPtr Parser::parseUnary(bool withFilter)
{
    DepthGuard guard(m_depth, [this] { fail("expression nested too deeply"); });
    ExprPtr node;
    if (skipOperator("-"))
        node = make(Expr::Type::Negate, parseUnary(false));
    else if (skipOperator("+"))
        node = make(Expr::Type::Plus, parseUnary(false));
    else
        node = parsePrimary();
    node = parsePostfix(std::move(node));
    if (withFilter)
        node = parseFilters(std::move(node));
    return node;
}

ExprPtr Parser::parsePrimary()
{
    const Token& token = current();
    switch (token.type) {
    case Token::Type::Name: {
        // Starts as a literal and turns into a name unless the word is one of the constants, which
        // are accepted in both Jinja's and Python's spelling.
        ExprPtr node = make(Expr::Type::Literal);
        if (token.text == "true" || token.text == "True")
            node->literal = Value(true);
        else if (token.text == "false" || token.text == "False")
            node->literal = Value(false);
        else if (token.text == "none" || token.text == "None")
            node->literal = Value();
        else {
            node->type = Expr::Type::Name;
            node->name = token.text;
        }
        ++m_pos;
        return node;
    }
    case Token::Type::String: {
        ExprPtr node = make(Expr::Type::Literal);
        std::string text;
        // Adjacent strings are joined as in Python: 'a' 'b' is one literal "ab".
        while (current().type == Token::Type::String)
            text += m_tokens[m_pos++].text;
        node->literal = Value(std::move(text));
        return node;
    }
    case Token::Type::Integer: {
        ExprPtr node = make(Expr::Type::Literal);
        int64_t value = 0;
        // The lexer leaves only decimal digits here, so the one failure to expect is overflow,
        // above 9223372036854775807.
        const auto result = std::from_chars(token.text.data(), token.text.data() + token.text.size(), value);
        if (result.ec != std::errc())
            fail("integer literal too large");
        node->literal = Value(value);
        ++m_pos;
        return node;
    }
    case Token::Type::Float: {
        ExprPtr node = make(Expr::Type::Literal);
        node->literal = Value(std::strtod(token.text.c_str(), nullptr));
        ++m_pos;
        return node;
    }
    case Token::Type::Operator:
        if (token.text == "(") {
            ++m_pos;
            if (isOperator(")")) {
                ++m_pos;
                return make(Expr::Type::Tuple);
            }
            ExprPtr node = parseTuple(true);
            expectOperator(")");
            return node;
        }
        if (token.text == "[") {
            ++m_pos;
            ExprPtr node = make(Expr::Type::List);
            while (!skipOperator("]")) {
                if (!node->children.empty())
                    expectOperator(",");
                if (skipOperator("]"))
                    break;
                node->children.push_back(parseExpression(true));
            }
            return node;
        }
        if (token.text == "{") {
            ++m_pos;
            ExprPtr node = make(Expr::Type::Dict);
            while (!skipOperator("}")) {
                if (!node->children.empty())
                    expectOperator(",");
                if (skipOperator("}"))
                    break;
                // Keys and values alternate in `children`, so entry i sits at 2 * i and 2 * i + 1.
                node->children.push_back(parseExpression(true));
                expectOperator(":");
                node->children.push_back(parseExpression(true));
            }
            return node;
        }
        break;
    default:
        break;
    }
    fail("unexpected token");
}

// Wraps the node from the inside out: "m[0].role" becomes Attribute(Item(m, 0), role), with the
// last postfix outermost.
ExprPtr Parser::parsePostfix(ExprPtr node)
{
    while (true) {
        if (isOperator(".") || isOperator("[")) {
            node = parseSubscript(std::move(node));
        } else if (isOperator("(")) {
            ExprPtr call = make(Expr::Type::Call, std::move(node));
            call->arguments = parseCallArguments();
            node = std::move(call);
        } else {
            return node;
        }
    }
}

ExprPtr Parser::parseFilters(ExprPtr node)
{
    while (true) {
        if (skipOperator("|")) {
            ExprPtr filter = make(Expr::Type::Filter, std::move(node));
            filter->name = parseDottedName();
            // Names are checked while parsing, so an unknown filter fails the template even in a
            // branch that would not run.
            if (!m_isFilter(filter->name)) {
                // Steps back to the last part of the name, which the error then shows as found.
                --m_pos;
                fail("no filter named '" + filter->name + "'");
            }
            if (isOperator("("))
                filter->arguments = parseCallArguments();
            node = std::move(filter);
        } else if (skipName("is")) {
            ExprPtr test = make(Expr::Type::Test, std::move(node));
            test->negated = skipName("not");
            test->name = parseDottedName();
            if (!m_isTest(test->name)) {
                --m_pos;
                fail("no test named '" + test->name + "'");
            }
            const Token& next = current();
            if (isOperator("(")) {
                // A test may take one argument without parentheses, as in "x is divisibleby 3".
                // The words "else", "or" and "and" are excluded so that "x is defined and y" does
                // not take "and" as that argument.
                test->arguments = parseCallArguments();
            } else if ((next.type == Token::Type::Name || next.type == Token::Type::String
                        || next.type == Token::Type::Integer || next.type == Token::Type::Float
                        || (next.type == Token::Type::Operator && (next.text == "[" || next.text == "{")))
                       && !isName("else") && !isName("or") && !isName("and")) {
                if (isName("is"))
                    fail("tests cannot be chained with 'is'");
                // Takes one primary with its postfixes and no filter: in "x is sameas y.z|f" the
                // argument is y.z, and f applies to the result of the test.
                test->arguments.positional.push_back(parsePostfix(parsePrimary()));
            }
            node = std::move(test);
        } else if (isOperator("(")) {
            // parsePostfix has used up the calls on the operand itself, so this one applies to the
            // result of a filter or test, as in "x|f(1)(2)".
            ExprPtr call = make(Expr::Type::Call, std::move(node));
            call->arguments = parseCallArguments();
            node = std::move(call);
        } else {
            return node;
        }
    }
}

std::string Parser::parseDottedName()
{
    std::string name = expectName();
    while (isOperator(".") && peek().type == Token::Type::Name) {
        ++m_pos;
        name += "." + expectName();
    }
    return name;
}

ExprPtr Parser::parseSubscript(ExprPtr node)
{
    if (skipOperator(".")) {
        if (current().type == Token::Type::Name) {
            ExprPtr attribute = make(Expr::Type::Attribute, std::move(node));
            attribute->name = expectName();
            return attribute;
        }
        if (current().type != Token::Type::Integer)
            fail("expected a name or a number after '.'");
        // "x.0" means x[0]. The lexer makes no float after a dot, so "x.0.1" arrives as two
        // separate indices.
        ExprPtr index = parsePrimary();
        ExprPtr item = make(Expr::Type::Item, std::move(node));
        item->children.push_back(std::move(index));
        return item;
    }
    expectOperator("[");
    std::vector<ExprPtr> indices;
    while (!isOperator("]")) {
        if (!indices.empty())
            expectOperator(",");
        indices.push_back(parseSubscribed());
    }
    ++m_pos;
    if (indices.empty())
        fail("expected a subscript");
    if (indices.size() == 1 && indices.front()->type == Expr::Type::Slice) {
        indices.front()->children.front() = std::move(node);
        return std::move(indices.front());
    }
    ExprPtr item = make(Expr::Type::Item, std::move(node));
    if (indices.size() == 1) {
        item->children.push_back(std::move(indices.front()));
    } else {
        // Several subscripts become one tuple index: "x[1, 2]" is Item(x, Tuple(1, 2)).
        ExprPtr tuple = make(Expr::Type::Tuple);
        tuple->children = std::move(indices);
        item->children.push_back(std::move(tuple));
    }
    return item;
}

// Reads one subscript, a plain expression or a slice. For "::2" start and stop are null and step
// is 2; for "1:" only start is set.
ExprPtr Parser::parseSubscribed()
{
    const auto partEnds = [this] { return isOperator("]") || isOperator(","); };
    ExprPtr start;
    if (!isOperator(":")) {
        start = parseExpression(true);
        if (!isOperator(":"))
            return start;
    }
    ++m_pos;
    ExprPtr slice = make(Expr::Type::Slice);
    // Holds the place of the object, which is not known here; parseSubscript puts it in when the
    // slice is the lone subscript.
    slice->children.push_back(nullptr);
    slice->children.push_back(std::move(start));
    // A second ":", a "," or the "]" right here means that stop was left out.
    slice->children.push_back(isOperator(":") || partEnds() ? nullptr : parseExpression(true));
    ExprPtr step;
    if (skipOperator(":") && !partEnds())
        step = parseExpression(true);
    slice->children.push_back(std::move(step));
    return slice;
}

CallArguments Parser::parseCallArguments()
{
    expectOperator("(");
    CallArguments arguments;
    // A flag is needed because the arguments are spread over two lists, so neither being empty
    // tells whether one was read.
    bool first = true;
    while (!skipOperator(")")) {
        if (!first)
            expectOperator(",");
        first = false;
        if (skipOperator(")"))
            break;
        if (isOperator("*") || isOperator("**"))
            fail("argument unpacking is not supported");
        // The lexer makes "==" a token of its own, so "f(a == b)" is not mistaken for a named
        // argument.
        if (current().type == Token::Type::Name && peek().type == Token::Type::Operator && peek().text == "=") {
            std::string name = expectName();
            ++m_pos;
            arguments.named.emplace_back(std::move(name), parseExpression(true));
        } else {
            // As in Python, positional arguments come before named ones: "f(1, a=2)" passes,
            // "f(a=2, 1)" fails.
            if (!arguments.named.empty())
                fail("positional argument after a named one");
            arguments.positional.push_back(parseExpression(true));
        }
    }
    return arguments;
}

} // namespace vorlex::runtime::jinja
