#include "tasks/SlideText.h"

#include <QtCore/QStringDecoder>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace vorlex::SlideText {

namespace {

constexpr std::string_view kRun = "a:t";
constexpr size_t kDepthLimit = 4096;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void appendUtf8(QByteArray& out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The reference between '&' and ';' (both excluded); false for an unknown or invalid one.
bool appendReference(QByteArray& out, std::string_view name)
{
    if (name == "amp")
        out += '&';
    else if (name == "lt")
        out += '<';
    else if (name == "gt")
        out += '>';
    else if (name == "quot")
        out += '"';
    else if (name == "apos")
        out += '\'';
    else if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 8)
            return false;
        char32_t code = 0;
        for (const char c : digits) {
            int value = -1;
            if (c >= '0' && c <= '9')
                value = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                value = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                value = c - 'A' + 10;
            if (value < 0)
                return false;
            code = code * (hex ? 16 : 10) + char32_t(value);
        }
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        appendUtf8(out, code);
    } else {
        return false;
    }
    return true;
}

// The first c in [p, end), else end.
const char* locate(const char* p, const char* end, char c)
{
    const void* at = std::memchr(p, c, size_t(end - p));
    return at ? static_cast<const char*>(at) : end;
}

// The '>' that ends a start tag whose attributes begin at p, past quoted values that may hold
// '>'; end when there is none.
const char* tagEnd(const char* p, const char* end)
{
    for (;;) {
        const char* close = locate(p, end, '>');
        const char* quote = std::min(locate(p, close, '"'), locate(p, close, '\''));
        if (quote == close)
            return close;
        const char* closing = locate(quote + 1, end, *quote);
        if (closing == end)
            return end;
        p = closing + 1;
    }
}

// Character data as XML reads it: references decoded, CR LF and lone CR as LF.
bool appendText(QByteArray& out, const char* p, const char* end)
{
    while (p < end) {
        const char* special = locate(p, end, '&');
        special = locate(p, special, '\r');
        out.append(p, special - p);
        if (special == end)
            return true;
        if (*special == '\r') {
            out += '\n';
            p = special + 1;
            if (p < end && *p == '\n')
                ++p;
            continue;
        }
        const char* semicolon = special + 1;
        while (semicolon < end && semicolon - special <= 10 && *semicolon != ';')
            ++semicolon;
        if (semicolon == end || *semicolon != ';')
            return false;
        if (!appendReference(out, std::string_view(special + 1, size_t(semicolon - special - 1))))
            return false;
        p = semicolon + 1;
    }
    return true;
}

// Where the text after from starts with needle's end, or null.
const char* after(const char* from, const char* end, std::string_view needle)
{
    const std::string_view rest(from, size_t(end - from));
    const size_t at = rest.find(needle);
    return at == std::string_view::npos ? nullptr : from + at + needle.size();
}

bool startsWith(const char* p, const char* end, std::string_view prefix)
{
    return size_t(end - p) >= prefix.size() && std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

bool scan(const char* p, const char* end, QByteArray& out)
{
    std::vector<std::string_view> open;
    size_t runDepth = 0; // the depth of the open <a:t>, 0 outside one
    bool rooted = false;
    while (p < end) {
        const char* tag = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!tag)
            tag = end;
        if (runDepth > 0 && !appendText(out, p, tag))
            return false;
        if (tag == end)
            break;
        const char kind = tag + 1 < end ? tag[1] : 0;
        if (kind == '!' && startsWith(tag, end, "<!--")) {
            if (!(p = after(tag + 4, end, "-->")))
                return false;
        } else if (kind == '!' && startsWith(tag, end, "<![CDATA[")) {
            const char* close = after(tag + 9, end, "]]>");
            if (!close)
                return false;
            if (runDepth > 0)
                out.append(tag + 9, close - 3 - (tag + 9));
            p = close;
        } else if (kind == '?') {
            if (!(p = after(tag + 2, end, "?>")))
                return false;
        } else if (kind == '!') {
            // The document type, with its internal subset when it has one.
            const char* close = tag + 2;
            while (close < end && *close != '>' && *close != '[')
                ++close;
            if (close < end && *close == '[')
                close = after(close, end, "]");
            if (!close || !(p = after(close, end, ">")))
                return false;
        } else if (kind == '/') {
            const char* nameEnd = tag + 2;
            while (nameEnd < end && *nameEnd != '>' && !isSpace(*nameEnd))
                ++nameEnd;
            const std::string_view name(tag + 2, size_t(nameEnd - tag - 2));
            if (open.empty() || open.back() != name)
                return false;
            if (runDepth == open.size()) {
                out += '\n';
                runDepth = 0;
            }
            open.pop_back();
            if (!(p = after(nameEnd, end, ">")))
                return false;
        } else {
            const char* nameEnd = tag + 1;
            while (nameEnd < end && *nameEnd != '>' && *nameEnd != '/' && !isSpace(*nameEnd))
                ++nameEnd;
            const std::string_view name(tag + 1, size_t(nameEnd - tag - 1));
            if (name.empty() || (rooted && open.empty()))
                return false;
            const char* close = tagEnd(nameEnd, end);
            if (close == end)
                return false;
            rooted = true;
            const bool empty = close[-1] == '/' && close - 1 >= nameEnd;
            if (empty) {
                if (runDepth == 0 && name == kRun)
                    out += '\n';
            } else {
                if (open.size() >= kDepthLimit)
                    return false;
                open.push_back(name);
                if (runDepth == 0 && name == kRun)
                    runDepth = open.size();
            }
            p = close + 1;
        }
    }
    return rooted && open.empty();
}

} // namespace

bool runs(QByteArrayView xml, QByteArray& out)
{
    const qsizetype start = out.size();
    bool read = false;
    if (xml.startsWith("\xFF\xFE") || xml.startsWith("\xFE\xFF")) {
        // UTF-16, which the format allows and nothing seen writes: read through a UTF-8 copy.
        QStringDecoder decoder(QStringDecoder::Utf16);
        const QByteArray utf8 = QString(decoder(xml)).toUtf8();
        read = !decoder.hasError() && scan(utf8.constData(), utf8.constData() + utf8.size(), out);
    } else {
        if (xml.startsWith("\xEF\xBB\xBF"))
            xml = xml.sliced(3);
        read = scan(xml.data(), xml.data() + xml.size(), out);
    }
    if (!read) {
        out.truncate(start);
        return false;
    }
    // A line each, with none after the last.
    if (out.size() > start)
        out.chop(1);
    return true;
}

} // namespace vorlex::SlideText
