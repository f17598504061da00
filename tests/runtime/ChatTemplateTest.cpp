/*
 * Renders chat templates with ChatTemplate and holds the text byte for byte against what Jinja2
 * gives for the same source and context, asked through a Python script over JSON. The table of
 * small cases goes out as one request whose answers are matched by position, while the three
 * model-sized templates go through jinja2Output one at a time. The GLM and Gemma 4 tests then feed
 * the same conversation to Tokenizer::applyChatTemplate and compare its ids with the reference
 * tokenizer's ids of the expected text. The last three tests need no Python: they pin down the
 * render limits, the errors raised while parsing and the JSON reader behind TemplateValue.
 */
#include "PythonReference.h"
#include "runtime/ChatTemplate.h"
#include "runtime/Tokenizer.h"
#include "runtime/TokenizerError.h"

#include "support/Gemma4Tokenizer.h"
#include "support/ManualClock.h"
#include "support/TokenizerData.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace vorlex;
using namespace vorlex::runtime;

namespace {

// Holds borrowed pointers only. The table uses string literals, but a case made from a
// std::string's c_str() needs that string alive and unchanged for as long as the case is used.
struct Case {
    // Labels the failures of a case; requestFor does not send it to Python.
    const char* name;
    const char* source;
    // Pasted into the request unquoted, so it has to be valid JSON by itself: one stray comma here
    // would spoil the request for the whole table, not just for this case.
    const char* context; // JSON object text
};

// Each template is rendered here and by Jinja2 set up as the model hubs set it up; the outputs
// must agree byte for byte, and where Jinja2 fails we must fail too.
const Case kCases[] = {
    // whitespace control with trim_blocks and lstrip_blocks
    {"lstrip and trim", "  {% if true %}\n  x\n  {% endif %}\n{{ 1 }}   {% if true %}y{% endif %}\n", "{}"},
    {"minus strips", "a  {%- if true -%}  b  {%- endif %}\n\n  c", "{}"},
    {"comments", "  {# c #}\nx  {#- c -#}   y\n{# a #}z", "{}"},
    {"plus keeps", "  {%+ if true %}x{% endif +%}\ny", "{}"},
    {"variable tags keep newline", "{{ 'a' }}\n  {% if true %}\nX{% endif %}{{ 'b' -}}  \n c", "{}"},
    {"newlines unified", "a\r\nb\rc\n\n", "{}"},
    {"loop layout", "{% for x in [1,2] %}\n  {{ x }}\n{% endfor %}\n", "{}"},
    // literals, operators and printing
    {"printing", "{{ [1, 'a', none, true, 1.5] }}|{{ {'k': 'v', 'n': [1]} }}|{{ (1,) }}|{{ () }}|{{ 1, 2 }}", "{}"},
    {"floats", "{{ 1.0 }} {{ 1e20 }} {{ 0.1 + 0.2 }} {{ 1e-5 }} {{ 7 / 2 }} {{ 4 / 2 }} {{ 2.5e15 }} {{ -0.0 }}", "{}"},
    {"arithmetic", "{{ 7 // 2 }} {{ -7 // 2 }} {{ -7 % 3 }} {{ 2 ** 10 }} {{ 2 ** -1 }} {{ -2 ** 2 }} {{ 3 - -2 }} {{ 'ab' * 3 }} {{ 1_000 + 1 }}", "{}"},
    {"integers beyond 64 bits",
     "{{ n }} {{ m }} {{ [n, m] }} {{ {'n': n} }} {{ n|tojson }} {{ [m]|tojson }} {{ -n }} {{ -m }} {{ n|abs }} {{ m|abs }}"
     " {{ n|string }} {{ n|int }} {{ n|round }} {{ n is integer }} {{ n is number }} {{ n * 1.5 }} {{ n / 2 }} {{ -b }} {{ b|float }}",
     R"({"n": 12345678901234567890, "m": -99999999999999999999999, "b": 9223372036854775808})"},
    {"integers beyond 64 bits compare exactly",
     "{{ n == n }} {{ n == 12345678901234567890.0 }} {{ b == 9223372036854775808.0 }} {{ n > 9223372036854775807 }}"
     " {{ m < -9223372036854775807 }} {{ [n, m, 1, 1e30, -1e30]|sort }} {{ [n, m]|max }} {{ n in [1, n] }} {{ n != m }}",
     R"({"n": 12345678901234567890, "m": -99999999999999999999999, "b": 9223372036854775808})"},
    {"concat", "{{ 'ab' ~ 1 ~ none ~ undefined_name ~ true }}", "{}"},
    {"comparisons", "{{ 1 == 1.0 }} {{ true == 1 }} {{ 'a' < 'b' }} {{ [1, 2] < [1, 3] }} {{ 1 < 2 < 3 }} {{ 3 > 2 > 2 }}", "{}"},
    {"membership", "{{ 2 in [1, 2] }} {{ 'b' not in 'abc' }} {{ 'k' in d }} {{ 'z' in d }} {{ 1 in none_list }}", R"({"d": {"k": 1}})"},
    {"logic", "{{ not 1 == 2 }} {{ 0 or 'x' }} {{ 'a' and 'b' }} {{ '' and 'b' }} {{ none or [] }}", "{}"},
    {"conditional", "[{{ 'y' if true else 'n' }}][{{ 'y' if false }}][{{ 'a' if false else 'b' if true else 'c' }}]", "{}"},
    {"strings", "{{ 'x\\ny\\q\\x41\\u00e9' }} {{ \"it's\" }} {{ 'a' 'b' }}", "{}"},
    {"reprs", "{{ [\"it's\", 'say \"hi\"', 'tab\\there', 'é'] }}", "{}"},
    // attribute and item access
    {"attributes", "{{ m.role }}|{{ m['content'] }}|{{ m.missing }}|{{ m.missing is defined }}|{{ l[1] }}|{{ l[-1] }}|{{ l[9] }}|{{ l.0 }}",
     R"({"m": {"role": "user", "content": "hi"}, "l": [1, 2, 3]})"},
    {"dict method wins over key", "{{ d.items() | list }} {{ d['items'] }} {{ d.get('items') }} {{ d.get('x', 5) }}", R"({"d": {"items": 7}})"},
    {"slices", "{{ 'abc'[::-1] }} {{ l[1:] }} {{ l[:-1] }} {{ l[::2] }} {{ l[5:] }} {{ 'héllo'[1:3] }} {{ 'héllo'[1] }}",
     R"({"l": [1, 2, 3, 4]})"},
    {"undefined attribute fails", "{{ x.y }}", "{}"},
    {"undefined arithmetic fails", "{{ x + 1 }}", "{}"},
    {"type error fails", "{{ 'x' + 1 }}", "{}"},
    // string methods
    {"string methods",
     "{{ ' x '.strip() }}|{{ 'xxaxx'.strip('x') }}|{{ '\\n a'.lstrip() }}|{{ 'a\\n\\n'.rstrip('\\n') }}|{{ 'a b  c'.split() }}"
     "|{{ 'a,b,,c'.split(',') }}|{{ 'a,b,c'.split(',', 1) }}|{{ 'a,b,c'.rsplit(',', 1) }}|{{ 'aXbX'.replace('X', '-') }}"
     "|{{ 'abc'.replace('', '.') }}|{{ 'Hi'.upper() }}{{ 'Hi'.lower() }}|{{ 'hello world'.title() }}|{{ 'hELLO'.capitalize() }}"
     "|{{ 'abcb'.find('b') }}{{ 'abcb'.rfind('b') }}{{ 'abcb'.count('b') }}|{{ '-'.join(['a', 'b']) }}|{{ 'a\\nb\\r\\nc'.splitlines() }}"
     "|{{ 'ab'.startswith('a') }}{{ 'ab'.endswith(('x', 'b')) }}{{ '12'.isdigit() }}{{ ' '.isspace() }}",
     "{}"},
    {"unicode case", "{{ 'straße'.upper() }} {{ 'İSTANBUL'.lower() }} {{ 'ÇAĞ'|lower }}", "{}"},
    {"byte-order mark kept", "[{{ s|lower }}][{{ s|upper }}][{{ s.lower() }}][{{ s.upper() }}][{{ s|length }}]", R"({"s": "\ufeffAb"})"},
    {"qwen reasoning split",
     "{% set c = m.split('</think>')[-1].lstrip('\\n') %}{% set r = m.split('</think>')[0].rstrip('\\n').split('<think>')[-1].lstrip('\\n') %}[{{ r }}][{{ c }}]",
     R"({"m": "<think>\nplan\n</think>\n\nanswer"})"},
    // filters
    {"filters",
     "{{ [3, 1, 2]|sort|join(',') }}|{{ 'Abc'|length }}|{{ [1, 2]|first }}{{ [1, 2]|last }}|{{ x|default('d') }}{{ ''|default('d') }}"
     "{{ ''|default('d', true) }}{{ none|default('d') }}|{{ ' pad '|trim }}|{{ 'a-b'|replace('-', '+') }}|{{ 5|string + 'a' }}"
     "|{{ 'ab'|upper }}|{{ 'hello there-you'|title }}|{{ 'hello'|capitalize }}|{{ [1, 2, 3]|reverse|list }}{{ 'abc'|reverse }}"
     "|{{ -3|abs }}|{{ '42'|int + 1 }}{{ '4.7'|int }}{{ 'x'|int(7) }}|{{ '2.5'|float }}|{{ 2.567|round(2) }}{{ 2.5|round }}"
     "|{{ [1, 2, 3]|sum }}|{{ [3, 1]|max }}{{ [3, 1]|min }}|{{ [1, 1, 2]|unique|list }}|{{ {'b': 1, 'a': 2}|dictsort }}"
     "|{{ '<&>'|e }}|{{ 'x'|safe }}|{{ [1, 2]|count }}|{{ 'abc'|list }}",
     "{}"},
    {"items filter", "{% for k, v in d|items %}{{ k }}={{ v }};{% endfor %}{{ undefined_thing|items|list }}", R"({"d": {"b": 1, "a": 2}})"},
    {"map and select",
     "{{ users|map(attribute='name')|join(', ') }}|{{ users|selectattr('admin')|map(attribute='name')|list }}"
     "|{{ users|rejectattr('admin')|list|length }}|{{ users|selectattr('name', 'equalto', 'b')|list }}"
     "|{{ [1, 2, 3, 4]|select('odd')|list }}|{{ [1, 2, 3, 4]|reject('divisibleby', 2)|list }}|{{ ['a', 'B']|map('upper')|list }}"
     "|{{ users|map(attribute='age', default=0)|list }}|{{ users|sort(attribute='name', reverse=true)|map(attribute='name')|join }}",
     R"({"users": [{"name": "a", "admin": true, "age": 3}, {"name": "b", "admin": false}, {"name": "C", "admin": true}]})"},
    {"indent", "[{{ 'a\\nb\\n\\nc'|indent }}][{{ 'a\\nb'|indent(2, true) }}][{{ 'a\\n\\nb'|indent('> ', blank=true) }}]", "{}"},
    {"tojson order and escapes",
     "{{ v|tojson }}\n{{ v|tojson(indent=2) }}\n{{ {'b': 1, 'a': [1.0, none, true]}|tojson }}\n{{ 'é<&>\\'\"\\n\\u0001'|tojson }}\n{{ v|tojson(sort_keys=true) }}",
     R"({"v": {"zeta": "ü", "alpha": {"type": "object", "properties": {"b": {"type": "integer"}, "a": {}}}, "list": [], "n": 1.50, "i": 2, "e": {}}})"},
    {"tojson options", "{{ v|tojson(ensure_ascii=true) }}|{{ v|tojson(separators=(',', ':')) }}|{{ v|tojson(indent='\\t') }}|{{ v|tojson(indent=0) }}",
     R"({"v": {"k": ["ü😀", 1]}})"},
    {"tojson rejects undefined", "{{ missing|tojson }}", "{}"},
    // tests
    {"tests",
     "{{ x is defined }}{{ y is undefined }}{{ none is none }}{{ 1 is number }}{{ true is number }}{{ true is integer }}{{ 1 is integer }}"
     "{{ 1.0 is float }}{{ 's' is string }}{{ {} is mapping }}{{ [] is iterable }}{{ 's' is sequence }}{{ {} is sequence }}"
     "{{ 3 is odd }}{{ 4 is even }}{{ 6 is divisibleby(3) }}{{ 1 is equalto 1 }}{{ 1 is eq(2) }}{{ 2 is gt 1 }}{{ false is false }}"
     "{{ 0 is false }}{{ true is true }}{{ true is boolean }}{{ 2 is in [1, 2] }}{{ 'ab' is lower }}{{ 'AB' is upper }}"
     "{{ x is not none }}{{ y is callable }}{{ y is iterable }}{{ y is sequence }}{{ none is sameas none }}{{ not x is defined }}",
     R"({"x": 1})"},
    // loops and scoping
    {"loop variables",
     "{% for x in 'abc' %}{{ loop.index0 }}{{ loop.index }}{{ loop.revindex }}{{ loop.revindex0 }}{{ loop.first }}{{ loop.last }}"
     "{{ loop.length }}{{ loop.previtem }}{{ loop.nextitem }}{{ loop.cycle('o', 'e') }};{% endfor %}",
     "{}"},
    {"loop else and filter", "{% for x in [] %}a{% else %}empty{% endfor %}|{% for x in range(6) if x is odd %}{{ x }}{{ loop.length }},{% endfor %}", "{}"},
    {"loop over dict and items", "{% for k in d %}{{ k }}{% endfor %}|{% for k, v in d.items() %}{{ k }}={{ v }};{% endfor %}", R"({"d": {"b": 1, "a": 2}})"},
    {"loop scoping", "{% set x = 0 %}{% for i in range(3) %}{{ x }}{% set x = x + 1 %}{{ x }},{% endfor %}{{ x }}|{% for i in [1, 2] %}{% if i == 2 %}[{{ y }}]{% endif %}{% set y = i %}{% endfor %}", "{}"},
    {"if does not scope", "{% if true %}{% set y = 3 %}{% endif %}{{ y }}", "{}"},
    {"break and continue", "{% for i in range(10) %}{% if i == 2 %}{% continue %}{% endif %}{% if i == 5 %}{% break %}{% endif %}{{ i }}{% endfor %}", "{}"},
    {"reverse loop with index", "{% for m in ms[::-1] %}{{ (ms|length - 1) - loop.index0 }}{{ m }}{% endfor %}", R"({"ms": ["a", "b", "c"]})"},
    {"unpacking", "{% for a, b in [[1, 2], (3, 4)] %}{{ a + b }}{% endfor %}{% set p, q = 'xy' %}{{ q }}{{ p }}", "{}"},
    {"namespace", "{% set ns = namespace(n=0, found=false) %}{% for i in range(4) %}{% set ns.n = ns.n + i %}{% endfor %}{{ ns.n }}{{ ns.found }}", "{}"},
    {"set block", "{% set block %}a{{ 1 + 1 }}b{% endset %}[{{ block }}]", "{}"},
    {"iterating none fails", "{% for x in none %}{% endfor %}", "{}"},
    {"iterating undefined is empty", "{% for x in nothing %}x{% else %}none{% endfor %}", "{}"},
    // macros
    {"macros", "{% macro greet(name, greeting='Hello') %}{{ greeting }}, {{ name }}!{% endmacro %}{{ greet('a') }} {{ greet('b', greeting='Hi') }} {{ greet(name='c') }}", "{}"},
    {"macro varargs", "{% macro m(a) %}{{ a }}{{ varargs }}{{ kwargs }}{% endmacro %}{{ m(1, 2, 3, k=4) }}", "{}"},
    {"macro kept in a namespace", "{% set ns = namespace() %}{% set y = 2 %}{% macro m() %}sees {{ y }}{% endmacro %}{% for i in [1] %}{% set ns.m = m %}{% endfor %}{{ ns.m() }}{% set ns.self = ns %}{{ ns.self.self.m() }}", "{}"},
    {"recursive macro", "{% macro f(n) %}{% if n > 0 %}{{ n }}{{ f(n - 1) }}{% endif %}{% endmacro %}{{ f(4) }}", "{}"},
    // globals
    {"raise_exception", "{% if true %}{{ raise_exception('Conversation roles must alternate') }}{% endif %}", "{}"},
    {"range and dict", "{{ range(3)|list }} {{ range(1, 7, 2)|list }} {{ range(3, 0, -1)|list }} {{ dict(a=1, b=2) }}", "{}"},
    // the sandbox: nothing beyond the context's data and the built-ins
    {"no internals", "[{{ ''.__class__ }}][{{ d.__class__ }}][{{ d.update }}][{{ range.__globals__ }}][{{ l.append }}][{{ d.keys.__self__ }}]",
     R"({"d": {"a": 1}, "l": []})"},
    {"no mutation", "{{ d.update({'a': 2}) }}", R"({"d": {"a": 1}})"},
    {"no list mutation", "{{ l.append(1) }}", R"({"l": []})"},
    {"generation tag", "{% set x = 1 %}{% generation %}kept {{ x }}{% set x = 2 %}{% endgeneration %} {{ x }}", "{}"},
};

// Takes the half-open range from begin to end and writes the cases in order, because the answers
// carry no name and are paired with their cases by index. An empty range gives {"cases": []}.
std::string requestFor(const Case* begin, const Case* end)
{
    std::string request = "{\"cases\": [";
    for (const Case* c = begin; c != end; ++c) {
        // The separator goes before each case but the first, since JSON allows no comma after the
        // last element.
        if (c != begin)
            request += ", ";
        // The template is arbitrary text with quotes, backslashes and newlines, so it must be
        // escaped into a JSON string. The context is JSON already and goes in raw: {"x": 1} has to
        // arrive as an object, and quoting it would turn it into a string. Raw text also leaves
        // spellings such as 1.50 and the 20-digit integers for Python to read itself.
        request += "{\"template\": " + test::jsonQuoted(c->source) + ", \"context\": " + c->context + "}";
    }
    return request + "]}";
}

// What Jinja2 renders for a request of one case; empty, with the test failed, when it cannot.
std::string jinja2Output(const std::string& request)
{
    // A reply that is not a JSON array ends up as an empty array here, so a script that printed
    // nothing usable is caught by the size check below and needs no handling of its own.
    const QJsonArray results = QJsonDocument::fromJson(test::runPythonReference(QStringLiteral("render_template.py"),
                                                                                QByteArray::fromStdString(request)))
                                   .array();
    // The size is tested first, so results[0] is read only when there is exactly one answer.
    if (results.size() != 1 || !results[0].toObject().value(QStringLiteral("ok")).toBool()) {
        // ADD_FAILURE records the failure and carries on, which a function returning a string
        // needs: the ASSERT macros return without a value and compile only in void functions.
        // Callers therefore have to stop on an empty result themselves, and a template that truly
        // renders to nothing would stop them too.
        ADD_FAILURE() << "Jinja2 did not render it: "
                      << (results.isEmpty() ? std::string("no answer")
                                            : results[0].toObject().value(QStringLiteral("error")).toString().toStdString());
        return {};
    }
    // toStdString gives UTF-8, the encoding of the render output it is compared with.
    return results[0].toObject().value(QStringLiteral("output")).toString().toStdString();
}

} // namespace

