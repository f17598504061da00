#pragma once

#include "runtime/JinjaLexer.h"
#include "runtime/JinjaNode.h"

#include <functional>
#include <string_view>
#include <vector>

namespace vorlex::runtime::jinja {

// Builds the statement tree of a template from its tokens. Filters and tests are checked by
// name while parsing, as Jinja does, so an unknown one fails even in a branch never taken.
class Parser {
public:
    using NameCheck = std::function<bool(std::string_view)>;
    Parser(std::vector<Token> tokens, NameCheck isFilter, NameCheck isTest);

    // Throws ChatTemplateError on a syntax error.
    Body parseTemplate();

private:
    const Token& current() const { return m_tokens[m_pos]; }
    const Token& peek(size_t ahead = 1) const;
    bool isName(std::string_view name) const;
    bool isOperator(std::string_view op) const;
    bool skipName(std::string_view name);
    bool skipOperator(std::string_view op);
    void expectOperator(std::string_view op);
    std::string expectName();
    void expectBlockEnd();
    [[noreturn]] void fail(const std::string& what) const;

    Body parseBody(const std::vector<std::string_view>& endTags);
    StmtPtr parseStatement();
    StmtPtr parseIf();
    StmtPtr parseFor();
    StmtPtr parseSet();
    StmtPtr parseMacro();
    std::vector<std::string> parseTargets();

    ExprPtr parseTuple(bool withCondition);
    ExprPtr parseExpression(bool withCondition = true);
    ExprPtr parseOr();
    ExprPtr parseAnd();
    ExprPtr parseNot();
    ExprPtr parseCompare();
    ExprPtr parseAdditive();
    ExprPtr parseConcat();
    ExprPtr parseMultiplicative();
    ExprPtr parsePower();
    ExprPtr parseUnary(bool withFilter);
    ExprPtr parsePrimary();
    ExprPtr parsePostfix(ExprPtr node);
    ExprPtr parseFilters(ExprPtr node);
    ExprPtr parseSubscript(ExprPtr node);
    ExprPtr parseSubscribed();
    CallArguments parseCallArguments();
    std::string parseDottedName();

    ExprPtr make(Expr::Type type) const;
    ExprPtr make(Expr::Type type, ExprPtr child) const;

    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    int m_depth = 0;
    NameCheck m_isFilter;
    NameCheck m_isTest;
};

} // namespace vorlex::runtime::jinja
