#include "foundation/JSONWriter.h"

#include "foundation/JSONText.h"

#include <algorithm>
#include <new>

namespace vorlex {

JSONWriter::~JSONWriter() = default;

void JSONWriter::grow(std::size_t n)
{
    const std::size_t capacity = std::max(m_capacity * 2, m_size + n);
    if (m_buffer == m_local) {
        m_heap = QByteArray(qsizetype(capacity), Qt::Uninitialized);
        std::memcpy(m_heap.data(), m_local, m_size);
    } else {
        // Grows in place where it can; the bytes so far stay.
        m_heap.resize(qsizetype(capacity));
    }
    m_buffer = m_heap.data();
    m_capacity = capacity;
}

void JSONWriter::reset()
{
    m_heap = QByteArray();
    m_buffer = m_local;
    m_capacity = localCapacity;
    m_size = 0;
    m_open.clear();
    m_keyPending = false;
    m_complete = false;
    m_failed = false;
}

std::string JSONWriter::take()
{
    std::string text(m_buffer, m_size);
    reset();
    return text;
}

// A long text leaves in the array it was written into, without a copy.
QByteArray JSONWriter::takeBytes()
{
    QByteArray bytes;
    if (m_buffer == m_local) {
        bytes = QByteArray(m_buffer, qsizetype(m_size));
    } else {
        m_heap.truncate(qsizetype(m_size));
        bytes = std::move(m_heap);
    }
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
    if (!beforeValue())
        return fail();
    writeString(QStringView(text));
    afterValue();
    return *this;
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

namespace {

// The escape of an ASCII character that JSON text cannot hold as it stands (a quote, a
// backslash, a control character), or of "/" for a writer that escapes it.
char* putEscape(char* out, unsigned char c)
{
    static constexpr char hex[] = "0123456789abcdef";
    char escaped = 0;
    switch (c) {
    case '"': escaped = '"'; break;
    case '\\': escaped = '\\'; break;
    case '/': escaped = '/'; break;
    case '\b': escaped = 'b'; break;
    case '\f': escaped = 'f'; break;
    case '\n': escaped = 'n'; break;
    case '\r': escaped = 'r'; break;
    case '\t': escaped = 't'; break;
    default: break;
    }
    if (escaped) {
        out[0] = '\\';
        out[1] = escaped;
        return out + 2;
    }
    std::memcpy(out, "\\u00", 4);
    out[4] = hex[c >> 4];
    out[5] = hex[c & 0xF];
    return out + 6;
}

} // namespace

// Copies runs of text that need nothing done and stops only where a byte must be escaped or
// replaced; the write position is kept in locals, so the output has room for the rest of the
// text, the quotes and 16 bytes of slack whenever a run is copied.
uint8_t JSONWriter::writeString(std::string_view text, bool utf8)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    char* out = room(text.size() + 2 + 16);
    char* limit = m_buffer + m_capacity;
    *out++ = '"';
    uint8_t form = JSONValue::Node::Verbatim;
    const char* run = p;
    for (;;) {
        const char* q = utf8 ? jsontext::escapeRun(p, end) : jsontext::plainRun(p, end);
        if (m_escapeSlashes)
            if (const void* slash = std::memchr(p, '/', std::size_t(q - p)))
                q = static_cast<const char*>(slash);
        if (q != end && static_cast<unsigned char>(*q) >= 0x80) {
            if (const int n = jsontext::utf8Length(q, end)) {
                p = q + n;
                continue; // valid UTF-8 stays in the run
            }
        }
        const std::size_t length = std::size_t(q - run);
        if (length <= 16 && end - run >= 16)
            std::memcpy(out, run, 16);
        else
            std::memcpy(out, run, length);
        out += length;
        if (q == end)
            break;
        // Room for this escape and the worst case of the rest.
        if (std::size_t(limit - out) < std::size_t(end - q) + 2 + 16 + 6) {
            m_size = std::size_t(out - m_buffer);
            grow(std::size_t(end - q) + 2 + 16 + 6);
            out = m_buffer + m_size;
            limit = m_buffer + m_capacity;
        }
        const auto c = static_cast<unsigned char>(*q);
        form = c >= 0x80 ? uint8_t(JSONValue::Node::Invalid) : std::max(form, uint8_t(JSONValue::Node::Escapes));
        p = run = q + 1;
        if (c >= 0x80) {
            std::memcpy(out, "\xEF\xBF\xBD", 3);
            out += 3;
        } else {
            out = putEscape(out, c);
        }
    }
    *out++ = '"';
    m_size = std::size_t(out - m_buffer);
    return form;
}

// The UTF-8 that QString::toUtf8 gives (a lone surrogate becomes "?"), escaped as writeString
// escapes it, in one pass: stores write many short texts, and converting each into a buffer of
// its own first cost as much as the writing. Runs of eight plain ASCII units are narrowed at once.
void JSONWriter::writeString(QStringView text)
{
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    put('"');
    while (p < end) {
        // A piece at a time, with room for its worst case (every unit a control character
        // written as \u00XX), so that a long text does not ask for six times its size.
        const char16_t* const stop = p + std::min<std::ptrdiff_t>(end - p, 4096);
        char* out = room(std::size_t(stop - p) * 6);
        writePiece(p, stop, end, out);
        m_size = std::size_t(out - m_buffer);
    }
    put('"');
}

// Writes the units from p to stop (a surrogate pair may end one past it, before end).
void JSONWriter::writePiece(const char16_t*& p, const char16_t* stop, const char16_t* end, char*& out) const
{
    while (p < stop) {
#if defined(__SSE2__)
        while (stop - p >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')), _mm_cmpeq_epi16(v, _mm_set1_epi16('\\'))),
                _mm_or_si128(_mm_cmplt_epi16(v, _mm_set1_epi16(0x20)),
                             _mm_cmpgt_epi16(v, _mm_set1_epi16(0x7E))));
            if (m_escapeSlashes)
                special = _mm_or_si128(special, _mm_cmpeq_epi16(v, _mm_set1_epi16('/')));
            if (_mm_movemask_epi8(special))
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
            out += 8;
            p += 8;
        }
        if (p == stop)
            break;
#endif
        const char16_t c = *p++;
        if (c < 0x80) {
            if (c == '"' || c == '\\' || c < 0x20 || (c == '/' && m_escapeSlashes))
                out = putEscape(out, static_cast<unsigned char>(c));
            else
                *out++ = char(c);
        } else if (c < 0x800) {
            out[0] = char(0xC0 | (c >> 6));
            out[1] = char(0x80 | (c & 0x3F));
            out += 2;
        } else if (!QChar::isSurrogate(c)) {
            out[0] = char(0xE0 | (c >> 12));
            out[1] = char(0x80 | ((c >> 6) & 0x3F));
            out[2] = char(0x80 | (c & 0x3F));
            out += 3;
        } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            const char32_t u = QChar::surrogateToUcs4(c, *p++);
            out[0] = char(0xF0 | (u >> 18));
            out[1] = char(0x80 | ((u >> 12) & 0x3F));
            out[2] = char(0x80 | ((u >> 6) & 0x3F));
            out[3] = char(0x80 | (u & 0x3F));
            out += 4;
        } else {
            *out++ = '?';
        }
    }
}

