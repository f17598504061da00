/*
 * Turns template source into a flat token list closed by an End token, in one pass from left to
 * right. Newlines are unified first; then the scanner alternates between plain text, kept as Data,
 * and tags, whose inside is split into names, literals and operators. White space is trimmed from
 * both sides: the text before a tag once the tag's sign is known, the text after it when the tag
 * closes, which also records whether the next text starts a line. Position and line number advance
 * together, so tokens and errors carry a source line.
 */
#include "runtime/JinjaLexer.h"

#include "runtime/TokenizerError.h"
#include "runtime/Utf8.h"

#include <array>
#include <optional>

namespace vorlex::runtime::jinja {

namespace {

// Maps "\r\n" and a lone "\r" to "\n", then drops one final newline: "a\r\nb\rc\n" becomes
// "a\nb\nc", while "x\n\n" keeps its first newline. The scanner relies on this, as it counts lines
// and trims by "\n" alone.
std::string unifyNewlines(std::string_view source)
{
    std::string out;
    out.reserve(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\r') {
            out += '\n';
            if (i + 1 < source.size() && source[i + 1] == '\n')
                ++i;
        } else {
            out += source[i];
        }
    }
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Python's str.rstrip() on UTF-8 text.
size_t endWithoutTrailingSpace(std::string_view text)
{
    size_t end = text.size();
    while (end > 0) {
        size_t start = end - 1;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so a space of
        // several bytes such as U+3000 (E3 80 80) is decoded and removed whole.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        size_t pos = start;
        if (!utf8::isPythonSpace(utf8::next(text, pos)))
            break;
        end = start;
    }
    return end;
}

// Decodes whole characters, so Unicode spaces count like ASCII ones. Empty text gives true.
bool allSpace(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size())
        if (!utf8::isPythonSpace(utf8::next(text, pos)))
            return false;
    return true;
}

// Good for a single run(), which moves the token list out. It owns the source because the string
// views taken while scanning point into it.
class Scanner {
public:
    explicit Scanner(std::string source) : m_source(std::move(source)) {}

    std::vector<Token> run()
    {
        while (m_pos < m_source.size()) {
            const size_t tag = findTag();
            std::string_view text = std::string_view(m_source).substr(m_pos, tag - m_pos);
            if (tag == m_source.size()) {
                addData(text);
                m_pos = tag;
                break;
            }
            // findTag() returns a brace only when a character follows it, so this index is in
            // range. The sign may lie past the end, hence the check below.
            const char kind = m_source[tag + 1];
            const char sign = tag + 2 < m_source.size() ? m_source[tag + 2] : '\0';
            if (sign == '-') {
                text = text.substr(0, endWithoutTrailingSpace(text));
            } else if (sign != '+' && kind != '{') {
                // Drops the indentation of a block or comment tag: before "{% if x %}" the text
                // "a\n  " has lineStart 2 and is cut to "a\n". With no newline in the text
                // lineStart is 0, and m_lineStarting tells whether the text itself begins a line.
                const size_t lineStart = text.rfind('\n') + 1; // npos + 1 == 0
                if ((lineStart > 0 || m_lineStarting) && lineStart < text.size()
                    && allSpace(text.substr(lineStart)))
                    text = text.substr(0, lineStart);
            }
            addData(text);
            // The sign belongs to the tag, not to the expression: "{{-1}}" yields the integer 1
            // and no minus.
            advanceTo(tag + 2 + ((sign == '-' || sign == '+') ? 1 : 0));
            if (kind == '#')
                skipComment();
            else
                lexTag(kind == '{');
        }
        // The parser clamps its lookahead to this last token, so the list must not be empty, even
        // for an empty source.
        m_tokens.push_back({Token::Type::End, {}, m_line});
        return std::move(m_tokens);
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw ChatTemplateError("Chat template line " + std::to_string(m_line) + ": " + what);
    }

    // Gives m_source.size() when no tag is left. A brace before any other character, or at the
    // very end, is plain text.
    size_t findTag() const
    {
        size_t at = m_pos;
        while (true) {
            at = m_source.find('{', at);
            if (at == std::string::npos || at + 1 >= m_source.size())
                return m_source.size();
            const char next = m_source[at + 1];
            if (next == '{' || next == '%' || next == '#')
                return at;
            ++at;
        }
    }

    // Moves forward only, counting the newlines it passes. Code that sets m_pos directly may do so
    // only across text without newlines, such as names, numbers and operators.
    void advanceTo(size_t pos)
    {
        for (size_t i = m_pos; i < pos; ++i)
            m_line += m_source[i] == '\n';
        m_pos = pos;
    }

    // Has to run before advanceTo() passes the text, so that the token gets the line where the
    // text starts. Text trimmed to nothing leaves no token.
    void addData(std::string_view text)
    {
        if (!text.empty())
            m_tokens.push_back({Token::Type::Data, std::string(text), m_line});
    }

