#include "foundation/JSONValue.h"

#include "foundation/JSONText.h"
#include "foundation/JSONWriter.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace vorlex {

namespace {

bool isAscii(std::string_view s) noexcept
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isUtf8(std::string_view s) noexcept
{
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p != end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const int length = jsontext::utf8Length(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

// The NFC form of text, which two texts share exactly when they are canonically equivalent;
// nothing for bytes that are not UTF-8 (they are only ever equal to the same bytes).
std::optional<std::string> canonicalForm(std::string_view text)
{
    if (text.size() > size_t(INT32_MAX) || !isUtf8(text))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    const icu::StringPiece piece(text.data(), int32_t(text.size()));
    if (U_SUCCESS(status) && nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status))
        return std::string(text);
    std::string normalized;
    status = U_ZERO_ERROR;
    icu::StringByteSink<std::string> sink(&normalized, int32_t(text.size()));
    nfc->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status))
        return std::string(text);
    return normalized;
}

// Canonical equivalence: equal bytes are equal text; two different ASCII texts never are, nor
// are bytes that are not UTF-8; anything else is decided on the NFC forms.
bool sameText(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    if (isAscii(a) && isAscii(b))
        return false;
    const std::optional<std::string> x = canonicalForm(a);
    const std::optional<std::string> y = canonicalForm(b);
    return x && y && *x == *y;
}

// Containers free their children by plain recursion down to this depth; below it the rest of
// a (code-built, arbitrarily deep) tree is freed from a work list so the stack stays flat.
constexpr unsigned recursiveReleaseDepth = 64;
thread_local unsigned t_releaseDepth = 0;

// Nodes of one document freed during the current release, not yet taken off its count.
struct DyingNodes {
    void* arena = nullptr;
    uint64_t nodes = 0;
};
thread_local DyingNodes t_dying;

// Keys and short strings are copied as this many bytes and then cut to their length, while the
// input has that many bytes left: memcpy picks its way by size, and texts of ever-changing
// lengths would make that choice a wrong guess most of the time. 15 bytes fit in a string's
// own buffer.
constexpr std::size_t shortText = 15;

// Most keys of an object differ in length or first byte; test those before comparing bytes.
inline bool sameKey(const std::string& a, std::string_view b) noexcept
{
    return a.size() == b.size() && (b.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), b.size()) == 0));
}

} // namespace

// ---- nodes -----------------------------------------------------------------------------

// The node blocks of one parsed document, carved one after another out of a few large chunks:
// parsing allocates them without a call into malloc, and they lie in about the order a walk
// reads them. Every node still has its own reference count and frees what it owns (a long
// string's text, an array's elements) when it dies; the chunks go when the last node does, so
// a member kept alive keeps only its document's node blocks.
struct JSONValue::Arena {
    // Added while the parser still allocates, so that nodes dying meanwhile never end it.
    static constexpr uint64_t building = uint64_t(1) << 62;
    std::atomic<uint64_t> live{building};
    // Each chunk begins with the address of the next; the one holding this Arena is last.
    void* chunks = nullptr;

    static void destroy(Arena* arena) noexcept
    {
        for (void* chunk = arena->chunks; chunk;) {
            void* next = *static_cast<void**>(chunk);
            ::operator delete(chunk);
            chunk = next;
        }
    }
};

template <typename T>
JSONValue::Node* JSONValue::newNode(T payload)
{
    void* block = ::operator new(sizeof(Payload<T>));
    return new (block) Payload<T>(std::move(payload));
}

void JSONValue::destroyNode(Kind kind, Node* node) noexcept
{
    switch (kind) {
    case Kind::String:
        static_cast<Payload<std::string>*>(node)->~Payload();
        break;
    case Kind::Array:
        static_cast<Payload<Array>*>(node)->~Payload();
        break;
    case Kind::Object:
        static_cast<Payload<Object>*>(node)->~Payload();
        break;
    default:
        return;
    }
    if (Arena* arena = node->arena) {
        // Counted here and taken off in one step when the outermost release ends: a dying
        // document would otherwise pay an atomic operation per node.
        if (t_dying.arena != arena) {
            settleDying();
            t_dying.arena = arena;
        }
        ++t_dying.nodes;
    } else {
        ::operator delete(node);
    }
}