namespace {

// Text known to need no escapes, between quotes; needs room for 18 bytes more than the text.
// Short texts are copied in one or two 16-byte moves: below 16 bytes a std::string keeps its
// text in a buffer inside the object, so reading 16 bytes from it stays within the object.
inline char* copyQuoted(char* out, const std::string& text)
{
    const std::size_t n = text.size();
    const char* data = text.data();
    *out++ = '"';
    const auto offset = uintptr_t(data) - uintptr_t(&text);
    if (n < 16 && offset <= sizeof(std::string) - 16) {
        std::memcpy(out, data, 16);
    } else if (n >= 16 && n <= 32) {
        std::memcpy(out, data, 16);
        std::memcpy(out + n - 16, data + n - 16, 16);
    } else {
        std::memcpy(out, data, n);
    }
    out += n;
    *out++ = '"';
    return out;
}

} // namespace

namespace {

// The open containers of a tree being written: the usual shallow tree stays in the frame of
// writeTree, deeper ones spill to the heap.
struct OpenContainers {
    struct Frame {
        const JSONValue* items;                    // array elements, or
        const JSONValue::Object::value_type* members; // object members
        std::size_t count;
        std::size_t next;
        uint8_t keyForm;
    };
    static constexpr std::size_t local = 32;
    Frame frames[local];
    std::vector<Frame> spill;
    std::size_t size = 0;

    Frame& top() { return size <= local ? frames[size - 1] : spill[size - local - 1]; }
    void push(const Frame& f)
    {
        if (size < local)
            frames[size] = f;
        else
            spill.push_back(f);
        ++size;
    }
    void pop()
    {
        if (size > local)
            spill.pop_back();
        --size;
    }
};

// A parsed tree is many small blocks, and waiting on each in turn is most of the time a write
// takes; so the blocks of the next few values are asked for ahead of time (an object's members
// follow in the same block as the object).
inline void prefetchBlock(const JSONValue& v)
{
    if (const std::string* s = v.stringValue()) {
        __builtin_prefetch(s);
    } else if (const JSONValue::Array* a = v.arrayValue()) {
        __builtin_prefetch(a);
    } else if (const JSONValue::Object* o = v.objectValue()) {
        const char* block = reinterpret_cast<const char*>(o);
        __builtin_prefetch(block);
        __builtin_prefetch(block + 64);
        __builtin_prefetch(block + 128);
    }
}

constexpr std::size_t prefetchAhead = 4;

} // namespace


