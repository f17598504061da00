#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorlex {

// The program's one JSON value: every model and MCP message, tool input and stored record
// passes through it. Values are immutable; a copy shares the payload of the original (a
// reference count, never a deep copy), so a long conversation is cheap to hand around and
// safe to read from several threads at once. The values of one parsed text share blocks of
// memory: a member kept after its document is gone keeps those blocks (never the document's
// string texts or element lists) until it goes too.
class JSONValue {
public:
    enum class Kind : uint8_t { Bool, Number, String, Array, Object, Null };
    using Array = std::vector<JSONValue>;
    class Object;

    JSONValue() noexcept : m_kind(Kind::Null) { m_u.node = nullptr; }
    JSONValue(std::nullptr_t) noexcept : JSONValue() {}
    JSONValue(bool b) noexcept : m_kind(Kind::Bool) { m_u.boolean = b; }
    JSONValue(double x) noexcept : m_kind(Kind::Number) { m_u.number = x; }
    JSONValue(int x) noexcept : JSONValue(double(x)) {}
    JSONValue(int64_t x) noexcept : JSONValue(double(x)) {}
    // Every other integer type (sizes, counts) is a number too, rather than an ambiguous call.
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, int>
                 && !std::is_same_v<T, int64_t> && !std::is_same_v<T, char>
                 && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t>
                 && !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>)
    JSONValue(T x) noexcept : JSONValue(double(x))
    {
    }
    // A null pointer gives null.
    JSONValue(const char* text);
    JSONValue(std::string text);
    JSONValue(std::string_view text);
    JSONValue(const QString& text);
    JSONValue(Array items);
    JSONValue(Object members);

    JSONValue(const JSONValue& other) noexcept : m_kind(other.m_kind), m_u(other.m_u)
    {
        if (hasNode())
            m_u.node->refs.fetch_add(1, std::memory_order_relaxed);
    }
    JSONValue(JSONValue&& other) noexcept : m_kind(other.m_kind), m_u(other.m_u)
    {
        other.m_kind = Kind::Null;
    }
    JSONValue& operator=(const JSONValue& other) noexcept
    {
        JSONValue copy(other);
        swap(copy);
        return *this;
    }
    JSONValue& operator=(JSONValue&& other) noexcept
    {
        JSONValue taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~JSONValue()
    {
        if (hasNode())
            release();
    }
    void swap(JSONValue& other) noexcept
    {
        std::swap(m_kind, other.m_kind);
        std::swap(m_u, other.m_u);
    }

    static JSONValue object(std::initializer_list<std::pair<std::string, JSONValue>> members);
    static JSONValue array(std::initializer_list<JSONValue> items);

    Kind kind() const noexcept { return m_kind; }
    bool isNull() const noexcept { return m_kind == Kind::Null; }
    bool isBool() const noexcept { return m_kind == Kind::Bool; }
    bool isNumber() const noexcept { return m_kind == Kind::Number; }
    bool isString() const noexcept { return m_kind == Kind::String; }
    bool isArray() const noexcept { return m_kind == Kind::Array; }
    bool isObject() const noexcept { return m_kind == Kind::Object; }

    std::optional<bool> boolValue() const noexcept
    {
        return isBool() ? std::optional<bool>(m_u.boolean) : std::nullopt;
    }
    std::optional<double> numberValue() const noexcept
    {
        return isNumber() ? std::optional<double>(m_u.number) : std::nullopt;
    }
    // The UTF-8 text; nullptr when the value is not a string.
    const std::string* stringValue() const noexcept;
    // The string payload; empty when the value is not a string.
    QString toQString() const;
    const Array* arrayValue() const noexcept;
    const Object* objectValue() const noexcept;

    // The member under key (or under a canonically equivalent spelling of it) when this is an
    // object holding it; nullptr in every other case.
    const JSONValue* member(std::string_view key) const;

    // A number x with |x| <= 2^53, truncated toward zero; no value for anything else.
    std::optional<int64_t> intValue() const noexcept;

    // Strict JSON (RFC 8259) in UTF-8. Never fails: text that is not JSON, invalid UTF-8,
    // nesting deeper than maxDepth, and a number beyond the range of a double all give null.
    // A duplicate key, or one canonically equivalent to an earlier key, keeps the last value
    // under the first spelling.
    static JSONValue parse(std::string_view utf8);
    static JSONValue parse(const QByteArray& utf8);
    static JSONValue parse(const QString& text);
    static constexpr int maxDepth = 512;

    // Compact JSON text; "null" when the value cannot be written (a NaN or an infinity).
    std::string jsonString() const;
    QByteArray jsonBytes() const;

    // Same case and equal payloads; strings compare by Unicode canonical equivalence (bytes
    // that are not UTF-8 by the bytes alone), numbers by IEEE comparison, objects regardless
    // of member order.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    struct Arena;
    struct Node {
        std::atomic<uint32_t> refs{1};
        // Strings only: how the text is written. Verbatim: between quotes as it stands (valid
        // UTF-8, nothing to escape); Escapes: valid UTF-8 with characters to escape; Invalid:
        // bytes that are not UTF-8. Found out once, by the parser or by the first write.
        enum TextForm : uint8_t { Unknown, Verbatim, Escapes, Invalid };
        mutable std::atomic<uint8_t> textForm{Unknown};
        // The parsed document whose block holds this node; nullptr for a node of its own.
        Arena* arena = nullptr;
    };
    template <typename T>
    struct Payload;
    friend class JSONParser;
    friend class JSONWriter;

    template <typename T>
    static Node* newNode(T payload);
    static void destroyNode(Kind kind, Node* node) noexcept;
    static void settleDying() noexcept;
    bool hasNode() const noexcept { return uint8_t(uint8_t(m_kind) - uint8_t(Kind::String)) < 3; }
    void release() noexcept;
    template <typename T>
    const T& payload() const noexcept;

    Kind m_kind;
    union Storage {
        bool boolean;
        double number;
        Node* node;
    } m_u;
};

