#pragma once

#include "runtime/TemplateValue.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vorlex::runtime {

// A model's chat template: Jinja source parsed once, rendered for each conversation the way the
// model hubs render it (sandboxed, trim_blocks and lstrip_blocks on, their tojson and
// raise_exception). Rendering reaches nothing but the given context and is bounded in loop
// iterations, macro nesting and output size.
class ChatTemplate {
public:
    struct Limits {
        size_t maxOutputBytes = 8u << 20;
        size_t maxLoopIterations = 1'000'000;
        int maxCallDepth = 64;
    };

    // Throws ChatTemplateError when the source is not a template this interpreter can run.
    explicit ChatTemplate(std::string_view source);
    ~ChatTemplate();
    ChatTemplate(ChatTemplate&&) noexcept;
    ChatTemplate& operator=(ChatTemplate&&) noexcept;

    // `context` is an object whose members become the template's variables. Throws
    // ChatTemplateError on a failure while rendering, raise_exception's message included.
    std::string render(const TemplateValue& context, const Limits& limits) const;
    std::string render(const TemplateValue& context) const { return render(context, Limits()); }

private:
    struct Parsed;
    std::unique_ptr<const Parsed> m_parsed;
};

} // namespace vorlex::runtime