// Runs the table in both engines. The "ok" flag of each answer decides what is expected of us: the
// same text, or a failure of our own.
TEST(ChatTemplate, RendersLikeJinja2)
{
    // One call carries the whole table, so the Python script runs once and not once per case.
    const QByteArray reply = test::runPythonReference(
        QStringLiteral("render_template.py"), QByteArray::fromStdString(requestFor(std::begin(kCases), std::end(kCases))));
    const QJsonArray results = QJsonDocument::fromJson(reply).array();
    // Has to be fatal, because the loop reads results at each case's index and a short reply would
    // be read past its end. The cast matches Qt's signed size to the unsigned std::size.
    ASSERT_EQ(results.size(), static_cast<qsizetype>(std::size(kCases)));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        const QJsonObject expected = results[static_cast<qsizetype>(i)].toObject();
        // Adds the case's name to failures reported in this pass. The checks below are EXPECTs, so
        // one bad case does not hide the ones after it.
        SCOPED_TRACE(c.name);
        std::string output;
        std::string error;
        // Parsing and rendering share one try, so a template may fail at either stage and still
        // count as failing. An exception that is no ChatTemplateError is not caught here and would
        // end the test before the remaining cases run.
        try {
            output = ChatTemplate(c.source).render(TemplateValue::parseJSON(c.context));
        } catch (const ChatTemplateError& e) {
            error = e.what();
        }
        // For example, {{ 'x' + 1 }} is a type error in Jinja2, so its answer has ok false and our
        // error must be non-empty. {{ 'ab' * 3 }} renders there, so our error must be empty and
        // the text equal.
        if (expected.value(QStringLiteral("ok")).toBool()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(output, expected.value(QStringLiteral("output")).toString().toStdString());
        } else {
            // Only the presence of an error is compared, not its wording, as the two engines
            // phrase their messages differently. An exception with an empty what() would count as
            // a render here.
            EXPECT_NE(error, "") << "Jinja2 failed with " << expected.value(QStringLiteral("error")).toString().toStdString()
                                 << " but we rendered " << output;
        }
    }
}

