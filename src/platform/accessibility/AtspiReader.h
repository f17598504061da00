#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"
#include "platform/accessibility/AtspiNode.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QPoint>
#include <QtCore/QSet>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace vorlex {

// Reads accessible objects of other applications on the accessibility bus, each call with one
// time-out. Copies made with withTimeout share what they learnt: an application that has let
// a call time out is not asked again by any of them, so a stopped application costs one
// time-out per read, not one per attribute. A failed, late or mistyped answer counts as missing.
class AtspiReader {
public:
    AtspiReader(QDBusConnection bus, Clock::Duration timeout, CancelToken token = {});

    AtspiReader withTimeout(Clock::Duration timeout) const;

    // Role, states, name, description, interfaces and children, asked together. Nothing when
    // the object gave no role (gone, not answering, or no accessible).
    QCoro::Task<std::optional<AtspiNode>> basics(const AccessibleRef& ref);
    // Fills the node's actions, text, value and placeholder. With a window > 0, a text longer
    // than it is read only as that many characters around the caret.
    QCoro::Task<void> readContent(AtspiNode& node, int window = 0);
    // The object's box in screen pixels.
    QCoro::Task<std::optional<QRect>> extents(const AccessibleRef& ref);
    QCoro::Task<std::optional<uint64_t>> states(const AccessibleRef& ref);
    // The toolkit's identifier of the object (Accessible.AccessibleId), trimmed; nothing when it
    // has none.
    QCoro::Task<std::optional<QString>> accessibleId(const AccessibleRef& ref);
    // The current value of a range (Value.CurrentValue).
    QCoro::Task<std::optional<double>> value(const AccessibleRef& ref);
    QCoro::Task<std::vector<AccessibleRef>> children(const AccessibleRef& ref);
    // The child of ref under a screen point; nothing when none is.
    QCoro::Task<std::optional<AccessibleRef>> childAtPoint(AccessibleRef ref, QPoint point);

    // The applications registered with the accessibility registry.
    QCoro::Task<std::vector<AccessibleRef>> applications();
    // The process behind a bus name.
    QCoro::Task<std::optional<qint64>> processId(const QString& service);
    // Takes the application's own cache of its tree (org.a11y.atspi.Cache GetItems) where it
    // offers one, so that basics() of the objects in it asks nothing. False when it has none.
    QCoro::Task<bool> loadCache(QString service);

    // Acting on an object. Each is false (or nothing) when the object refused, is gone or did
    // not answer in time.
    // The object's action at index (Action.DoAction).
    QCoro::Task<bool> doAction(AccessibleRef ref, int index);
    // Moves the keyboard focus to the object (Component.GrabFocus).
    QCoro::Task<bool> grabFocus(AccessibleRef ref);
    // Asks the object's scrolled ancestors to bring it into view (Component.ScrollTo, anywhere).
    QCoro::Task<bool> scrollTo(AccessibleRef ref);
    // The text between two character offsets (end -1: to the end), as the object gave it.
    QCoro::Task<std::optional<QString>> textRange(AccessibleRef ref, int start, int end);
    // The first selection as character offsets; an empty one at the caret when nothing is selected.
    QCoro::Task<std::optional<std::pair<int, int>>> selection(AccessibleRef ref);
    // Selects [start, end); an empty range only moves the caret there.
    QCoro::Task<bool> setSelection(AccessibleRef ref, int start, int end);
    // Replaces the characters [start, end) with text (EditableText).
    QCoro::Task<bool> replaceText(AccessibleRef ref, int start, int end, QString text);

    // False once a call to the application has timed out.
    bool responsive(const QString& service) const;

    // Texts longer than this are cut when read: the screen text shows a few hundred characters.
    static constexpr int kMaxText = 2000;
    // The longest the reader keeps the loop from its events between two answers: a walk of a
    // big tree from the cache, or the cache's reading, goes on at the loop's next turn.
    static constexpr std::chrono::microseconds kSlice{1000};

private:
    struct Cached {
        uint32_t role = 0;
        uint64_t states = 0;
        QString name;
        QString description;
        QStringList interfaces;
        int childCount = 0;
    };
    struct Shared {
        QSet<QString> unresponsive;
        // When the work since the last answer began: reads served from the cache give the
        // loop its turn once they have run for kSlice.
        std::chrono::steady_clock::time_point sliceStart = std::chrono::steady_clock::now();
        QHash<AccessibleRef, Cached> cache;
        QHash<AccessibleRef, std::vector<std::pair<int, AccessibleRef>>> cachedChildren;
        // A big application's cache takes milliseconds to free: a worker thread frees it.
        ~Shared();
    };

    QCoro::Task<std::optional<QDBusMessage>> call(QString service, QString path, QString interface, QString method,
                                                  QVariantList arguments, QString signature);
    QCoro::Task<std::optional<QString>> stringProperty(const AccessibleRef& ref, const QString& interface,
                                                       const QString& name);
    // Lets the loop run what waits once this slice of work has run for kSlice.
    QCoro::Task<void> pace();

    QDBusConnection m_bus;
    Clock::Duration m_timeout;
    CancelToken m_token;
    std::shared_ptr<Shared> m_shared;
};

} // namespace vorlex
