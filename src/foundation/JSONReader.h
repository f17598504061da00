#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlex {

// Reads JSON text of a shape the caller knows in order, without building a tree: for stores
// whose files hold thousands of small records, where the tree cost more than the records.
// It takes only the plain forms a writer gives (keys without escapes, integers without a
// fraction or an exponent) and stops at anything else: each call returns false from then on,
// and the caller reads the text again through JSONValue, which decides what the text holds.
// It never accepts text that JSONValue::parse refuses.
class JSONReader {
public:
    explicit JSONReader(std::string_view utf8) : m_p(utf8.data()), m_end(utf8.data() + utf8.size()) {}

    bool ok() const { return !m_failed; }

    bool beginArray() { return expect('['); }
    bool beginObject() { return expect('{'); }
    // Before each item or member: true when one follows (after the comma it needs), false at
    // the container's end, which it consumes; first says no item has been read yet.
    bool more(bool first, char close)
    {
        if (m_failed)
            return false;
        skipSpace();
        if (m_p != m_end && *m_p == close) {
            ++m_p;
            return false;
        }
        return first || expect(',');
    }
    // A member's key, up to and including its colon; the view points into the text.
    bool key(std::string_view& name);
    // A string without escapes; the view points into the text.
    bool plainString(std::string_view& text);
    bool string(QString& text);
    bool integer(int64_t& number);
    // True (and consumed) when null comes next.
    bool null();
    // True when only white space is left.
    bool atEnd();

private:
    bool fail()
    {
        m_failed = true;
        return false;
    }
    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    bool expect(char c)
    {
        if (m_failed)
            return false;
        skipSpace();
        if (m_p == m_end || *m_p != c)
            return fail();
        ++m_p;
        return true;
    }
    // Reads a string's body past its opening quote, up to and including the closing quote:
    // escapes is set when the body holds any. Fails on invalid UTF-8 or a control character.
    bool scanString(const char*& begin, const char*& end, bool& escapes);
    bool unescape(const char* begin, const char* end);

    const char* m_p;
    const char* m_end;
    bool m_failed = false;
    // The text of an escaped string, reused from one string to the next.
    std::string m_scratch;
};

} // namespace vorlex