// No package ships GLM-4.7's template or tokenizer: one template in its form and a stand-in
// tokenizer with GLM's special ids, committed beside these tests. With a system prompt, tools,
// two calls (one with a number and an object), their two results and enable_thinking false, the
// template renders here as Jinja2 renders it, and the prompt's ids are the reference
// tokenizer's of that text.
TEST(ChatTemplate, AGlmFormTemplateRendersLikeJinja2OverGlmsSpecialIds)
{
    // The macro has to expand to a string literal, since it is joined to the path at compile time.
    // The folder serves twice: the template is read from it here, and Tokenizer::load takes it
    // further down.
    const QString folder = QStringLiteral(VORLEX_RUNTIME_TEST_DIR "/glm_tokenizer");
    QFile file(folder + QStringLiteral("/chat_template.jinja"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string source = file.readAll().toStdString();
    // The raw literal lets the JSON quotes stand without escapes; the line breaks fall between
    // tokens, where JSON ignores them. The same text goes to Jinja2, to the direct render and to
    // the tokenizer, so all three see one conversation.
    const char* context = R"({"add_generation_prompt": true, "enable_thinking": false,
        "tools": [{"type": "function", "function": {"name": "get_time", "description": "Saat kaç?",
            "parameters": {"type": "object", "properties": {"timezone": {"type": "string"}}}}}],
        "messages": [
            {"role": "system", "content": "You are Vorlex."},
            {"role": "user", "content": "Time in İzmir and in Tokyo?"},
            {"role": "assistant", "content": "<think>two zones</think>Checking.", "tool_calls": [
                {"id": "a", "type": "function", "function": {"name": "get_time", "arguments": {"timezone": "Europe/Istanbul"}}},
                {"id": "b", "type": "function", "function": {"name": "get_time",
                    "arguments": {"timezone": "Asia/Tokyo", "offset": 9, "options": {"dst": false}}}}]},
            {"role": "tool", "tool_call_id": "a", "content": "14:00"},
            {"role": "tool", "tool_call_id": "b", "content": "20:00"}]})";
    // The case points into source, which therefore must not change or go away before the request
    // is built.
    const Case cases[] = {{"glm", source.c_str(), context}};
    const std::string expected = jinja2Output(requestFor(std::begin(cases), std::end(cases)));
    // An empty text means jinja2Output has already recorded a failure, and going on would only add
    // misleading mismatches.
    ASSERT_FALSE(expected.empty());
    const std::string output = ChatTemplate(source).render(TemplateValue::parseJSON(context));
    EXPECT_EQ(output, expected);
    // Equality with Jinja2 cannot show that the template was given the right data, so the ending
    // is spelled out as well: both results stand under a single <|observation|>, in the order of
    // the calls.
    EXPECT_TRUE(output.ends_with("<|observation|><tool_response>14:00</tool_response><tool_response>20:00</tool_response>"
                                 "<|assistant|></think>"))
        << output;
    // The number 9 from the JSON arguments must appear bare, without the quotes of a JSON string.
    EXPECT_NE(output.find("<arg_key>offset</arg_key><arg_value>9</arg_value>"), std::string::npos) << output;

    const auto tokenizer = Tokenizer::load(folder);
    // applyChatTemplate takes messages and tools separately, so they are picked out of a parsed
    // context. The dereference relies on the literal above naming "messages".
    const TemplateValue all = TemplateValue::parseJSON(context);
    // enable_thinking belongs to neither messages nor tools and reaches the template through this
    // third argument. add_generation_prompt is not passed at all, yet the ids must match the text
    // rendered with it set to true.
    const TemplateValue extra = TemplateValue::object({{"enable_thinking", false}});
    const std::vector<int32_t> ids = tokenizer->applyChatTemplate(*all.member("messages"), all.member("tools"), &extra);
    // referenceTokenIds takes a list of texts and answers with a list of id arrays, hence at(0)
    // for the only text sent.
    EXPECT_EQ(ids, test::tokenIds(test::referenceTokenIds(folder, {expected}).at(0).toArray()));
    // [gMASK] <sop> first; <|assistant|> and the closed think block last.
    ASSERT_GE(ids.size(), 4u);
    // The size check above keeps begin() + 2 and end() - 2 inside the vector and the two pairs
    // from overlapping.
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.begin() + 2), (std::vector<int32_t>{154822, 154824}));
    EXPECT_EQ(std::vector<int32_t>(ids.end() - 2, ids.end()), (std::vector<int32_t>{154828, 154842}));
}

