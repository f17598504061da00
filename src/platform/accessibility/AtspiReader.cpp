/*
 * Reads and operates other applications' accessible objects over the accessibility bus. Every
 * request goes through call(), which skips services that have stopped answering, checks the
 * reply's signature and starts a new slice of work. Copies of a reader share one Shared block with
 * the cache, the unresponsive services and the slice's start, so what one copy learns holds for
 * the others. loadCache() fills the cache in bulk, basics() answers from it or asks the object,
 * and readContent() completes a node that basics() made. The methods at the end act on objects and
 * edit their text.
 */
#include "platform/accessibility/AtspiReader.h"

#include "foundation/Executor.h"

#include "platform/accessibility/AXNames.h"
#include "platform/accessibility/AtspiBus.h"

#include <QtCore/QThreadPool>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

#include <algorithm>

namespace vorlex {
namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
// Each cache item: the object, its application, its parent, its index in the parent, its
// number of children, its interfaces, name, role, description and states.
const QString kCacheSignature = QStringLiteral("a((so)(so)(so)iiassusau)");

// A carriage return is among the dropped characters, so "a\r\nb" becomes "a\nb". The cut to
// kMaxText comes before the trimming, so a long text can end up shorter than the limit.
QString clean(QString text)
{
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\n' && u != u'\t') || u == 0x7f;
    });
    if (text.size() > AtspiReader::kMaxText)
        text.truncate(AtspiReader::kMaxText);
    return text.trimmed();
}

// Consumes exactly one (so) structure and leaves the argument at the next element; loadCache()
// relies on this to step over a reference it does not need.
AccessibleRef readRef(const QDBusArgument& arg)
{
    QString service;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> service >> path;
    arg.endStructure();
    return {service, path.path()};
}

std::vector<AccessibleRef> readRefArray(const QDBusArgument& arg)
{
    std::vector<AccessibleRef> refs;
    arg.beginArray();
    while (!arg.atEnd()) {
        AccessibleRef ref = readRef(arg);
        // A null object (AT-SPI's "/org/a11y/atspi/null") is no child.
        if (!ref.isNull() && !ref.path.endsWith(QStringLiteral("/null")))
            refs.push_back(std::move(ref));
    }
    arg.endArray();
    return refs;
}

// The first word holds states 0 to 31, the second 32 to 63: readOnly, state 43, arrives as bit 11
// of the second word and is shifted up by 32.
uint64_t readStates(const QDBusArgument& arg)
{
    uint64_t states = 0;
    int word = 0;
    arg.beginArray();
    while (!arg.atEnd()) {
        uint32_t bits = 0;
        arg >> bits;
        // Further words are still read, to reach the array's end, but dropped: shifting a 64-bit
        // value by 64 is undefined.
        if (word < 2)
            states |= uint64_t(bits) << (32 * word);
        ++word;
    }
    arg.endArray();
    return states;
}

// Built outside the coroutines: GCC 12 cannot keep a braced list's array in a coroutine frame.
template <typename... T>
QVariantList arguments(T... values)
{
    return QVariantList{QVariant::fromValue(values)...};
}

// For replies that call() let through, whose signature promises a first argument. Only arrays of
// structures, structures and the like come as a QDBusArgument; simple types and string lists
// arrive as plain variants.
QDBusArgument firstArgument(const QDBusMessage& reply) { return reply.arguments().constFirst().value<QDBusArgument>(); }