// Walks the tree with an explicit stack: values built by code may nest deeper than any stack.
// The write position lives in locals so that it stays in registers between the many small
// writes.
void JSONWriter::writeTree(const JSONValue& root)
{
    using Node = JSONValue::Node;
    char* out = m_buffer + m_size;
    char* limit = m_buffer + m_capacity;
    const auto sync = [&] { m_size = std::size_t(out - m_buffer); };
    const auto reload = [&] {
        out = m_buffer + m_size;
        limit = m_buffer + m_capacity;
    };
    const auto ensure = [&](std::size_t n) {
        if (std::size_t(limit - out) < n) {
            sync();
            grow(n);
            reload();
        }
    };
    // A string whose form is not known yet, or that needs escapes, takes the general path;
    // the first write records what it found.
    const auto escapedString = [&](const std::string& text, std::atomic<uint8_t>* form, bool utf8) {
        sync();
        const uint8_t found = writeString(text, utf8);
        reload();
        // What an escaped slash found says nothing of the text's own form.
        if (form && !m_escapeSlashes && form->load(std::memory_order_relaxed) == Node::Unknown)
            form->store(found, std::memory_order_relaxed);
    };

    OpenContainers open;
    const JSONValue* v = &root;
    for (;;) {
        ensure(jsontext::maxNumberLength + 8);
        switch (v->kind()) {
        case JSONValue::Kind::Null:
            std::memcpy(out, "null", 4);
            out += 4;
            break;
        case JSONValue::Kind::Bool:
            if (v->m_u.boolean) {
                std::memcpy(out, "true", 4);
                out += 4;
            } else {
                std::memcpy(out, "false", 5);
                out += 5;
            }
            break;
        case JSONValue::Kind::Number:
            out = jsontext::writeNumber(out, v->m_u.number);
            if (!out) {
                m_failed = true;
                return;
            }
            break;
        case JSONValue::Kind::String: {
            const std::string& text = v->payload<std::string>();
            auto& form = v->m_u.node->textForm;
            const uint8_t known = form.load(std::memory_order_relaxed);
            if (known == Node::Verbatim && !m_escapeSlashes) {
                ensure(text.size() + 18);
                out = copyQuoted(out, text);
            } else {
                escapedString(text, &form, known == Node::Escapes);
            }
            break;
        }
        case JSONValue::Kind::Array: {
            const JSONValue::Array& items = v->payload<JSONValue::Array>();
            *out++ = '[';
            if (items.empty()) {
                *out++ = ']';
                break;
            }
            for (std::size_t i = 0; i < std::min(items.size(), prefetchAhead); ++i)
                prefetchBlock(items[i]);
            open.push({items.data(), nullptr, items.size(), 0, Node::Unknown});
            break;
        }
        case JSONValue::Kind::Object: {
            const JSONValue::Object& members = v->payload<JSONValue::Object>();
            *out++ = '{';
            if (members.empty()) {
                *out++ = '}';
                break;
            }
            const auto* first = members.begin();
            for (std::size_t i = 0; i < std::min(members.size(), prefetchAhead); ++i)
                prefetchBlock(first[i].second);
            auto keyForm = members.m_keyForm.load(std::memory_order_relaxed);
            if (keyForm == Node::Unknown) {
                const bool verbatim = std::all_of(members.begin(), members.end(), [](const auto& m) {
                    return jsontext::isVerbatim(m.first.data(), m.first.data() + m.first.size());
                });
                keyForm = verbatim ? Node::Verbatim : Node::Invalid;
                members.m_keyForm.store(keyForm, std::memory_order_relaxed);
            }
            open.push({nullptr, first, members.size(), 0, keyForm});
            break;
        }
        }

        // Find the next value to write, closing finished containers on the way.
        for (;;) {
            if (open.size == 0) {
                sync();
                return;
            }
            OpenContainers::Frame& frame = open.top();
            ensure(2);
            if (frame.next == frame.count) {
                *out++ = frame.items ? ']' : '}';
                open.pop();
                continue;
            }
            const std::size_t i = frame.next++;
            if (i > 0)
                *out++ = ',';
            if (frame.items) {
                if (i + prefetchAhead < frame.count)
                    prefetchBlock(frame.items[i + prefetchAhead]);
                v = &frame.items[i];
            } else {
                if (i + prefetchAhead < frame.count)
                    prefetchBlock(frame.members[i + prefetchAhead].second);
                const std::string& key = frame.members[i].first;
                if (frame.keyForm == Node::Verbatim && !m_escapeSlashes) {
                    ensure(key.size() + 19);
                    out = copyQuoted(out, key);
                } else {
                    escapedString(key, nullptr, frame.keyForm == Node::Escapes);
                    ensure(1);
                }
                *out++ = ':';
                v = &frame.members[i].second;
            }
            break;
        }
    }
}

} // namespace vorlex