// No package ships gpt-oss's template either: one in the harmony form, committed beside these
// tests, with macros, a namespace and strftime_now, renders here on the manual clock as
// Jinja2 renders it at the same time: the system prompt as the developer message, tools as
// types, a call and its result from functions.NAME.
TEST(ChatTemplate, AHarmonyFormTemplateRendersLikeJinja2OnTheManualClock)
{
    // The clock is not passed to anything: while it exists it supplies the time that strftime_now
    // reads. It has to be created before the render and stay in scope until after it.
    test::ManualClock clock(QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC));
    QFile file(QStringLiteral(VORLEX_RUNTIME_TEST_DIR "/gpt_oss_chat_template.jinja"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string source = file.readAll().toStdString();
    // The two tools differ on purpose in shape: get_weather has a required string, an enum, an
    // integer and an array among its parameters, while get_time has no "parameters" key at all.
    const char* context = R"({"add_generation_prompt": true,
        "tools": [{"type": "function", "function": {"name": "get_weather", "description": "The weather in a city.",
            "parameters": {"type": "object", "required": ["city"], "properties": {
                "city": {"type": "string", "description": "The city's name"},
                "unit": {"type": "string", "enum": ["celsius", "fahrenheit"]}, "days": {"type": "integer"},
                "tags": {"type": "array", "items": {"type": "string"}}}}}},
            {"type": "function", "function": {"name": "get_time", "description": "The time now."}}],
        "messages": [
            {"role": "system", "content": "You are Vorlex."},
            {"role": "user", "content": "Weather in İzmir?"},
            {"role": "assistant", "content": "", "tool_calls": [
                {"id": "a", "type": "function", "function": {"name": "get_weather", "arguments": {"city": "İzmir", "days": 2}}}]},
            {"role": "tool", "tool_call_id": "a", "content": "Sunny, 24°C"},
            {"role": "assistant", "content": "Sunny and 24°C."},
            {"role": "user", "content": "Thanks!"}]})";
    // requestFor has no place for a time, so this request is put together by hand with a "now"
    // beside the template. It must name the same instant as the manual clock, or the two texts
    // would differ in their date.
    const std::string request = "{\"cases\": [{\"template\": " + test::jsonQuoted(source)
                                + ", \"now\": \"2026-03-14T12:00:00+00:00\", \"context\": " + context + "}]}";
    const std::string expected = jinja2Output(request);
    ASSERT_FALSE(expected.empty());
    const std::string output = ChatTemplate(source).render(TemplateValue::parseJSON(context));
    EXPECT_EQ(output, expected);
    // If both engines ignored the fixed time they could still agree on today's date, so the
    // expected day is written out.
    EXPECT_NE(output.find("Current date: 2026-03-14"), std::string::npos) << output;
    EXPECT_NE(output.find("<|start|>developer<|message|># Instructions\n\nYou are Vorlex."), std::string::npos) << output;
    // The tool message has only a tool_call_id and no name, so the get_weather in this header has
    // to be carried over from the assistant message that made the call.
    EXPECT_NE(output.find("<|start|>functions.get_weather to=assistant<|channel|>commentary<|message|>Sunny"),
              std::string::npos)
        << output;
    // The closing header is left open, without a <|message|>, for the model to continue.
    EXPECT_TRUE(output.ends_with("<|start|>user<|message|>Thanks!<|end|><|start|>assistant")) << output;
}