    // After a closing "-%}" every following white space goes; after a plain "%}" one newline.
    void afterClose(bool stripAll, bool trimNewline)
    {
        size_t end = m_pos;
        if (stripAll) {
            while (end < m_source.size()) {
                size_t next = end;
                if (!utf8::isPythonSpace(utf8::next(m_source, next)))
                    break;
                end = next;
            }
        } else if (trimNewline && end < m_source.size() && m_source[end] == '\n') {
            ++end;
        }
        // In "{{ x }}  {% if y %}" the character before the two spaces is "}", so they do not
        // count as indentation and stay. After a trimmed newline the flag is true.
        m_lineStarting = end > 0 && m_source[end - 1] == '\n';
        advanceTo(end);
    }

    void skipComment()
    {
        const size_t close = m_source.find("#}", m_pos);
        if (close == std::string::npos)
            fail("missing end of comment tag");
        // In "{#-#}" the dash was already taken as the opening sign, so close equals m_pos and it
        // does not count as a closing sign too.
        const bool minus = close > m_pos && m_source[close - 1] == '-';
        advanceTo(close + 2);
        afterClose(minus, true);
    }

    void lexTag(bool variable)
    {
        const int line = m_line;
        m_tokens.push_back({variable ? Token::Type::VariableBegin : Token::Type::BlockBegin, {}, line});
        std::vector<char> brackets;
        while (true) {
            skipSpace();
            if (m_pos >= m_source.size())
                fail(variable ? "unexpected end of template, expected '}}'" : "unexpected end of template, expected '%}'");
            // The closer is looked for only outside brackets: in "{{ {'a': {}} }}" the first "}}"
            // ends two dicts, the second ends the tag.
            if (brackets.empty() && closeTag(variable))
                return;
            const char c = m_source[m_pos];
            if (isDigit(c)) {
                lexNumber();
            } else if (isNameStart(c)) {
                size_t end = m_pos;
                while (end < m_source.size() && (isNameStart(m_source[end]) || isDigit(m_source[end])))
                    ++end;
                m_tokens.push_back({Token::Type::Name, m_source.substr(m_pos, end - m_pos), m_line});
                m_pos = end;
            } else if (c == '\'' || c == '"') {
                lexString(c);
            } else {
                const std::string op = lexOperator();
                if (op == "(" || op == "[" || op == "{") {
                    brackets.push_back(op[0]);
                } else if (op == ")" || op == "]" || op == "}") {
                    const char open = op == ")" ? '(' : op == "]" ? '[' : '{';
                    if (brackets.empty() || brackets.back() != open)
                        fail("unexpected '" + op + "'");
                    brackets.pop_back();
                }
            }
        }
    }

    // Returns false with nothing consumed when no closer stands here. It is tried before
    // operators, so a "-" right before the closer is whitespace control, not a minus. A "+" counts
    // only before "%}", where it keeps the newline that would be trimmed.
    bool closeTag(bool variable)
    {
        const std::string_view rest = std::string_view(m_source).substr(m_pos);
        const std::string_view end = variable ? "}}" : "%}";
        bool minus = false;
        bool plus = false;
        size_t length = 0;
        if (rest.substr(0, 1) == "-" && rest.substr(1, 2) == end) {
            minus = true;
            length = 3;
        } else if (!variable && rest.substr(0, 1) == "+" && rest.substr(1, 2) == end) {
            plus = true;
            length = 3;
        } else if (rest.substr(0, 2) == end) {
            length = 2;
        } else {
            return false;
        }
        m_tokens.push_back({variable ? Token::Type::VariableEnd : Token::Type::BlockEnd, {}, m_line});
        advanceTo(m_pos + length);
        afterClose(minus, !variable && !plus);
        return true;
    }

