#pragma once

#include "foundation/JSONValue.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vorlex {

// Writes compact JSON text in the order code gives members, so stores keep their keys in
// field order and request bodies read the way they were built. Strings are written as UTF-8
// with only quotes, backslashes and control characters escaped; a byte that is not UTF-8 is
// written as U+FFFD. Numbers follow the one rule of jsonString (integral and below 2^53 as an
// integer, else the shortest text of the double).
//
// Request bodies for the model clients are written with this writer; a JSONValue subtree in a
// body (a tool's input schema, a message of the conversation) goes in through value(), by the
// same rules as jsonString, so there is no separate tree for a serialiser.
class JSONWriter {
public:
    JSONWriter() = default;
    ~JSONWriter();
    JSONWriter(const JSONWriter&) = delete;
    JSONWriter& operator=(const JSONWriter&) = delete;

    JSONWriter& beginObject();
    JSONWriter& endObject();
    JSONWriter& beginArray();
    JSONWriter& endArray();
    JSONWriter& key(std::string_view name);

    JSONWriter& value(const JSONValue& v);
    JSONWriter& value(std::string_view text);
    JSONWriter& value(const std::string& text) { return value(std::string_view(text)); }
    JSONWriter& value(const QString& text);
    JSONWriter& value(const char* text);
    JSONWriter& value(bool b);
    JSONWriter& value(double x);
    JSONWriter& value(int64_t x) { return value(double(x)); }
    JSONWriter& value(int x) { return value(double(x)); }
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, int>
                 && !std::is_same_v<T, int64_t> && !std::is_same_v<T, char>)
    JSONWriter& value(T x)
    {
        return value(double(x));
    }
    JSONWriter& nullValue();

    // Writes "/" as "\/" in every text from here on, as some stores have always written it;
    // readers take both forms.
    void setEscapesSlashes(bool escapes) { m_escapeSlashes = escapes; }

    // True once exactly one complete value has been written with nothing invalid in it: false
    // after a NaN or an infinity, a misuse (a key outside an object, a value where a key
    // belongs, an unmatched end, a second top-level value), or while a container is open.
    bool ok() const { return !m_failed && m_complete; }

    // The text written so far; the writer starts over empty.
    std::string take();
    QByteArray takeBytes();

private:
    enum : uint8_t { InObject = 1, HasMembers = 2 };

    bool beforeValue();
    void afterValue()
    {
        if (m_open.empty())
            m_complete = true;
    }
    JSONWriter& fail()
    {
        m_failed = true;
        return *this;
    }
    void writeTree(const JSONValue& root);
    // Writes text between quotes with what must be escaped escaped; utf8 says the text is
    // known to be UTF-8. Returns the form found (JSONValue::Node::TextForm).
    uint8_t writeString(std::string_view text, bool utf8 = false);
    void writeString(QStringView text);
    void writePiece(const char16_t*& p, const char16_t* stop, const char16_t* end, char*& out) const;
    bool writeNumber(double x);
    char* room(std::size_t n)
    {
        if (m_capacity - m_size < n)
            grow(n);
        return m_buffer + m_size;
    }
    void grow(std::size_t n);
    void put(char c)
    {
        *room(1) = c;
        ++m_size;
    }
    void append(const char* p, std::size_t n)
    {
        std::memcpy(room(n), p, n);
        m_size += n;
    }
    void reset();

    // The text lives in the first m_size bytes of m_buffer: first a buffer inside the writer
    // (most texts are small), then m_heap, which grows by realloc (moving large blocks without
    // copying them) and is handed over whole by takeBytes.
    static constexpr std::size_t localCapacity = 256;
    char m_local[localCapacity];
    QByteArray m_heap;
    char* m_buffer = m_local;
    std::size_t m_capacity = localCapacity;
    std::size_t m_size = 0;
    std::vector<uint8_t> m_open;
    bool m_keyPending = false;
    bool m_complete = false;
    bool m_failed = false;
    bool m_escapeSlashes = false;
};

} // namespace vorlex