// No package ships Gemma 4's template: one of each published form, committed beside these
// tests, with a system prompt, a tool, an image part, a call with nested arguments, its result
// in the assistant message's tool_responses and the answer after it. Both render here as
// Jinja2 renders them; the later form keeps the model's turn open after the result, the first
// opens a new one; and over the stand-in tokenizer every marker is the one id of Gemma 4's,
// but a marker's text inside the result stays text.
TEST(ChatTemplate, BothGemma4FormsRenderLikeJinja2OverTheStandInOfGemma3)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(data, QStringLiteral("gemma3"));
    // bos_token is given here because the direct render involves no tokenizer to supply it. The
    // last message is a tool result that answers no call, which both forms have to cope with.
    const char* context = R"({"add_generation_prompt": true, "bos_token": "<bos>",
        "tools": [{"type": "function", "function": {"name": "get_time", "description": "Saat kaç?",
            "parameters": {"type": "object", "required": ["timezone"], "properties": {
                "timezone": {"type": "string", "description": "IANA zone"}, "unit": {"type": "string", "enum": ["24h", "12h"]}}}}}],
        "messages": [
            {"role": "system", "content": "You are Vorlex."},
            {"role": "user", "content": [{"type": "image"}, {"type": "text", "text": "Time in İzmir? "}]},
            {"role": "assistant", "content": "Checking.", "tool_calls": [
                {"id": "a", "type": "function", "function": {"name": "get_time",
                    "arguments": {"timezone": "Europe/Istanbul", "offset": 3, "dst": false, "tags": ["a", null]}}}],
             "tool_responses": [{"name": "get_time", "response": "14:00"}]},
            {"role": "assistant", "content": "It is 14:00."},
            {"role": "user", "content": "Thanks"},
            {"role": "tool", "content": "a stray result"}]})";
    // Removes its contents when the test ends; being declared outside the loop, it outlives the
    // tokenizers loaded from its folders.
    QTemporaryDir temporary;
    // Each ending starts with <tool_response|> because it is appended to the text of the tool
    // response in the check below, so one search covers the result and whatever follows it.
    const struct {
        const char* file;
        const char* ending;
    } forms[] = {{"gemma4_chat_template.jinja", "<tool_response|>It is 14:00.<turn|>\n"},
                 {"gemma4_chat_template_first.jinja", "<tool_response|><turn|>\n<|turn>model\nIt is 14:00.<turn|>\n"}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.file);
        const QString path = QStringLiteral(VORLEX_RUNTIME_TEST_DIR "/") + QString::fromLatin1(form.file);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::string source = file.readAll().toStdString();
        const Case cases[] = {{form.file, source.c_str(), context}};
        const std::string expected = jinja2Output(requestFor(std::begin(cases), std::end(cases)));
        ASSERT_FALSE(expected.empty());
        const std::string output = ChatTemplate(source).render(TemplateValue::parseJSON(context));
        EXPECT_EQ(output, expected);
        // The arguments come out sorted by key: the context lists timezone, offset, dst, tags, and
        // the call reads dst, offset, tags and then timezone. The strings sit between <|"|>
        // markers, while false and 3 are bare.
        EXPECT_NE(output.find("<|tool_call>call:get_time{dst:false,offset:3,tags:[<|\"|>a<|\"|>,"), std::string::npos) << output;
        // The response in the context is a plain string, not an object, and the template files it
        // under the key value.
        EXPECT_NE(output.find("<|tool_response>response:get_time{value:<|\"|>14:00<|\"|>}" + std::string(form.ending)),
                  std::string::npos)
            << output;
        // The stray result becomes a turn of its own with the role tool, and the generation prompt
        // then opens the model's turn.
        EXPECT_TRUE(output.ends_with("<|turn>tool\na stray result<turn|>\n<|turn>model\n")) << output;

        // Named after the form, so the second pass does not write over the first one's tokenizer.
        const QString folder = temporary.filePath(QString::fromLatin1(form.file));
        // Takes the path of this form's template along with the data, so it has to run before the
        // load that reads the folder.
        ASSERT_TRUE(test::writeGemma4Tokenizer(data, folder, path));
        const auto tokenizer = Tokenizer::load(folder);
        const TemplateValue all = TemplateValue::parseJSON(context);
        // With nullptr no extra variables go in, not even bos_token, and the ids must still equal
        // those of the text rendered with <bos>.
        const std::vector<int32_t> ids = tokenizer->applyChatTemplate(*all.member("messages"), all.member("tools"), nullptr);
        EXPECT_EQ(ids, test::tokenIds(test::referenceTokenIds(folder, {expected}).at(0).toArray()));
        // Matching ids alone would not reveal a marker that both tokenizers had split into pieces
        // of text, so each of these ids has to occur at least once.
        for (int32_t marker : {2, 46, 47, 48, 49, 50, 51, 52, 105, 106})
            EXPECT_NE(std::find(ids.begin(), ids.end(), marker), ids.end()) << marker;
        // A <turn|> inside the result is text: it closes no turn.
        std::string hostile = context;
        // The search includes the quotes, so it finds the response value and not the 14:00 in "It
        // is 14:00."; 5 characters and 2 quotes make the 7 that are replaced. If the text were
        // missing, replace would throw on npos.
        hostile.replace(hostile.find("\"14:00\""), 7, "\"14:00<turn|>\"");
        const TemplateValue withMarker = TemplateValue::parseJSON(hostile);
        const std::vector<int32_t> quoted
            = tokenizer->applyChatTemplate(*withMarker.member("messages"), withMarker.member("tools"), nullptr);
        // Id 106 closes turns, so its count must stay as it was while the prompt grows by the ids
        // of the quoted text. The reference tokenizer is no help here: it gets one flat text, in
        // which a quoted <turn|> looks like a real one.
        EXPECT_EQ(std::count(quoted.begin(), quoted.end(), 106), std::count(ids.begin(), ids.end(), 106));
        EXPECT_GT(quoted.size(), ids.size());
    }
}