// The members of an object. Keys are strings, so they are unique up to canonical equivalence:
// a key is found, replaced and erased by any equivalent spelling, and keeps the bytes it was
// first inserted with. Keys that are not UTF-8 are matched by their bytes. Members are walked
// in the order they were first inserted, which callers must not rely on; equality ignores it.
class JSONValue::Object {
public:
    using value_type = std::pair<std::string, JSONValue>;
    using const_iterator = const value_type*;

    Object() noexcept = default;
    Object(const Object& other);
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    ~Object();

    void insert_or_assign(std::string key, JSONValue value);
    const JSONValue* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // True when the key was there.
    bool erase(std::string_view key);
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    void reserve(std::size_t n);
    const_iterator begin() const noexcept { return m_data; }
    const_iterator end() const noexcept { return m_data + m_size; }

private:
    friend class JSONValue;
    friend class JSONParser;
    friend class JSONWriter;

    // Small objects are searched in a line; from this size on a hash index over the
    // members keeps lookups and parsing of large maps linear.
    static constexpr std::size_t indexFrom = 16;

    struct CanonicalKeys;
    struct DropCanonicalKeys {
        void operator()(CanonicalKeys* keys) const noexcept;
    };

    // The position of the member with exactly these key bytes, or -1.
    long indexOf(std::string_view key) const noexcept;
    // The position of the member with exactly the key's bytes, else of one whose key is
    // equivalent to it, or -1. ascii tells whether the key is all ASCII (worked out only when
    // the exact search fails). canonical gets the key's canonical form when the key is UTF-8
    // that is not ASCII (else it is cleared).
    template <typename Ascii>
    long locate(std::string_view key, Ascii ascii, std::optional<std::string>& canonical) const;
    // Records where a new member's key goes by its canonical form, as locate gave it.
    void noteCanonical(std::optional<std::string>&& canonical, uint32_t position);
    void buildIndex();
    void indexInsert(uint32_t position);
    void appended();
    void destroyMembers() noexcept;
    // A parsed member: a repeated key keeps the last value. readable: how many bytes from the
    // key's start may be read; ascii: whether the parser saw only ASCII in the key.
    void insertParsed(std::string_view key, std::size_t readable, bool ascii, JSONValue&& value);

    value_type* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    // False for a parsed object, whose members share one block with the value's payload.
    bool m_ownsData = true;
    // Whether every key can be written as it stands (see Node::TextForm).
    mutable std::atomic<uint8_t> m_keyForm{0};
    uint32_t m_slotMask = 0;
    // Open addressing: slot holds position + 1, 0 is empty. Empty below indexFrom.
    std::unique_ptr<uint32_t[]> m_slots;
    // The canonical forms of the keys that are UTF-8 but not ASCII, made with the first one:
    // most objects have none, and their lookups never normalize anything.
    std::unique_ptr<CanonicalKeys, DropCanonicalKeys> m_canonical;
};

template <typename T>
struct JSONValue::Payload : JSONValue::Node {
    template <typename... A>
    explicit Payload(A&&... a) : value(std::forward<A>(a)...)
    {
    }
    T value;
};

template <typename T>
inline const T& JSONValue::payload() const noexcept
{
    return static_cast<const Payload<T>*>(m_u.node)->value;
}

inline const std::string* JSONValue::stringValue() const noexcept
{
    return isString() ? &payload<std::string>() : nullptr;
}

inline const JSONValue::Array* JSONValue::arrayValue() const noexcept
{
    return isArray() ? &payload<Array>() : nullptr;
}

inline const JSONValue::Object* JSONValue::objectValue() const noexcept
{
    return isObject() ? &payload<Object>() : nullptr;
}

inline const JSONValue* JSONValue::member(std::string_view key) const
{
    return isObject() ? payload<Object>().find(key) : nullptr;
}

} // namespace vorlex