    void skipSpace()
    {
        while (m_pos < m_source.size()) {
            size_t next = m_pos;
            if (!utf8::isPythonSpace(utf8::next(m_source, next)))
                break;
            advanceTo(next);
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

    // Digits with single underscores between them, as Python writes 1_000.
    size_t digitsEnd(size_t from) const
    {
        // "1_000" is taken whole, but in "1__0" no digit follows the first underscore, so the run
        // ends after "1".
        size_t end = from;
        while (end < m_source.size()) {
            if (isDigit(m_source[end]))
                ++end;
            else if (m_source[end] == '_' && end > from && end + 1 < m_source.size() && isDigit(m_source[end + 1]))
                ++end;
            else
                break;
        }
        return end;
    }

    void lexNumber()
    {
        size_t end = digitsEnd(m_pos);
        bool isFloat = false;
        // After "." (as in items.0) a number is an index, never a float.
        const bool afterDot = m_pos > 0 && m_source[m_pos - 1] == '.';
        if (!afterDot) {
            // The dot needs a digit after it: "1.5" is a float, while "1.x" leaves the dot as an
            // operator.
            if (end + 1 < m_source.size() && m_source[end] == '.' && isDigit(m_source[end + 1])) {
                end = digitsEnd(end + 1);
                isFloat = true;
            }
            if (end < m_source.size() && (m_source[end] == 'e' || m_source[end] == 'E')) {
                size_t exponent = end + 1;
                if (exponent < m_source.size() && (m_source[exponent] == '+' || m_source[exponent] == '-'))
                    ++exponent;
                // "2e-3" is a float, but without a digit the "e" is not taken: "2em" gives the
                // integer 2 and the name em.
                if (exponent < m_source.size() && isDigit(m_source[exponent])) {
                    end = digitsEnd(exponent);
                    isFloat = true;
                }
            }
        }
        // The parser hands these digits to std::from_chars and std::strtod, which do not take
        // underscores.
        std::string digits;
        for (size_t i = m_pos; i < end; ++i)
            if (m_source[i] != '_')
                digits += m_source[i];
        m_tokens.push_back({isFloat ? Token::Type::Float : Token::Type::Integer, digits, m_line});
        m_pos = end;
    }

    // Python's unicode-escape rules for the body of a string literal.
    void lexString(char quote)
    {
        // A string may span lines. Its token keeps the first line, and since m_pos moves only at
        // the end, a failure inside it is reported there as well.
        const int line = m_line;
        std::string value;
        size_t i = m_pos + 1;
        while (true) {
            if (i >= m_source.size())
                fail("unterminated string");
            const char c = m_source[i];
            if (c == quote) {
                ++i;
                break;
            }
            if (c != '\\') {
                value += c;
                ++i;
                continue;
            }
            if (i + 1 >= m_source.size())
                fail("unterminated string");
            const char e = m_source[i + 1];
            i += 2;
            // Reads exactly `count` hex digits and moves i past them: "\x41" gives 4 * 16 + 1 =
            // 65, "A". The result is a code point, not a byte.
            const auto hex = [&](int count) {
                if (i + count > m_source.size())
                    fail("truncated escape in string");
                char32_t code = 0;
                for (int k = 0; k < count; ++k) {
                    const char h = m_source[i + k];
                    const int digit = isDigit(h) ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
                    if (digit < 0)
                        fail("truncated escape in string");
                    code = code * 16 + static_cast<char32_t>(digit);
                }
                i += count;
                return code;
            };
            switch (e) {
            // A backslash at the end of a line joins it to the next; neither character enters the
            // value.
            case '\n': break;
            case '\\': value += '\\'; break;
            case '\'': value += '\''; break;
            case '"': value += '"'; break;
            case 'a': value += '\a'; break;
            case 'b': value += '\b'; break;
            case 'f': value += '\f'; break;
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 't': value += '\t'; break;
            case 'v': value += '\v'; break;
            case 'x': utf8::append(value, hex(2)); break;
            case 'u': utf8::append(value, hex(4)); break;
            case 'U': {
                const char32_t code = hex(8);
                if (code > 0x10FFFF)
                    fail("bad escape in string");
                utf8::append(value, code);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    // Takes up to three octal digits in all: "\101" runs 1, 8, 65 and gives "A".
                    char32_t code = static_cast<char32_t>(e - '0');
                    for (int k = 0; k < 2 && i < m_source.size() && m_source[i] >= '0' && m_source[i] <= '7'; ++k, ++i)
                        code = code * 8 + static_cast<char32_t>(m_source[i] - '0');
                    utf8::append(value, code);
                } else {
                    // An unknown escape keeps its backslash, so "\d" stays two characters.
                    value += '\\';
                    value += e;
                }
            }
        }
        m_tokens.push_back({Token::Type::String, std::move(value), line});
        advanceTo(i);
    }

    // Tries the longer operators first, or "//" would become two divisions. "!" is accepted only
    // as part of "!=". The caller makes sure that a character is left, and uses the returned text
    // to track brackets.
    std::string lexOperator()
    {
        static constexpr std::array<std::string_view, 6> twoCharacter = {"//", "**", "==", "!=", ">=", "<="};
        static constexpr std::string_view oneCharacter = "+-/*%~[](){}><=.:|,;";
        const std::string_view rest = std::string_view(m_source).substr(m_pos);
        for (std::string_view op : twoCharacter) {
            if (rest.substr(0, 2) == op) {
                m_tokens.push_back({Token::Type::Operator, std::string(op), m_line});
                m_pos += 2;
                return std::string(op);
            }
        }
        if (oneCharacter.find(rest[0]) == std::string_view::npos)
            fail("unexpected character '" + std::string(1, rest[0]) + "'");
        m_tokens.push_back({Token::Type::Operator, std::string(1, rest[0]), m_line});
        ++m_pos;
        return std::string(1, rest[0]);
    }

    std::string m_source;
    size_t m_pos = 0;
    int m_line = 1;
    // True when the text at m_pos begins a line, as the start of the source does.
    bool m_lineStarting = true;
    std::vector<Token> m_tokens;
};

} // namespace

std::vector<Token> Lexer::tokenize(std::string_view source)
{
    return Scanner(unifyNewlines(source)).run();
}

} // namespace vorlex::runtime::jinja