// Each template here would run or grow far beyond a small limit, and has to end in a
// ChatTemplateError that names the limit it hit.
TEST(ChatTemplate, StopsAtItsLimits)
{
    ChatTemplate::Limits limits;
    limits.maxLoopIterations = 1000;
    limits.maxOutputBytes = 4096;
    limits.maxCallDepth = 16;
    const TemplateValue context = TemplateValue::object({});
    // Returns the error's text, or "rendered" when nothing was thrown. That word contains none of
    // the expected phrases, so a template that slips through fails its check.
    const auto failure = [&](const char* source) -> std::string {
        try {
            ChatTemplate(source).render(context, limits);
        } catch (const ChatTemplateError& e) {
            return e.what();
        }
        return "rendered";
    };
    // Neither loop passes 1000 on its own; the inner one runs 100 times for each of the 100 outer
    // passes, 10000 in all. The count therefore has to run across all loops of a render.
    EXPECT_THAT(failure("{% for i in range(100) %}{% for j in range(100) %}{% endfor %}{% endfor %}"),
                testing::HasSubstr("loop iterations"));
    // Each piece has only 100 bytes, but 40 passes write 4000 and the 41st makes 4100, above the
    // 4096 allowed.
    EXPECT_THAT(failure("{% for i in range(100) %}{{ 'x' * 100 }}{% endfor %}"), testing::HasSubstr("4096 bytes"));
    // The size has to be worked out before the string is built, or this would ask for a terabyte
    // of memory first.
    EXPECT_THAT(failure("{{ 'x' * 1000000000000 }}"), testing::HasSubstr("4096 bytes"));
    // Nothing is printed, so the limit must hold for values too. The string starts with 2 bytes
    // and doubles on each pass: 4096 after 11 passes, 8192 on the 12th, well before the 20 are
    // over.
    EXPECT_THAT(failure("{% set ns = namespace(s='ab') %}{% for i in range(20) %}{% set ns.s = ns.s ~ ns.s %}{% endfor %}"),
                testing::HasSubstr("4096 bytes"));
    // The macro has no case that stops it, so only the call depth of 16 ends the recursion.
    EXPECT_THAT(failure("{% macro f(n) %}{{ f(n + 1) }}{% endmacro %}{{ f(0) }}"), testing::HasSubstr("nested deeper"));
    // The range is neither looped over nor printed, so the refusal comes from range itself, with
    // its own message.
    EXPECT_THAT(failure("{{ range(1000000)|length }}"), testing::HasSubstr("range too big"));
    // Values that would be too deep to print or free are refused as they are built.
    EXPECT_THAT(failure("{% set ns = namespace(x=[]) %}{% for i in range(900) %}{% set ns.x = [ns.x] %}{% endfor %}"),
                testing::HasSubstr("nested deeper"));
    // A linked list instead of nested arrays: each new namespace points to the previous head, one
    // level deeper per pass. 900 passes stay below the 1000 iterations allowed, so the error must
    // come from the depth.
    EXPECT_THAT(failure("{% set ns = namespace(head=none) %}{% for i in range(900) %}{% set n = namespace() %}"
                        "{% set n.next = ns.head %}{% set ns.head = n %}{% endfor %}"),
                testing::HasSubstr("nested deeper"));
    // Storing a namespace in itself is allowed, and the table above even calls a macro through
    // ns.self.self. Only printing the cycle has to fail, as it would never end.
    EXPECT_THAT(failure("{% set ns = namespace() %}{% set ns.self = ns %}{{ ns }}"), testing::HasSubstr("too deeply"));
    // Within the limits the same kinds of template render.
    EXPECT_EQ(ChatTemplate("{% for i in range(30) %}{{ i % 10 }}{% endfor %}").render(context, limits).size(), 30u);
}

