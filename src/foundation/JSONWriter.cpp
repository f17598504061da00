#include "foundation/JSONWriter.h"

#include "foundation/JSONText.h"

#include <algorithm>

namespace vorlex {

void JSONWriter::grow(std::size_t n)
{
    m_out.resize(std::max({m_out.size() * 2, m_size + n, std::size_t(256)}));
}

void JSONWriter::reset()
{
    m_out = std::string();
    m_size = 0;
    m_open.clear();
    m_keyPending = false;
    m_complete = false;
    m_failed = false;
}

std::string JSONWriter::take()
{
    m_out.resize(m_size);
    std::string text = std::move(m_out);
    reset();
    return text;
}

QByteArray JSONWriter::takeBytes()
{
    QByteArray bytes(m_out.data(), qsizetype(m_size));
    reset();
    return bytes;
}

// Writes the comma a value needs; false where no value may stand.
bool JSONWriter::beforeValue()
{
    if (m_open.empty())
        return !m_complete;
    uint8_t& top = m_open.back();
    if (top & InObject) {
        if (!m_keyPending)
            return false;
        m_keyPending = false;
        return true;
    }
    if (top & HasMembers)
        put(',');
    top |= HasMembers;
    return true;
}

JSONWriter& JSONWriter::beginObject()
{
    if (!beforeValue())
        return fail();
    put('{');
    m_open.push_back(InObject);
    return *this;
}

JSONWriter& JSONWriter::endObject()
{
    if (m_open.empty() || !(m_open.back() & InObject) || m_keyPending)
        return fail();
    put('}');
    m_open.pop_back();
    afterValue();
    return *this;
}

JSONWriter& JSONWriter::beginArray()
{
    if (!beforeValue())
        return fail();
    put('[');
    m_open.push_back(0);
    return *this;
}

JSONWriter& JSONWriter::endArray()
{
    if (m_open.empty() || (m_open.back() & InObject))
        return fail();
    put(']');
    m_open.pop_back();
    afterValue();
    return *this;
}

JSONWriter& JSONWriter::key(std::string_view name)
{
    if (m_open.empty() || !(m_open.back() & InObject) || m_keyPending)
        return fail();
    if (m_open.back() & HasMembers)
        put(',');
    m_open.back() |= HasMembers;
    writeString(name);
    put(':');
    m_keyPending = true;
    return *this;
}

JSONWriter& JSONWriter::value(const JSONValue& v)
{
    if (!beforeValue())
        return fail();
    writeTree(v);
    afterValue();
    return *this;
}

JSONWriter& JSONWriter::value(std::string_view text)
{
    if (!beforeValue())
        return fail();
    writeString(text);
    afterValue();
    return *this;
}

JSONWriter& JSONWriter::value(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return value(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

JSONWriter& JSONWriter::value(const char* text)
{
    return text ? value(std::string_view(text)) : nullValue();
}

JSONWriter& JSONWriter::value(bool b)
{
    if (!beforeValue())
        return fail();
    if (b)
        append("true", 4);
    else
        append("false", 5);
    afterValue();
    return *this;
}

JSONWriter& JSONWriter::value(double x)
{
    if (!beforeValue())
        return fail();
    if (!writeNumber(x))
        return fail();
    afterValue();
    return *this;
}

JSONWriter& JSONWriter::nullValue()
{
    if (!beforeValue())
        return fail();
    append("null", 4);
    afterValue();
    return *this;
}

bool JSONWriter::writeNumber(double x)
{
    char* out = room(jsontext::maxNumberLength);
    char* end = jsontext::writeNumber(out, x);
    if (!end)
        return false;
    m_size += std::size_t(end - out);
    return true;
}

void JSONWriter::writeString(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    // Most strings need no escape at all: make room for them in one step.
    room(text.size() + 2);
    put('"');
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        const char* q = jsontext::plainRun(p, end);
        append(p, std::size_t(q - p));
        if (q == end)
            break;
        const auto c = static_cast<unsigned char>(*q);
        p = q + 1;
        if (c >= 0x80) {
            if (const int n = jsontext::utf8Length(q, end)) {
                append(q, std::size_t(n));
                p = q + n;
            } else {
                append("\xEF\xBF\xBD", 3);
            }
            continue;
        }
        char* out = room(6);
        out[0] = '\\';
        switch (c) {
        case '"': out[1] = '"'; break;
        case '\\': out[1] = '\\'; break;
        case '\b': out[1] = 'b'; break;
        case '\f': out[1] = 'f'; break;
        case '\n': out[1] = 'n'; break;
        case '\r': out[1] = 'r'; break;
        case '\t': out[1] = 't'; break;
        default:
            std::memcpy(out + 1, "u00", 3);
            out[4] = hex[c >> 4];
            out[5] = hex[c & 0xF];
            m_size += 6;
            continue;
        }
        m_size += 2;
    }
    put('"');
}

// Walks the tree with an explicit stack: values built by code may nest deeper than any stack.
void JSONWriter::writeTree(const JSONValue& root)
{
    struct Frame {
        const JSONValue* container;
        std::size_t next;
    };
    std::vector<Frame> open;
    const JSONValue* v = &root;
    for (;;) {
        switch (v->kind()) {
        case JSONValue::Kind::Null:
            append("null", 4);
            break;
        case JSONValue::Kind::Bool:
            if (*v->boolValue())
                append("true", 4);
            else
                append("false", 5);
            break;
        case JSONValue::Kind::Number:
            if (!writeNumber(*v->numberValue())) {
                m_failed = true;
                return;
            }
            break;
        case JSONValue::Kind::String:
            writeString(*v->stringValue());
            break;
        case JSONValue::Kind::Array:
            if (v->arrayValue()->empty()) {
                append("[]", 2);
            } else {
                put('[');
                open.push_back({v, 0});
            }
            break;
        case JSONValue::Kind::Object:
            if (v->objectValue()->empty()) {
                append("{}", 2);
            } else {
                put('{');
                open.push_back({v, 0});
            }
            break;
        }

        // Find the next value to write, closing finished containers on the way.
        for (;;) {
            if (open.empty())
                return;
            Frame& frame = open.back();
            if (const JSONValue::Array* items = frame.container->arrayValue()) {
                if (frame.next == items->size()) {
                    put(']');
                    open.pop_back();
                    continue;
                }
                if (frame.next > 0)
                    put(',');
                v = &(*items)[frame.next++];
                break;
            }
            const JSONValue::Object& members = *frame.container->objectValue();
            if (frame.next == members.size()) {
                put('}');
                open.pop_back();
                continue;
            }
            if (frame.next > 0)
                put(',');
            const auto& member = *(members.begin() + long(frame.next++));
            writeString(member.first);
            put(':');
            v = &member.second;
            break;
        }
    }
}

} // namespace vorlex
