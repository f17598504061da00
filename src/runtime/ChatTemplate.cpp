#include "runtime/ChatTemplate.h"

#include "runtime/JinjaBuiltins.h"
#include "runtime/JinjaInterpreter.h"
#include "runtime/JinjaLexer.h"
#include "runtime/JinjaParser.h"
#include "runtime/TokenizerError.h"

namespace vorlex::runtime {

struct ChatTemplate::Parsed {
    jinja::Body body;
};

ChatTemplate::ChatTemplate(std::string_view source)
{
    jinja::Parser parser(jinja::Lexer::tokenize(source), jinja::builtins::isFilter, jinja::builtins::isTest);
    auto parsed = std::make_unique<Parsed>();
    parsed->body = parser.parseTemplate();
    m_parsed = std::move(parsed);
}

ChatTemplate::~ChatTemplate() = default;
ChatTemplate::ChatTemplate(ChatTemplate&&) noexcept = default;
ChatTemplate& ChatTemplate::operator=(ChatTemplate&&) noexcept = default;

std::string ChatTemplate::render(const TemplateValue& context, const Limits& limits) const
{
    if (!context.isObject())
        throw ChatTemplateError("The chat template context must be an object");
    jinja::Dict variables;
    for (const auto& [name, value] : *context.objectValue())
        variables.set(name, jinja::Value::fromTemplate(value));
    jinja::Interpreter interpreter({limits.maxOutputBytes, limits.maxLoopIterations, limits.maxCallDepth},
                                   std::move(variables));
    return interpreter.render(m_parsed->body);
}

} // namespace vorlex::runtime