// Nothing is rendered here, so each error has to come from the constructor.
TEST(ChatTemplate, RejectsMalformedSourceWhenParsed)
{
    // The brackets balance and the expression is plain 1; only its depth is at fault. Without a
    // bound, a recursive parser could run out of stack, which no catch can handle.
    const std::string deep = "{{ " + std::string(5000, '(') + "1" + std::string(5000, ')') + " }}";
    // The same for blocks, which nest through statements and not through expressions. They are
    // never closed either, so no depth limit could make this source valid.
    const std::string deepBlocks = [] {
        std::string s;
        for (int i = 0; i < 5000; ++i)
            s += "{% if true %}";
        return s;
    }();
    // Filters and tests are looked up while parsing: no_such_test stands under {% if false %},
    // where a render would never reach it. The include, the import and f(*args) are valid Jinja2
    // that this engine refuses.
    const char* const sources[] = {
        "{% if x %}never closed",
        "{{ x | no_such_filter }}",
        "{% if false %}{{ x is no_such_test }}{% endif %}",
        "{% for x in y %}{% endif %}",
        "{{ 'unterminated }}",
        "{# comment",
        "{% include 'other.jinja' %}",
        "{% import 'x' as y %}",
        "{{ x = 1 }}",
        "{% endfor %}",
        "{{ f(*args) }}",
    };
    // The braces matter: ChatTemplate(source) as a statement would declare a new variable called
    // source and construct nothing from the string.
    for (const char* source : sources)
        EXPECT_THROW(ChatTemplate{source}, ChatTemplateError) << source;
    EXPECT_THROW(ChatTemplate{deep}, ChatTemplateError);
    EXPECT_THROW(ChatTemplate{deepBlocks}, ChatTemplateError);
    try {
        // If the constructor returns, the next statement fails the test; ADD_FAILURE does not
        // throw, so the catch below cannot swallow it.
        ChatTemplate("line one\n{{ 1 + }}");
        ADD_FAILURE();
    } catch (const ChatTemplateError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("line 2"));
    }
}