void JSONValue::settleDying() noexcept
{
    if (auto* arena = static_cast<Arena*>(t_dying.arena)) {
        const uint64_t nodes = t_dying.nodes;
        t_dying = {};
        if (arena->live.fetch_sub(nodes, std::memory_order_acq_rel) == nodes)
            Arena::destroy(arena);
    }
}

// ---- construction ----------------------------------------------------------------------

JSONValue::JSONValue(const char* text) : JSONValue()
{
    if (text)
        *this = JSONValue(std::string(text));
}

JSONValue::JSONValue(std::string text) : m_kind(Kind::String)
{
    m_u.node = newNode(std::move(text));
}

JSONValue::JSONValue(std::string_view text) : JSONValue(std::string(text)) {}

JSONValue::JSONValue(const QString& text) : JSONValue(text.toStdString()) {}

JSONValue::JSONValue(Array items) : m_kind(Kind::Array)
{
    m_u.node = newNode(std::move(items));
}

JSONValue::JSONValue(Object members) : m_kind(Kind::Object)
{
    m_u.node = newNode(std::move(members));
}

JSONValue JSONValue::object(std::initializer_list<std::pair<std::string, JSONValue>> members)
{
    Object object;
    object.reserve(members.size());
    for (const auto& [key, value] : members)
        object.insert_or_assign(key, value);
    return JSONValue(std::move(object));
}

JSONValue JSONValue::array(std::initializer_list<JSONValue> items)
{
    return JSONValue(Array(items));
}