// co_await NextTurn{}: continues after the events already waiting on this thread.
struct NextTurn {
    // Never ready, so the coroutine gives up the thread even when no other event is waiting.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        postTo(currentThreadContext(), [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

// Runs when the last copy of the reader, or the last call still holding the block, lets go.
// Freeing a big cache takes time, so both tables are moved to a pool thread; empty ones are not
// worth a task.
AtspiReader::Shared::~Shared()
{
    if (cache.isEmpty() && cachedChildren.isEmpty())
        return;
    // The strings are shared with nodes the callers keep; their counts are atomic, so the last
    // reference may go on any thread.
    QThreadPool::globalInstance()->start(
        [cache = std::move(cache), children = std::move(cachedChildren)]() mutable {
            cache.clear();
            children.clear();
        });
}

// Each reader built here starts with an empty cache and no service marked; only copies share that
// state.
AtspiReader::AtspiReader(QDBusConnection bus, Clock::Duration timeout, CancelToken token)
    : m_bus(std::move(bus)), m_timeout(timeout), m_token(std::move(token)), m_shared(std::make_shared<Shared>())
{
}

// The copy points to the same Shared block, so a service that misses a short time-out here is
// skipped by the original reader as well.
AtspiReader AtspiReader::withTimeout(Clock::Duration timeout) const
{
    AtspiReader copy = *this;
    copy.m_timeout = timeout;
    return copy;
}

// One unanswered call is enough to turn this false, and no method here takes a service off the
// list again.
bool AtspiReader::responsive(const QString& service) const { return !m_shared->unresponsive.contains(service); }

// The strings are taken by value: callers pass temporaries, and the coroutine still needs service
// and signature after it was suspended.
QCoro::Task<std::optional<QDBusMessage>> AtspiReader::call(QString service, QString path, QString interface, QString method,
                                                           QVariantList arguments, QString signature)
{
    if (!responsive(service))
        co_return std::nullopt;
    QDBusMessage msg = QDBusMessage::createMethodCall(service, path, interface, method);
    msg.setArguments(arguments);
    // A pointer of its own keeps the block alive across the wait, and nothing after the co_await
    // touches a member of the reader.
    const auto shared = m_shared;
    const auto reply = co_await AtspiBus::call(m_bus, msg, m_timeout, m_token);
    // Resumed from the loop: a new slice of work begins.
    shared->sliceStart = std::chrono::steady_clock::now();
    // Only a missing reply marks the service; an error reply or an unexpected signature fails just
    // this call. With a time-out of 200 ms, fifty objects of a hung application asked in turn
    // would cost ten seconds; the mark limits that to the calls already under way.
    if (!reply) {
        shared->unresponsive.insert(service);
        co_return std::nullopt;
    }
    // Decoding goes by the signature, so an answer of another shape is never read.
    if (reply->type() != QDBusMessage::ReplyMessage || reply->signature() != signature)
        co_return std::nullopt;
    co_return reply;
}

// The references are used only before the first suspension, when call() copies them, so a caller
// may pass a temporary name.
QCoro::Task<std::optional<QString>> AtspiReader::stringProperty(const AccessibleRef& ref, const QString& interface,
                                                                const QString& name)
{
    const auto reply = co_await call(ref.service, ref.path, kProperties, QStringLiteral("Get"), arguments(interface, name), QStringLiteral("v"));
    if (!reply)
        co_return std::nullopt;
    const QVariant value = reply->arguments().constFirst().value<QDBusVariant>().variant();
    // The signature "v" says nothing about what the variant holds, so the type is checked here.
    if (value.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return clean(value.toString());
}

// To be awaited in loops that may do much work without a bus call. It returns at once until the
// current slice has lasted kSlice, then lets the thread's other events run.
QCoro::Task<void> AtspiReader::pace()
{
    if (std::chrono::steady_clock::now() - m_shared->sliceStart < kSlice)
        co_return;
    co_await NextTurn{};
    // Taken after the turn, so that the time other events used is not charged to the new slice.
    m_shared->sliceStart = std::chrono::steady_clock::now();
}

// Gives nothing for a null reference or when the role cannot be read; other missing answers leave
// their fields empty. ref is used again after suspensions, so the caller keeps it alive until the
// task is done.
QCoro::Task<std::optional<AtspiNode>> AtspiReader::basics(const AccessibleRef& ref)
{
    if (ref.isNull())
        co_return std::nullopt;
    AtspiNode node;
    node.ref = ref;
    // The pause comes before the lookup: other code may change the cache meanwhile, which would
    // invalidate an iterator. The cached entry is likewise not used after the co_await further
    // down.
    if (m_shared->cache.contains(ref))
        co_await pace();
    if (const auto cached = m_shared->cache.constFind(ref); cached != m_shared->cache.constEnd()) {
        node.role = cached->role;
        node.states = cached->states;
        node.name = cached->name;
        node.description = cached->description;
        node.interfaces = cached->interfaces;
        const auto& listed = m_shared->cachedChildren.value(ref);
        // The list counts only when it is complete. With a childCount of 3 and two children
        // listed, or a count of -1, the application is asked; 0 and an empty list agree and cost
        // no call.
        if (int(listed.size()) == cached->childCount) {
            for (const auto& child : listed)
                node.children.push_back(child.second);
            co_return node;
        }
        node.children = co_await children(ref);
        co_return node;
    }
    // Asked together: each starts at once and runs while the others wait.
    auto role = call(ref.service, ref.path, kAccessible, QStringLiteral("GetRole"), {}, QStringLiteral("u"));
    auto states = this->states(ref);
    auto name = stringProperty(ref, kAccessible, QStringLiteral("Name"));
    auto description = stringProperty(ref, kAccessible, QStringLiteral("Description"));
    auto interfaces = call(ref.service, ref.path, kAccessible, QStringLiteral("GetInterfaces"), {}, QStringLiteral("as"));
    auto kids = children(ref);
    // The wait is about as long as the slowest answer, not the sum of the six.
    const auto roleReply = co_await role;
    const auto stateSet = co_await states;
    const std::optional<QString> nameText = co_await name;
    const std::optional<QString> descriptionText = co_await description;
    node.name = nameText.value_or(QString());
    node.description = descriptionText.value_or(QString());
    const auto interfaceReply = co_await interfaces;
    node.children = co_await kids;
    // Looked at only after all six tasks were awaited, so none is still running when the coroutine
    // ends early.
    if (!roleReply)
        co_return std::nullopt;
    node.role = roleReply->arguments().constFirst().toUInt();
    node.states = stateSet.value_or(0);
    if (interfaceReply)
        node.interfaces = interfaceReply->arguments().constFirst().toStringList();
    co_return node;
}

// Expects a node from basics(), since its role and interfaces decide what is asked, and the node
// must outlive the task. A window of 0 reads from the start up to kMaxText; a positive one limits
// a longer text to that many characters. Fields whose answer is missing keep their values.
QCoro::Task<void> AtspiReader::readContent(AtspiNode& node, int window)
{
    const AccessibleRef ref = node.ref;
    const bool secure = node.role == uint32_t(AXNames::Role::passwordText);
    // A task exists only for what the object offers. All are started before the first is awaited,
    // so they run side by side.
    std::optional<QCoro::Task<std::optional<QDBusMessage>>> actions, text, caret, attributes, value;
    if (node.offers("Action"))
        actions.emplace(call(ref.service, ref.path, QStringLiteral("org.a11y.atspi.Action"),
                             QStringLiteral("GetActions"), {}, QStringLiteral("a(sss)")));
    // What a password field holds never leaves the application.
    // The length first: asking past the end makes some toolkits complain.
    if (node.offers("Text") && !secure) {
        text.emplace(call(ref.service, ref.path, kProperties, QStringLiteral("Get"),
                          arguments(QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("CharacterCount")),
                          QStringLiteral("v")));
        if (window > 0)
            caret.emplace(call(ref.service, ref.path, kProperties, QStringLiteral("Get"),
                               arguments(QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("CaretOffset")),
                               QStringLiteral("v")));
    }
    if (node.offers("Text") || node.offers("EditableText"))
        attributes.emplace(call(ref.service, ref.path, kAccessible, QStringLiteral("GetAttributes"), {}, QStringLiteral("a{ss}")));
    if (node.offers("Value"))
        value.emplace(call(ref.service, ref.path, kProperties, QStringLiteral("Get"),
                           arguments(QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue")), QStringLiteral("v")));
    if (actions) {
        if (const auto reply = co_await *actions) {
            const QDBusArgument arg = firstArgument(*reply);
            arg.beginArray();
            while (!arg.atEnd()) {
                QString name, description, keys;
                arg.beginStructure();
                arg >> name >> description >> keys;
                arg.endStructure();
                // The order is kept, because a name's position in this list is the index that
                // doAction() takes. The description and keys are read only to get past them.
                node.actions << name;
            }
            arg.endArray();
        }
    }
    if (text) {
        const auto count = co_await *text;
        std::optional<QDBusMessage> caretReply;
        if (caret)
            caretReply = co_await *caret;
        if (count) {
            // A value that is no number reads as 0 and so gives an empty text.
            const int length = count->arguments().constFirst().value<QDBusVariant>().variant().toInt();
            int start = 0;
            int end = std::min(length, int(kMaxText));
            // A long text is shown where the user works in it: around the caret.
            if (window > 0 && length > window) {
                const int at = caretReply ? caretReply->arguments().constFirst().value<QDBusVariant>().variant().toInt() : 0;
                // Centres the window on the caret and keeps it inside the text. For a length of
                // 1000 and a window of 200, a caret at 500 gives 400 to 600, one at 950 gives 800
                // to 1000, and one at 50 gives 0 to 200. An unknown caret counts as 0. The upper
                // bound is positive, as length exceeds window here.
                start = std::clamp(at - window / 2, 0, length - window);
                end = start + window;
            }
            node.textStart = start;
            node.textLength = std::max(length, 0);
            // An empty text is set as an empty string, while a failed GetText leaves node.text
            // unset, so the two can be told apart. A count of -1 also ends here, with textLength
            // 0.
            if (end <= start)
                node.text = QString();
            else if (const auto reply = co_await call(ref.service, ref.path, QStringLiteral("org.a11y.atspi.Text"),
                                                      QStringLiteral("GetText"), arguments(start, end),
                                                      QStringLiteral("s")))
                node.text = clean(reply->arguments().constFirst().toString());
        }
    }
    if (attributes) {
        if (const auto reply = co_await *attributes) {
            QMap<QString, QString> map;
            firstArgument(*reply) >> map;
            // A missing attribute gives an empty placeholder.
            node.placeholder = clean(map.value(QString::fromLatin1(AXNames::kPlaceholderAttribute)));
        }
    }
    if (value) {
        if (const auto reply = co_await *value) {
            const QVariant current = reply->arguments().constFirst().value<QDBusVariant>().variant();
            bool ok = false;
            const double number = current.toDouble(&ok);
            if (ok && current.typeId() != QMetaType::QString)
                node.value = number;
        }
    }
}

QCoro::Task<std::optional<QRect>> AtspiReader::extents(const AccessibleRef& ref)
{
    // Coordinate type 0: the screen.
    const auto reply = co_await call(ref.service, ref.path, QStringLiteral("org.a11y.atspi.Component"),
                                     QStringLiteral("GetExtents"), arguments(0u), QStringLiteral("(iiii)"));
    if (!reply)
        co_return std::nullopt;
    int x = 0, y = 0, width = 0, height = 0;
    const QDBusArgument arg = firstArgument(*reply);
    arg.beginStructure();
    arg >> x >> y >> width >> height;
    arg.endStructure();
    // A negative size is treated as no answer; a width or height of zero is passed on.
    if (width < 0 || height < 0)
        co_return std::nullopt;
    co_return QRect(x, y, width, height);
}

// An empty identifier is reported as none, so a caller never compares against an empty string.
QCoro::Task<std::optional<QString>> AtspiReader::accessibleId(const AccessibleRef& ref)
{
    std::optional<QString> id = co_await stringProperty(ref, kAccessible, QStringLiteral("AccessibleId"));
    if (id && id->isEmpty())
        co_return std::nullopt;
    co_return id;
}

// Asks for the current value alone and follows the same rule as readContent(): a number passes, a
// string does not.
QCoro::Task<std::optional<double>> AtspiReader::value(const AccessibleRef& ref)
{
    const auto reply = co_await call(ref.service, ref.path, kProperties, QStringLiteral("Get"),
                                     arguments(QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue")),
                                     QStringLiteral("v"));
    if (!reply)
        co_return std::nullopt;
    const QVariant value = reply->arguments().constFirst().value<QDBusVariant>().variant();
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || value.typeId() == QMetaType::QString)
        co_return std::nullopt;
    co_return number;
}

// Goes to the application even when the cache holds the object, so it tells the states as they are
// now.
QCoro::Task<std::optional<uint64_t>> AtspiReader::states(const AccessibleRef& ref)
{
    const auto reply = co_await call(ref.service, ref.path, kAccessible, QStringLiteral("GetState"), {}, QStringLiteral("au"));
    if (!reply)
        co_return std::nullopt;
    co_return readStates(firstArgument(*reply));
}

// An object without children and a failed call both give an empty list.
QCoro::Task<std::vector<AccessibleRef>> AtspiReader::children(const AccessibleRef& ref)
{
    const auto reply = co_await call(ref.service, ref.path, kAccessible, QStringLiteral("GetChildren"), {}, QStringLiteral("a(so)"));
    if (!reply)
        co_return {};
    co_return readRefArray(firstArgument(*reply));
}

QCoro::Task<std::optional<AccessibleRef>> AtspiReader::childAtPoint(AccessibleRef ref, QPoint point)
{
    const auto reply = co_await call(ref.service, ref.path, QStringLiteral("org.a11y.atspi.Component"),
                                     QStringLiteral("GetAccessibleAtPoint"), arguments(point.x(), point.y(), 0u), QStringLiteral("(so)"));
    if (!reply)
        co_return std::nullopt;
    AccessibleRef child = readRef(firstArgument(*reply));
    // An object that names itself has nothing deeper at the point. Returning nothing then lets a
    // caller descend step by step and stop at the innermost object.
    if (child.isNull() || child.path.endsWith(QStringLiteral("/null")) || child == ref)
        co_return std::nullopt;
    co_return child;
}

QCoro::Task<std::vector<AccessibleRef>> AtspiReader::applications()
{
    // The children of the registry's root are the application objects. A failed call looks the
    // same as a desktop with no accessible application.
    const auto reply = co_await call(kRegistry, kRootPath, kAccessible, QStringLiteral("GetChildren"), {}, QStringLiteral("a(so)"));
    if (!reply)
        co_return {};
    co_return readRefArray(firstArgument(*reply));
}

// The bus daemon answers this, not the application, so it works for a service that no longer
// responds.
QCoro::Task<std::optional<qint64>> AtspiReader::processId(const QString& service)
{
    const auto reply = co_await call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"),
                                     QStringLiteral("GetConnectionUnixProcessID"), arguments(service), QStringLiteral("u"));
    if (!reply)
        co_return std::nullopt;
    co_return qint64(reply->arguments().constFirst().toUInt());
}

// Fetches a whole application in one call, so that basics() need not ask object by object. True
// means that at least one object was stored; on false basics() simply goes on asking the objects
// themselves.
QCoro::Task<bool> AtspiReader::loadCache(QString service)
{
    const auto reply = co_await call(service, QStringLiteral("/org/a11y/atspi/cache"),
                                     QStringLiteral("org.a11y.atspi.Cache"), QStringLiteral("GetItems"), {},
                                     kCacheSignature);
    if (!reply)
        co_return false;
    const QDBusArgument arg = firstArgument(*reply);
    int items = 0;
    arg.beginArray();
    while (!arg.atEnd()) {
        // A big application's cache takes milliseconds to read: the loop gets its turn between
        // slices, so the island never waits on it for long.
        co_await pace();
        arg.beginStructure();
        const AccessibleRef ref = readRef(arg);
        // The application's reference, read only to get to the parent behind it.
        readRef(arg);
        const AccessibleRef parent = readRef(arg);
        int index = 0;
        Cached item;
        QStringList interfaces;
        QString name, description;
        uint32_t role = 0;
        // The order must follow kCacheSignature, with the index in the parent before the number of
        // children; the states come last and are read separately.
        arg >> index >> item.childCount >> interfaces >> name >> role >> description;
        item.states = readStates(arg);
        arg.endStructure();
        // Checked only after endStructure(), since each item must be consumed in full before the
        // next. A parent whose child is dropped here lists fewer than its childCount, which makes
        // basics() ask the application for its children.
        if (ref.service != service)
            continue;
        item.role = role;
        // Cleaned as stringProperty() does it, so a name is the same whether it comes from the
        // cache or from the object.
        item.name = clean(name);
        item.description = clean(description);
        item.interfaces = interfaces;
        m_shared->cache.insert(ref, item);
        m_shared->cachedChildren[parent].emplace_back(index, ref);
        ++items;
    }
    arg.endArray();
    // Items may come in any order; children stored with indexes 2, 0, 1 are put back as 0, 1, 2,
    // the order in which basics() hands them out.
    for (auto& listed : m_shared->cachedChildren)
        std::sort(listed.begin(), listed.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    co_return items > 0;
}

} // namespace vorlex

namespace vorlex {
namespace {

const QString kText = QStringLiteral("org.a11y.atspi.Text");

// No reply and a reply of false count alike. The reply must have come through call() with the
// signature "b".
bool replyTrue(const std::optional<QDBusMessage>& reply) { return reply && reply->arguments().constFirst().toBool(); }

} // namespace

// The index is a position in AtspiNode::actions. False does not prove that nothing happened: an
// application that answers after the time-out may still have carried out the action.
QCoro::Task<bool> AtspiReader::doAction(AccessibleRef ref, int index)
{
    const auto reply = co_await call(ref.service, ref.path, QStringLiteral("org.a11y.atspi.Action"),
                                     QStringLiteral("DoAction"), arguments(index), QStringLiteral("b"));
    co_return replyTrue(reply);
}

QCoro::Task<bool> AtspiReader::grabFocus(AccessibleRef ref)
{
    const auto reply = co_await call(ref.service, ref.path, QStringLiteral("org.a11y.atspi.Component"),
                                     QStringLiteral("GrabFocus"), {}, QStringLiteral("b"));
    co_return replyTrue(reply);
}

QCoro::Task<bool> AtspiReader::scrollTo(AccessibleRef ref)
{
    // Scroll type 6: anywhere, the least movement that shows the object.
    const auto reply = co_await call(ref.service, ref.path, QStringLiteral("org.a11y.atspi.Component"),
                                     QStringLiteral("ScrollTo"), arguments(6u), QStringLiteral("b"));
    co_return replyTrue(reply);
}

// Returns the text as it came, neither trimmed nor cut as in readContent(), so that its characters
// keep their places between start and end.
QCoro::Task<std::optional<QString>> AtspiReader::textRange(AccessibleRef ref, int start, int end)
{
    const auto reply = co_await call(ref.service, ref.path, kText, QStringLiteral("GetText"), arguments(start, end),
                                     QStringLiteral("s"));
    if (!reply)
        co_return std::nullopt;
    co_return reply->arguments().constFirst().toString();
}

// The range is always in ascending order: a selection reported as 9 to 4 gives {4, 9}. Without a
// selection the caret stands for an empty range, so a caret at 7 gives {7, 7}. Only the first
// selection is looked at.
QCoro::Task<std::optional<std::pair<int, int>>> AtspiReader::selection(AccessibleRef ref)
{
    const auto count = co_await call(ref.service, ref.path, kText, QStringLiteral("GetNSelections"), {},
                                     QStringLiteral("i"));
    if (!count)
        co_return std::nullopt;
    if (count->arguments().constFirst().toInt() > 0) {
        const auto reply = co_await call(ref.service, ref.path, kText, QStringLiteral("GetSelection"), arguments(0),
                                         QStringLiteral("ii"));
        if (!reply)
            co_return std::nullopt;
        const int start = reply->arguments().at(0).toInt();
        const int end = reply->arguments().at(1).toInt();
        co_return std::pair{std::min(start, end), std::max(start, end)};
    }
    const auto caret = co_await call(ref.service, ref.path, kProperties, QStringLiteral("Get"),
                                     arguments(kText, QStringLiteral("CaretOffset")), QStringLiteral("v"));
    if (!caret)
        co_return std::nullopt;
    bool ok = false;
    const int offset = caret->arguments().constFirst().value<QDBusVariant>().variant().toInt(&ok);
    // A caret offset of -1 names no place in the text.
    if (!ok || offset < 0)
        co_return std::nullopt;
    co_return std::pair{offset, offset};
}

// Equal bounds place the caret; different ones select the range between them.
QCoro::Task<bool> AtspiReader::setSelection(AccessibleRef ref, int start, int end)
{
    if (start == end) {
        // Moving the caret drops a selection in the toolkits we know; ask for it anyway where one is left.
        const auto moved = co_await call(ref.service, ref.path, kText, QStringLiteral("SetCaretOffset"),
                                         arguments(start), QStringLiteral("b"));
        const auto count = co_await call(ref.service, ref.path, kText, QStringLiteral("GetNSelections"), {},
                                         QStringLiteral("i"));
        if (count && count->arguments().constFirst().toInt() > 0)
            co_await call(ref.service, ref.path, kText, QStringLiteral("RemoveSelection"), arguments(0),
                          QStringLiteral("b"));
        // Success depends on the caret's move alone; whether a leftover selection could be removed
        // is not reported.
        co_return replyTrue(moved);
    }
    const auto count = co_await call(ref.service, ref.path, kText, QStringLiteral("GetNSelections"), {},
                                     QStringLiteral("i"));
    if (!count)
        co_return false;
    // SetSelection changes an existing selection, here the first, while a text that has none needs
    // AddSelection.
    const bool hasOne = count->arguments().constFirst().toInt() > 0;
    std::optional<QDBusMessage> reply;
    if (hasOne)
        reply = co_await call(ref.service, ref.path, kText, QStringLiteral("SetSelection"), arguments(0, start, end),
                              QStringLiteral("b"));
    else
        reply = co_await call(ref.service, ref.path, kText, QStringLiteral("AddSelection"), arguments(start, end),
                              QStringLiteral("b"));
    co_return replyTrue(reply);
}

// Works in two calls, deletion and then insertion, so a false from the insertion leaves the old
// range removed. Equal bounds make it a pure insertion, an empty text a pure deletion, and both
// together succeed without a call.
QCoro::Task<bool> AtspiReader::replaceText(AccessibleRef ref, int start, int end, QString text)
{
    const QString editable = QStringLiteral("org.a11y.atspi.EditableText");
    if (end > start) {
        const auto removed = co_await call(ref.service, ref.path, editable, QStringLiteral("DeleteText"),
                                           arguments(start, end), QStringLiteral("b"));
        // Without this stop a refused deletion would leave the new text standing next to the old.
        if (!replyTrue(removed))
            co_return false;
    }
    if (text.isEmpty())
        co_return true;
    // Counts code points, not QString's UTF-16 units: an emoji that takes two units counts as one.
    const int length = int(text.toUcs4().size());
    const auto inserted = co_await call(ref.service, ref.path, editable, QStringLiteral("InsertText"),
                                        arguments(start, text, length), QStringLiteral("b"));
    co_return replyTrue(inserted);
}

} // namespace vorlex