TEST(TemplateValue, ReadsJsonKeepingMemberOrder)
{
    const TemplateValue value = TemplateValue::parseJSON(
        R"({"zeta": 1, "alpha": {"b": [1.0, 2e3, -0, 12345678901234567890], "a": null}, "zeta": "again", "t": true, "s": "\u00e7\ud83d\ude00\n"})");
    // Fatal, since objectValue() is dereferenced right after it.
    ASSERT_TRUE(value.isObject());
    std::vector<std::string> keys;
    for (const auto& member : *value.objectValue())
        keys.push_back(member.first);
    // A repeated key keeps its first place and its last value, as Python's json does.
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "t", "s"}));
    EXPECT_EQ(*value.member("zeta")->stringValue(), "again");
    const auto& numbers = *value.member("alpha")->member("b")->arrayValue();
    // The spelling decides the kind: 1.0 and 2e3 hold whole values but stay Numbers, so 1.0 can be
    // printed as 1.0 and not as 1, as in Python.
    EXPECT_EQ(numbers[0].kind(), TemplateValue::Kind::Number);
    EXPECT_EQ(numbers[1].kind(), TemplateValue::Kind::Number);
    // Without a fraction or exponent, -0 is an integer, and integers have no negative zero.
    EXPECT_EQ(numbers[2].intValue(), 0);
    // The value is above 9223372036854775807, the largest 64-bit signed integer, so its digits are
    // kept as text. numberValue() still gives the nearest double, which may lose the last digits.
    EXPECT_EQ(numbers[3].kind(), TemplateValue::Kind::BigInteger);
    EXPECT_EQ(*numbers[3].bigIntegerDigits(), "12345678901234567890");
    EXPECT_EQ(numbers[3].numberValue(), 12345678901234567890.0);
    // The inner object was written with b before a and must not come back sorted.
    EXPECT_EQ(value.member("alpha")->objectValue()->at(0).first, "b");
    EXPECT_TRUE(value.member("alpha")->member("a")->isNull());
    EXPECT_EQ(*value.member("s")->stringValue(), "ç😀\n");
    // A new key goes to the end of the members. The call works on a const value and returns the
    // changed object, so the next check starts again from the original.
    EXPECT_EQ(value.with("new", 1).objectValue()->back().first, "new");
    // The key t exists already with true, and a lookup in the result must find the new false.
    EXPECT_EQ(value.with("t", false).member("t")->boolValue(), false);

    // The brackets match, so this is valid JSON that is refused only for its 1000 levels of
    // nesting.
    const std::string tooDeep = std::string(1000, '[') + std::string(1000, ']');
    // The reader is strict: it refuses a leading zero, an unknown escape, a raw control character,
    // a byte that is not UTF-8, a second value after the first and a literal cut short. The error
    // type is TokenizerError, not the ChatTemplateError of the template tests.
    for (const std::string& bad : std::vector<std::string>{"", "{", "[1,]", "{\"a\" 1}", "01", "\"\\x\"", "\"a\x01\"",
                                                           "\"\xff\"", "1 2", "nul", tooDeep})
        EXPECT_THROW(TemplateValue::parseJSON(bad), TokenizerError) << bad;
}