// The last reference frees the payload. A sole owner needs no atomic decrement: nobody else
// can take a new reference to a node only it can see.
void JSONValue::release() noexcept
{
    Node* node = m_u.node;
    if (node->refs.load(std::memory_order_acquire) != 1
        && node->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (m_kind == Kind::String || t_releaseDepth < recursiveReleaseDepth) {
        ++t_releaseDepth;
        destroyNode(m_kind, node);
        if (--t_releaseDepth == 0)
            settleDying();
        return;
    }

    // Deep: move the children of each dying container onto a work list before freeing it,
    // so freeing never recurses further.
    std::vector<JSONValue> work;
    const auto freeFlat = [&work](Kind kind, Node* dying) {
        if (kind == Kind::Array) {
            for (JSONValue& item : static_cast<Payload<Array>*>(dying)->value)
                if (item.hasNode())
                    work.push_back(std::move(item));
        } else {
            Object& members = static_cast<Payload<Object>*>(dying)->value;
            for (uint32_t i = 0; i < members.m_size; ++i)
                if (members.m_data[i].second.hasNode())
                    work.push_back(std::move(members.m_data[i].second));
        }
        destroyNode(kind, dying);
    };
    freeFlat(m_kind, node);
    while (!work.empty()) {
        JSONValue value = std::move(work.back());
        work.pop_back();
        if (value.m_kind != Kind::Array && value.m_kind != Kind::Object)
            continue; // a string frees itself
        Node* child = value.m_u.node;
        const Kind kind = value.m_kind;
        value.m_kind = Kind::Null;
        if (child->refs.load(std::memory_order_acquire) == 1
            || child->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            freeFlat(kind, child);
    }
}

// ---- reading ---------------------------------------------------------------------------

QString JSONValue::toQString() const
{
    if (const std::string* s = stringValue())
        return QString::fromUtf8(s->data(), qsizetype(s->size()));
    return {};
}

std::optional<int64_t> JSONValue::intValue() const noexcept
{
    if (!isNumber())
        return std::nullopt;
    const double x = m_u.number;
    if (!std::isfinite(x) || std::fabs(x) > 9007199254740992.0)
        return std::nullopt;
    return static_cast<int64_t>(x);
}

// ---- equality --------------------------------------------------------------------------

bool operator==(const JSONValue& a, const JSONValue& b)
{
    using Kind = JSONValue::Kind;
    // Containers still being compared; an explicit stack, since code can build values far
    // deeper than the parser would accept.
    struct Frame {
        const JSONValue* a;
        const JSONValue* b;
        std::size_t next;
    };
    std::vector<Frame> open;

    const auto compare = [&open](const JSONValue& x, const JSONValue& y) {
        if (x.m_kind != y.m_kind)
            return false;
        switch (x.m_kind) {
        case Kind::Null:
            return true;
        case Kind::Bool:
            return x.m_u.boolean == y.m_u.boolean;
        case Kind::Number:
            return x.m_u.number == y.m_u.number;
        case Kind::String:
            return x.m_u.node == y.m_u.node || sameText(x.payload<std::string>(), y.payload<std::string>());
        case Kind::Array:
        case Kind::Object:
            break;
        }
        if (x.m_u.node == y.m_u.node)
            return true;
        const std::size_t size =
            x.isArray() ? x.payload<JSONValue::Array>().size() : x.payload<JSONValue::Object>().size();
        const std::size_t otherSize =
            y.isArray() ? y.payload<JSONValue::Array>().size() : y.payload<JSONValue::Object>().size();
        if (size != otherSize)
            return false;
        if (size > 0)
            open.push_back({&x, &y, 0});
        return true;
    };

    if (!compare(a, b))
        return false;
    while (!open.empty()) {
        const Frame frame = open.back();
        if (frame.a->isArray()) {
            const auto& xs = frame.a->payload<JSONValue::Array>();
            if (frame.next == xs.size()) {
                open.pop_back();
                continue;
            }
            ++open.back().next;
            if (!compare(xs[frame.next], frame.b->payload<JSONValue::Array>()[frame.next]))
                return false;
        } else {
            const auto& xs = frame.a->payload<JSONValue::Object>();
            if (frame.next == xs.size()) {
                open.pop_back();
                continue;
            }
            ++open.back().next;
            const auto& member = *(xs.begin() + long(frame.next));
            const std::string& key = member.first;
            const JSONValue& value = member.second;
            // Keys are unique up to equivalence on both sides, so matching each of the first
            // object's keys in the second, with sizes equal, pairs the members one to one.
            const JSONValue* other = frame.b->payload<JSONValue::Object>().find(key);
            if (!other || !compare(value, *other))
                return false;
        }
    }
    return true;
}

// ---- writing ---------------------------------------------------------------------------

std::string JSONValue::jsonString() const
{
    JSONWriter writer;
    writer.value(*this);
    return writer.ok() ? writer.take() : std::string("null");
}

QByteArray JSONValue::jsonBytes() const
{
    JSONWriter writer;
    writer.value(*this);
    return writer.ok() ? writer.takeBytes() : QByteArrayLiteral("null");
}

// ---- object ----------------------------------------------------------------------------

struct JSONValue::Object::CanonicalKeys {
    std::unordered_map<std::string, uint32_t> positions;
};

void JSONValue::Object::DropCanonicalKeys::operator()(CanonicalKeys* keys) const noexcept { delete keys; }

JSONValue::Object::Object(const Object& other) : m_keyForm(other.m_keyForm.load(std::memory_order_relaxed))
{
    reserve(other.m_size);
    for (const value_type& member : other)
        new (m_data + m_size++) value_type(member);
    if (other.m_slots) {
        m_slotMask = other.m_slotMask;
        m_slots.reset(new uint32_t[m_slotMask + 1]);
        std::memcpy(m_slots.get(), other.m_slots.get(), (m_slotMask + 1) * sizeof(uint32_t));
    }
    if (other.m_canonical)
        m_canonical.reset(new CanonicalKeys(*other.m_canonical));
}

JSONValue::Object::Object(Object&& other) noexcept
{
    *this = std::move(other);
}

JSONValue::Object& JSONValue::Object::operator=(const Object& other)
{
    if (this != &other)
        *this = Object(other);
    return *this;
}

JSONValue::Object& JSONValue::Object::operator=(Object&& other) noexcept
{
    if (this == &other)
        return *this;
    destroyMembers();
    if (other.m_ownsData) {
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    } else {
        // Members in another value's block cannot change hands; move them one by one.
        reserve(other.m_size);
        for (uint32_t i = 0; i < other.m_size; ++i)
            new (m_data + m_size++) value_type(std::move(other.m_data[i]));
        other.destroyMembers();
    }
    m_slots = std::move(other.m_slots);
    m_slotMask = std::exchange(other.m_slotMask, 0);
    m_canonical = std::move(other.m_canonical);
    m_keyForm.store(other.m_keyForm.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

JSONValue::Object::~Object()
{
    destroyMembers();
}

void JSONValue::Object::destroyMembers() noexcept
{
    for (uint32_t i = 0; i < m_size; ++i)
        m_data[i].~value_type();
    if (m_ownsData)
        ::operator delete(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
    m_ownsData = true;
}

void JSONValue::Object::reserve(std::size_t n)
{
    if (n <= m_capacity)
        return;
    auto* data = static_cast<value_type*>(::operator new(n * sizeof(value_type)));
    for (uint32_t i = 0; i < m_size; ++i) {
        new (data + i) value_type(std::move(m_data[i]));
        m_data[i].~value_type();
    }
    if (m_ownsData)
        ::operator delete(m_data);
    m_data = data;
    m_capacity = uint32_t(n);
    m_ownsData = true;
}

long JSONValue::Object::indexOf(std::string_view key) const noexcept
{
    if (!m_slots) {
        for (uint32_t i = 0; i < m_size; ++i)
            if (sameKey(m_data[i].first, key))
                return long(i);
        return -1;
    }
    for (std::size_t slot = std::hash<std::string_view>{}(key) & m_slotMask;; slot = (slot + 1) & m_slotMask) {
        const uint32_t entry = m_slots[slot];
        if (entry == 0)
            return -1;
        if (m_data[entry - 1].first == key)
            return long(entry - 1);
    }
}

void JSONValue::Object::buildIndex()
{
    std::size_t capacity = 32;
    while (capacity < std::size_t(m_size) * 2)
        capacity *= 2;
    m_slots.reset(new uint32_t[capacity]());
    m_slotMask = uint32_t(capacity - 1);
    for (uint32_t i = 0; i < m_size; ++i)
        indexInsert(i);
}

void JSONValue::Object::indexInsert(uint32_t position)
{
    std::size_t slot = std::hash<std::string_view>{}(m_data[position].first) & m_slotMask;
    while (m_slots[slot] != 0)
        slot = (slot + 1) & m_slotMask;
    m_slots[slot] = position + 1;
}

template <typename Ascii>
long JSONValue::Object::locate(std::string_view key, Ascii ascii, std::optional<std::string>& canonical) const
{
    canonical.reset();
    const long exact = indexOf(key);
    if (exact >= 0)
        return exact;
    // An ASCII key is its own canonical form; only a key that is not ASCII can be equivalent to it.
    if (ascii()) {
        if (!m_canonical)
            return -1;
        const auto found = m_canonical->positions.find(std::string(key));
        return found == m_canonical->positions.end() ? -1 : long(found->second);
    }
    canonical = canonicalForm(key);
    if (!canonical)
        return -1;
    if (*canonical != key) {
        if (const long i = indexOf(*canonical); i >= 0)
            return i;
    }
    if (!m_canonical)
        return -1;
    const auto found = m_canonical->positions.find(*canonical);
    return found == m_canonical->positions.end() ? -1 : long(found->second);
}

const JSONValue* JSONValue::Object::find(std::string_view key) const
{
    std::optional<std::string> canonical;
    const long i = locate(key, [key] { return isAscii(key); }, canonical);
    return i < 0 ? nullptr : &m_data[i].second;
}

void JSONValue::Object::noteCanonical(std::optional<std::string>&& canonical, uint32_t position)
{
    if (!canonical)
        return;
    if (!m_canonical)
        m_canonical.reset(new CanonicalKeys);
    m_canonical->positions.emplace(std::move(*canonical), position);
}

void JSONValue::Object::appended()
{
    if (m_slots && std::size_t(m_size) * 2 <= std::size_t(m_slotMask) + 1)
        indexInsert(m_size - 1);
    else if (m_size >= indexFrom)
        buildIndex();
}

void JSONValue::Object::insert_or_assign(std::string key, JSONValue value)
{
    std::optional<std::string> canonical;
    if (const long i = locate(key, [&key] { return isAscii(key); }, canonical); i >= 0) {
        m_data[i].second = std::move(value);
        return;
    }
    if (m_size == m_capacity)
        reserve(std::max<std::size_t>(4, std::size_t(m_capacity) * 2));
    new (m_data + m_size++) value_type(std::move(key), std::move(value));
    m_keyForm.store(Node::Unknown, std::memory_order_relaxed);
    noteCanonical(std::move(canonical), m_size - 1);
    appended();
}

void JSONValue::Object::insertParsed(std::string_view key, std::size_t readable, bool ascii, JSONValue&& value)
{
    std::optional<std::string> canonical;
    if (const long i = locate(key, [ascii] { return ascii; }, canonical); i >= 0) {
        m_data[i].second = std::move(value);
        return;
    }
    noteCanonical(std::move(canonical), m_size);
    if (key.size() < shortText && readable >= shortText) {
        auto* member = new (m_data + m_size++) value_type(
            std::piecewise_construct, std::forward_as_tuple(key.data(), shortText), std::forward_as_tuple(std::move(value)));
        member->first.resize(key.size());
    } else {
        new (m_data + m_size++)
            value_type(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(std::move(value)));
    }
    appended();
}

bool JSONValue::Object::erase(std::string_view key)
{
    std::optional<std::string> canonical;
    const long i = locate(key, [key] { return isAscii(key); }, canonical);
    if (i < 0)
        return false;
    std::move(m_data + i + 1, m_data + m_size, m_data + i);
    m_data[--m_size].~value_type();
    if (m_canonical) {
        auto& positions = m_canonical->positions;
        for (auto it = positions.begin(); it != positions.end();) {
            if (it->second == uint32_t(i)) {
                it = positions.erase(it);
                continue;
            }
            if (it->second > uint32_t(i))
                --it->second;
            ++it;
        }
    }
    if (m_size >= indexFrom) {
        buildIndex();
    } else {
        m_slots.reset();
        m_slotMask = 0;
    }
    return true;
}

// ---- parsing ---------------------------------------------------------------------------

// Strict RFC 8259 over UTF-8, without recursion: open containers are frames, and the finished
// members and elements of every open container wait on two shared stacks until it closes.
class JSONParser {
public:
    // A member of an open object. Its key stays where it was read (in the input, or for a key
    // with escapes in keyText) until the object closes and the key is built in place.
    struct Member {
        std::size_t keyAt;
        uint32_t keyLength;
        bool keyUnescaped;
        bool keyVerbatim;
        bool keyAscii;
        JSONValue value;
    };

    // Scratch space reused by every parse on a thread, so small messages allocate only what
    // they keep.
    struct Scratch {
        struct Frame {
            bool object;
            uint32_t start;
        };
        std::vector<Frame> frames;
        std::vector<JSONValue> items;
        std::vector<Member> members;
        std::string unescaped;
        std::string keyText;

        void reset()
        {
            frames.clear();
            items.clear();
            members.clear();
            keyText.clear();
            // Do not keep the memory of one huge document for the life of the thread.
            constexpr std::size_t keepBytes = 1 << 20;
            if (items.capacity() * sizeof(JSONValue) > keepBytes)
                std::vector<JSONValue>().swap(items);
            if (members.capacity() * sizeof(Member) > keepBytes)
                std::vector<Member>().swap(members);
            if (unescaped.capacity() > keepBytes)
                std::string().swap(unescaped);
            if (keyText.capacity() > keepBytes)
                std::string().swap(keyText);
        }
    };

    JSONParser(std::string_view text, Scratch& scratch)
        : m_begin(text.data()), m_p(text.data()), m_end(text.data() + text.size()), m_s(scratch),
          m_chunkSize(std::clamp<std::size_t>(text.size() * 4, 512, 64 * 1024))
    {
    }
    JSONParser(const JSONParser&) = delete;
    JSONParser& operator=(const JSONParser&) = delete;
    // From here on the document's nodes alone decide when its chunks go.
    ~JSONParser()
    {
        if (!m_arena)
            return;
        const uint64_t bias = JSONValue::Arena::building - m_allocated;
        if (m_arena->live.fetch_sub(bias, std::memory_order_acq_rel) == bias)
            JSONValue::Arena::destroy(m_arena);
    }

    JSONValue run();

private:
    void skipSpace() noexcept
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    [[gnu::always_inline]] bool openKey();
    [[gnu::always_inline]] bool scalar(JSONValue& out);
    // Most keys and many strings are short and plain: the whole body and its closing quote lie
    // in the next 16 bytes. Takes such a body (after the opening quote) without the general
    // scan; false leaves m_p alone.
    bool shortString(std::string_view& out) noexcept
    {
#if defined(__SSE2__)
        if (m_end - m_p >= 16) {
            const unsigned mask = jsontext::specialMask16(m_p);
            if (mask) {
                const unsigned at = unsigned(__builtin_ctz(mask));
                if (m_p[at] == '"') {
                    out = std::string_view(m_p, at);
                    m_p += at + 1;
                    return true;
                }
            }
        }
#endif
        (void)out;
        return false;
    }
    bool string(std::string_view& out, bool& verbatim);
    bool escape(bool& verbatim);
    bool hex4(uint32_t& out);
    [[gnu::always_inline]] bool number(JSONValue& out);
    [[gnu::always_inline]] bool literal(const char* word, std::size_t length);
    JSONValue close();

    static JSONValue fromNode(JSONValue::Kind kind, JSONValue::Node* node) noexcept
    {
        JSONValue v;
        v.m_kind = kind;
        v.m_u.node = node;
        return v;
    }

    // A node block in the document's chunks, with room for extra bytes after it.
    template <typename T, typename... A>
    JSONValue::Payload<T>* newNode(std::size_t extra, A&&... args)
    {
        const std::size_t bytes = (sizeof(JSONValue::Payload<T>) + extra + 7) & ~std::size_t(7);
        if (std::size_t(m_limit - m_next) < bytes)
            newChunk(bytes);
        auto* node = new (m_next) JSONValue::Payload<T>(std::forward<A>(args)...);
        node->arena = m_arena;
        m_next += bytes;
        ++m_allocated;
        return node;
    }

    void newChunk(std::size_t bytes)
    {
        const std::size_t header = (sizeof(void*) + sizeof(JSONValue::Arena) + 7) & ~std::size_t(7);
        const std::size_t size = std::max(m_chunkSize, bytes + header);
        m_chunkSize = std::min<std::size_t>(m_chunkSize * 2, 1 << 20);
        char* chunk = static_cast<char*>(::operator new(size));
        char* start = chunk + sizeof(void*);
        if (!m_arena) {
            m_arena = new (start) JSONValue::Arena();
            *reinterpret_cast<void**>(chunk) = nullptr;
            start = chunk + header;
        } else {
            *reinterpret_cast<void**>(chunk) = m_arena->chunks;
        }
        m_arena->chunks = chunk;
        m_next = start;
        m_limit = chunk + size;
    }

    const char* const m_begin;
    const char* m_p;
    const char* const m_end;
    Scratch& m_s;
    JSONValue::Arena* m_arena = nullptr;
    char* m_next = nullptr;
    char* m_limit = nullptr;
    std::size_t m_chunkSize;
    uint64_t m_allocated = 0;
};

JSONValue JSONParser::run()
{
    JSONValue value;
    for (;;) {
        skipSpace();
        if (m_p == m_end)
            return {};
        const char c = *m_p;
        if (c == '[' || c == '{') {
            if (m_s.frames.size() == JSONValue::maxDepth)
                return {};
            ++m_p;
            const bool object = c == '{';
            m_s.frames.push_back({object, uint32_t(object ? m_s.members.size() : m_s.items.size())});
            skipSpace();
            if (m_p == m_end || *m_p != (object ? '}' : ']')) {
                if (object && !openKey())
                    return {};
                continue; // on to the first member
            }
            ++m_p;
            value = close();
        } else if (!scalar(value)) {
            return {};
        }

        // A value is complete: hand it to the open container, then close every container
        // that it completes.
        for (;;) {
            if (m_s.frames.empty()) {
                skipSpace();
                return m_p == m_end ? std::move(value) : JSONValue();
            }
            const bool object = m_s.frames.back().object;
            if (object)
                m_s.members.back().value = std::move(value);
            else
                m_s.items.push_back(std::move(value));
            skipSpace();
            if (m_p == m_end)
                return {};
            const char d = *m_p++;
            if (d == ',') {
                if (object && !openKey())
                    return {};
                break;
            }
            if (d != (object ? '}' : ']'))
                return {};
            value = close();
        }
    }
}

JSONValue JSONParser::close()
{
    const auto frame = m_s.frames.back();
    m_s.frames.pop_back();
    if (frame.object) {
        const auto first = m_s.members.begin() + frame.start;
        // The members live in the node's block, right after it.
        const std::size_t count = std::size_t(m_s.members.end() - first);
        using Member = JSONValue::Object::value_type;
        static_assert(sizeof(JSONValue::Payload<JSONValue::Object>) % alignof(Member) == 0);
        auto* node = newNode<JSONValue::Object>(count * sizeof(Member));
        JSONValue::Object& object = node->value;
        object.m_data = reinterpret_cast<Member*>(node + 1);
        object.m_capacity = uint32_t(count);
        object.m_ownsData = false;
        bool verbatim = true;
        for (auto m = first; m != m_s.members.end(); ++m) {
            const char* key = (m->keyUnescaped ? m_s.keyText.data() : m_begin) + m->keyAt;
            const char* readableEnd = m->keyUnescaped ? m_s.keyText.data() + m_s.keyText.size() : m_end;
            object.insertParsed(std::string_view(key, m->keyLength), std::size_t(readableEnd - key), m->keyAscii,
                                std::move(m->value));
            verbatim = verbatim && m->keyVerbatim;
        }
        object.m_keyForm.store(verbatim ? JSONValue::Node::Verbatim : JSONValue::Node::Escapes,
                               std::memory_order_relaxed);
        m_s.members.erase(first, m_s.members.end());
        return fromNode(JSONValue::Kind::Object, node);
    }
    const auto first = m_s.items.begin() + frame.start;
    auto* node = newNode<JSONValue::Array>(0, std::make_move_iterator(first), std::make_move_iterator(m_s.items.end()));
    m_s.items.erase(first, m_s.items.end());
    return fromNode(JSONValue::Kind::Array, node);
}

// A member's key and colon; its value follows.
inline bool JSONParser::openKey()
{
    skipSpace();
    if (m_p == m_end || *m_p != '"')
        return false;
    ++m_p;
    std::string_view key;
    bool verbatim = true;
    // A key the short scan takes holds no special byte, and so nothing but ASCII.
    bool ascii = shortString(key);
    if (!ascii) {
        if (!string(key, verbatim))
            return false;
        ascii = isAscii(key);
    }
    skipSpace();
    if (m_p == m_end || *m_p != ':')
        return false;
    ++m_p;
    const bool unescaped = key.data() == m_s.unescaped.data();
    std::size_t at;
    if (unescaped) {
        at = m_s.keyText.size();
        m_s.keyText.append(key);
    } else {
        at = std::size_t(key.data() - m_begin);
    }
    m_s.members.push_back({at, uint32_t(key.size()), unescaped, verbatim, ascii, JSONValue()});
    return true;
}

inline bool JSONParser::scalar(JSONValue& out)
{
    switch (*m_p) {
    case '"': {
        ++m_p;
        std::string_view text;
        bool verbatim = true;
        if (!shortString(text) && !string(text, verbatim))
            return false;
        const bool inInput = text.data() != m_s.unescaped.data();
        JSONValue::Payload<std::string>* node;
        if (inInput && text.size() < shortText && m_end - text.data() >= std::ptrdiff_t(shortText)) {
            node = newNode<std::string>(0, text.data(), shortText);
            node->value.resize(text.size());
        } else {
            node = newNode<std::string>(0, text.data(), text.size());
        }
        node->textForm.store(verbatim ? JSONValue::Node::Verbatim : JSONValue::Node::Escapes,
                             std::memory_order_relaxed);
        out = fromNode(JSONValue::Kind::String, node);
        return true;
    }
    case 't':
        out = JSONValue(true);
        return literal("true", 4);
    case 'f':
        out = JSONValue(false);
        return literal("false", 5);
    case 'n':
        out = JSONValue();
        return literal("null", 4);
    default:
        return number(out);
    }
}

inline bool JSONParser::literal(const char* word, std::size_t length)
{
    if (std::size_t(m_end - m_p) < length || std::memcmp(m_p, word, length) != 0)
        return false;
    m_p += length;
    return true;
}

// The body of a string after its opening quote. Without escapes the result points into the
// input; with them, into the scratch buffer (valid until the next string). verbatim tells
// whether the text can be written back without escapes.
bool JSONParser::string(std::string_view& out, bool& verbatim)
{
    const char* const start = m_p;
    const char* p = m_p;
    const char* run = start;
    bool escaped = false;
    verbatim = true;
    for (;;) {
        p = jsontext::plainRun(p, m_end);
        if (p == m_end)
            return false;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            if (escaped) {
                m_s.unescaped.append(run, p);
                out = m_s.unescaped;
            } else {
                out = std::string_view(start, std::size_t(p - start));
            }
            m_p = p + 1;
            return true;
        }
        if (c == '\\') {
            if (!escaped) {
                m_s.unescaped.clear();
                escaped = true;
            }
            m_s.unescaped.append(run, p);
            m_p = p;
            if (!escape(verbatim))
                return false;
            p = run = m_p;
            continue;
        }
        if (c < 0x20)
            return false;
        // Non-ASCII text tends to come in runs of sequences.
        do {
            const int length = jsontext::utf8LengthAt(p, m_end);
            if (length == 0)
                return false;
            p += length;
        } while (p != m_end && static_cast<unsigned char>(*p) >= 0x80);
    }
}

bool JSONParser::hex4(uint32_t& out)
{
    if (!jsontext::readHex4(m_p, m_end, out))
        return false;
    m_p += 4;
    return true;
}

// One escape sequence at m_p, appended to the scratch buffer as UTF-8. A \u escape of half a
// surrogate pair must be followed by the other half; alone it names no character.
bool JSONParser::escape(bool& verbatim)
{
    if (m_end - m_p < 2)
        return false;
    const char e = m_p[1];
    m_p += 2;
    std::string& out = m_s.unescaped;
    char simple;
    switch (e) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': out.push_back('/'); return true;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': simple = 0; break;
    default: return false;
    }
    if (simple) {
        out.push_back(simple);
        verbatim = false;
        return true;
    }
    uint32_t cp;
    if (!hex4(cp))
        return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF)
        return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        uint32_t low;
        if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
            return false;
        m_p += 2;
        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
            return false;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (cp < 0x20 || cp == '"' || cp == '\\')
        verbatim = false;
    char bytes[4];
    const std::size_t n = jsontext::encodeUtf8(cp, bytes);
    out.append(bytes, n);
    return true;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? as a double. Short numbers (nearly every
// number a model or a store sends) are converted exactly with one multiplication or division
// by a power of ten; the rest go through std::from_chars. A number too large for a double
// fails the parse; one too small becomes zero, as rounding demands.
inline bool JSONParser::number(JSONValue& out)
{
    static constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const auto digit = [this](const char* p) { return p != m_end && *p >= '0' && *p <= '9'; };
    const char* const start = m_p;
    const char* p = m_p;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    // The digits are summed as they are read; the sum is used only while it cannot overflow.
    uint64_t mantissa = 0;
    const char* const intStart = p;
    if (p != m_end && *p == '0')
        ++p;
    else if (digit(p))
        while (digit(p))
            mantissa = mantissa * 10 + uint64_t(*p++ - '0');
    else
        return false;
    const char* const intEnd = p;
    const char* fracStart = p;
    const char* fracEnd = p;
    if (p != m_end && *p == '.') {
        fracStart = ++p;
        while (digit(p))
            mantissa = mantissa * 10 + uint64_t(*p++ - '0');
        if (p == fracStart)
            return false;
        fracEnd = p;
    }
    int64_t exponent = 0;
    if (p != m_end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p != m_end && (*p == '+' || *p == '-'))
            negativeExponent = *p++ == '-';
        if (!digit(p))
            return false;
        while (digit(p)) {
            if (exponent < 100000000)
                exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    m_p = p;

    const std::size_t intDigits = std::size_t(intEnd - intStart);
    const std::size_t fracDigits = std::size_t(fracEnd - fracStart);
    if (intDigits + fracDigits <= 19) {
        const int64_t scale = exponent - int64_t(fracDigits);
        if (mantissa <= (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
            double x = double(mantissa);
            x = scale < 0 ? x / powersOfTen[-scale] : x * powersOfTen[scale];
            out = JSONValue(negative ? -x : x);
            return true;
        }
    }

    double x;
    const auto result = std::from_chars(start, p, x);
    if (result.ec == std::errc::result_out_of_range) {
        // Out of range either way: decide by the position of the first significant digit.
        int64_t order;
        if (*intStart != '0') {
            order = int64_t(intDigits) - 1 + exponent;
        } else {
            const char* q = fracStart;
            while (q != fracEnd && *q == '0')
                ++q;
            order = exponent - int64_t(q - fracStart) - 1;
        }
        if (order > 0)
            return false;
        x = negative ? -0.0 : 0.0;
    } else if (result.ec != std::errc() || result.ptr != p) {
        return false;
    }
    out = JSONValue(x);
    return true;
}

JSONValue JSONValue::parse(std::string_view utf8)
{
    thread_local JSONParser::Scratch scratch;
    struct Reset {
        JSONParser::Scratch& s;
        ~Reset() { s.reset(); }
    } reset{scratch};
    return JSONParser(utf8, scratch).run();
}

JSONValue JSONValue::parse(const QByteArray& utf8)
{
    return parse(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

JSONValue JSONValue::parse(const QString& text)
{
    return parse(text.toUtf8());
}

} // namespace vorlex
