#include "agent/perception/AXPerception.h"

#include "agent/AgentTexts.h"
#include "foundation/AppError.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/Permissions.h"
#include "platform/accessibility/AXNames.h"
#include "platform/accessibility/AccessibilityEnabler.h"
#include "platform/accessibility/AtspiBus.h"
#include "platform/accessibility/AtspiReader.h"
#include "platform/windows/DisplayList.h"
#include "platform/windows/WindowList.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtDBus/QDBusConnection>

#include <algorithm>
#include <deque>
#include <functional>
#include <numeric>

namespace vorlex {
namespace {

using namespace std::chrono_literals;
using AXNames::State;

const QSet<QString> kSkippedRoles{
    QStringLiteral("AXUnknown"),    QStringLiteral("AXSplitter"),   QStringLiteral("AXGrowArea"),
    QStringLiteral("AXScrollBar"),  QStringLiteral("AXLayoutArea"), QStringLiteral("AXLayoutItem"),
    QStringLiteral("AXValueIndicator"),
};
const QSet<QString> kContainerRoles{
    QStringLiteral("AXGroup"),      QStringLiteral("AXScrollArea"),   QStringLiteral("AXSplitGroup"),
    QStringLiteral("AXTabGroup"),   QStringLiteral("AXToolbar"),      QStringLiteral("AXList"),
    QStringLiteral("AXTable"),      QStringLiteral("AXOutline"),      QStringLiteral("AXRow"),
    QStringLiteral("AXCell"),       QStringLiteral("AXWebArea"),      QStringLiteral("AXGenericElement"),
    QStringLiteral("AXApplication"), QStringLiteral("AXWindow"),      QStringLiteral("AXSheet"),
    QStringLiteral("AXDrawer"),     QStringLiteral("AXPopover"),      QStringLiteral("AXMenuBar"),
    QStringLiteral("AXMenu"),       QStringLiteral("AXMenuBarItem"),  QStringLiteral("AXHeading"),
};
const QSet<QString> kEditableRoles{
    QStringLiteral("AXTextField"),
    QStringLiteral("AXTextArea"),
    QStringLiteral("AXSearchField"),
    QStringLiteral("AXComboBox"),
};

constexpr Clock::Duration kWakeLimit = 3s;
constexpr Clock::Duration kWakeStep = 250ms;
constexpr int kWebAreaDepth = 14;
constexpr int kWebAreaVisits = 400;
constexpr int kFocusSearchVisits = 400;
constexpr int kWindowMinimum = 40;
constexpr int kMaxDisplays = 16;

std::optional<QString> nonEmpty(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The application that a read looks at: the active window's, unless that is this process's
// own; then the front-most ordinary window of another process.
std::optional<RunningApplication> chooseTarget()
{
    const qint64 self = QCoreApplication::applicationPid();
    if (const auto active = WindowList::active(); active && active->pid > 0 && active->pid != self)
        return RunningApplication::forWindow(*active);
    for (const WindowInfo& window : WindowList::frontToBack())
        if (window.normal && window.pid > 0 && window.pid != self)
            return RunningApplication::forWindow(window);
    return std::nullopt;
}

// The application's object on the accessibility bus, found by its process.
QCoro::Task<std::optional<AccessibleRef>> findApplication(AtspiReader reader, qint64 pid)
{
    const std::vector<AccessibleRef> applications = co_await reader.applications();
    std::vector<QCoro::Task<std::optional<qint64>>> pids;
    pids.reserve(applications.size());
    for (const AccessibleRef& application : applications)
        pids.push_back(reader.processId(application.service));
    std::optional<AccessibleRef> found;
    for (size_t i = 0; i < pids.size(); ++i) {
        const std::optional<qint64> owner = co_await pids[i];
        if (owner == pid && !found)
            found = applications[i];
    }
    co_return found;
}

// The application's window: the active one, else the first shown one.
// The deepest object under a point: from the top-level object of the frontmost window there
// (not this process's) down through its children.
QCoro::Task<std::optional<AccessibleRef>> objectAt(AtspiReader reader, QPoint point, std::vector<WindowInfo> windows, qint64 self)
{
    const auto window = std::find_if(windows.begin(), windows.end(), [&](const WindowInfo& w) {
        return w.normal && w.pid > 0 && w.pid != self && w.frame.contains(point);
    });
    if (window == windows.end())
        co_return std::nullopt;
    const auto application = co_await findApplication(reader, window->pid);
    if (!application)
        co_return std::nullopt;
    std::optional<AccessibleRef> hit;
    const std::vector<AccessibleRef> tops = co_await reader.children(*application);
    for (const AccessibleRef& top : tops) {
        const auto box = co_await reader.extents(top);
        if (box && box->contains(point)) {
            hit = top;
            break;
        }
    }
    for (int depth = 0; hit && depth < AXPerception::maxDepth; ++depth) {
        const auto child = co_await reader.childAtPoint(*hit, point);
        if (!child)
            break;
        hit = child;
    }
    co_return hit;
}

QCoro::Task<std::optional<AtspiNode>> chooseWindow(AtspiReader reader, AccessibleRef application)
{
    const std::vector<AccessibleRef> windows = co_await reader.children(application);
    std::vector<QCoro::Task<std::optional<AtspiNode>>> reads;
    reads.reserve(windows.size());
    for (const AccessibleRef& window : windows)
        reads.push_back(reader.basics(window));
    std::optional<AtspiNode> active, shown;
    for (auto& read : reads) {
        std::optional<AtspiNode> node = co_await read;
        if (!node || AXNames::has(node->states, State::defunct))
            continue;
        if (!active && AXNames::has(node->states, State::active))
            active = node;
        if (!shown && (AXNames::has(node->states, State::showing) || AXNames::has(node->states, State::visible)))
            shown = node;
    }
    co_return active ? active : shown;
}

// A document-web object at most kWebAreaDepth below the window, looking at kWebAreaVisits
// objects at most.
QCoro::Task<bool> hasWebArea(AtspiReader& reader, AtspiNode node, int depth, int& visits)
{
    if (node.role == uint32_t(AXNames::Role::documentWeb))
        co_return true;
    if (depth >= kWebAreaDepth)
        co_return false;
    for (const AccessibleRef& child : node.children) {
        if (++visits > kWebAreaVisits)
            co_return false;
        const auto next = co_await reader.basics(child);
        if (!next)
            continue;
        const bool found = co_await hasWebArea(reader, *next, depth + 1, visits);
        if (found)
            co_return true;
    }
    co_return false;
}

// The focused object below root, depth first, looking at a bounded number of objects.
QCoro::Task<std::optional<AccessibleRef>> findFocused(AtspiReader& reader, AccessibleRef root, int& budget,
                                                      QSet<AccessibleRef>& seen)
{
    if (budget-- <= 0 || seen.contains(root))
        co_return std::nullopt;
    seen.insert(root);
    auto states = reader.states(root);
    auto children = reader.children(root);
    const auto stateSet = co_await states;
    const std::vector<AccessibleRef> kids = co_await children;
    if (!stateSet || AXNames::has(*stateSet, State::defunct))
        co_return std::nullopt;
    if (AXNames::has(*stateSet, State::focused))
        co_return root;
    for (const AccessibleRef& child : kids)
        if (auto found = co_await findFocused(reader, child, budget, seen))
            co_return found;
    co_return std::nullopt;
}

// The focused object of the application's windows; those in searched are passed over.
QCoro::Task<std::optional<AccessibleRef>> focusIn(AtspiReader reader, AccessibleRef application,
                                                  QSet<AccessibleRef> searched = {})
{
    // The active window first: the focus lives there.
    std::vector<AccessibleRef> windows = co_await reader.children(application);
    const auto active = co_await chooseWindow(reader, application);
    if (active) {
        std::erase(windows, active->ref);
        windows.insert(windows.begin(), active->ref);
    }
    int budget = kFocusSearchVisits;
    QSet<AccessibleRef> seen = std::move(searched);
    for (const AccessibleRef& window : windows)
        if (auto found = co_await findFocused(reader, window, budget, seen))
            co_return found;
    co_return std::nullopt;
}

// A widget's class name ("GtkButton", "AdwGizmo") that a toolkit gives where the element has no
// name of its own: it tells the model nothing.
bool isClassName(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(Gtk|Adw|Gdk|Gsk|Vte)[A-Z][A-Za-z0-9]*$"));
    return pattern.match(text).hasMatch();
}

QString ownName(const QString& text) { return isClassName(text) ? QString() : text; }

// Makes the record of a read node (its id is given later). Reads what the decision needs
// first and the frame last, only for a node that gets a record.
QCoro::Task<std::optional<UIElementInfo>> makeInfo(AtspiReader& reader, AtspiNode& node, bool forced,
                                                   bool contentRead)
{
    const AXNames::RoleName names = AXNames::role(node.role, node.states);
    if (!forced && kSkippedRoles.contains(names.role))
        co_return std::nullopt;
    if (!contentRead)
        co_await reader.readContent(node, AXPerception::textWindow);
    UIElementInfo info;
    info.role = names.role;
    info.subrole = nonEmpty(names.subrole);
    const QString name = ownName(node.name);
    const QString description = ownName(node.description);
    // A label's name is its text: it is the value, as a static text's is.
    const bool staticText = names.role == QStringLiteral("AXStaticText");
    info.label = nonEmpty(staticText ? description : (name.isEmpty() ? description : name));
    if (node.text) {
        QString text = *node.text;
        // Only a window of a long text was read: mark the text left out on either side.
        const bool windowed = !text.isEmpty() && node.textLength > AXPerception::textWindow;
        if (windowed && node.textStart > 0)
            text.prepend(QStringLiteral("\u2026"));
        if (windowed && node.textStart + AXPerception::textWindow < node.textLength)
            text.append(QStringLiteral("\u2026"));
        info.value = nonEmpty(text);
    } else if (node.value) {
        info.value = QString::number(*node.value);
    }
    if (staticText && !info.value)
        info.value = nonEmpty(name);
    info.placeholder = nonEmpty(node.placeholder);
    for (const QString& action : node.actions) {
        const auto mapped = AXNames::action(action);
        if (mapped == QStringLiteral("AXPress") || mapped == QStringLiteral("AXOpen") || mapped == QStringLiteral("AXPick"))
            info.pressable = true;
    }
    info.editable = kEditableRoles.contains(names.role)
        || (AXNames::has(node.states, State::editable) && !AXNames::has(node.states, State::readOnly));
    info.enabled = AXNames::has(node.states, State::enabled) || AXNames::has(node.states, State::sensitive);
    info.focused = AXNames::has(node.states, State::focused);
    const bool hasText = info.label || info.value;
    if (!forced) {
        const bool keep = kContainerRoles.contains(names.role)
            ? (info.pressable || hasText)
            : (info.pressable || info.editable || info.focused || hasText);
        if (!keep || (names.role == QStringLiteral("AXStaticText") && !info.value && !info.label))
            co_return std::nullopt;
    }
    if (node.offers("Component"))
        if (const auto box = co_await reader.extents(node.ref))
            info.frame = QRectF(*box);
    co_return info;
}

// What a read learnt of the window's tree: the objects read, level by level, with links to
// their parents, and the record of each that gets one.
struct Tree {
    struct Item {
        AtspiNode node;
        int depth = 0;
        std::vector<int> children;
        std::optional<UIElementInfo> info;
        bool contentRead = false;
    };
    // A deque: records are made while later levels are added.
    std::deque<Item> items;
    bool visitsCut = false;
};

// Showing, or, where the toolkit never says showing below the window (GTK 4), visible.
bool isShown(const AtspiNode& node, bool byVisible)
{
    if (AXNames::has(node.states, State::defunct))
        return false;
    return AXNames::has(node.states, State::showing) || (byVisible && AXNames::has(node.states, State::visible));
}

// Reads the tree below the window level by level: every call of a level goes out at once, so
// a read costs a few round trips a level rather than a few an object. Below the window, an
// object that is not showing (a closed menu, a row scrolled away, a hidden page) is read but
// neither recorded nor opened; where no object of the first level says showing, the toolkit
// does not report it, and visible stands in for it. When a level has more objects than the visits left, each parent
// gets a fair share of them, its first children.
QCoro::Task<Tree> readTree(AtspiReader& reader, AtspiNode window)
{
    Tree tree;
    tree.items.push_back({std::move(window), 0, {}, std::nullopt, false});
    QSet<AccessibleRef> seen;
    seen.insert(tree.items.front().node.ref);
    std::vector<int> level(1, 0);
    int visits = 1;
    bool byVisible = false;
    for (int depth = 1; depth <= AXPerception::maxDepth && !level.empty(); ++depth) {
        std::vector<std::vector<AccessibleRef>> wanted;
        std::vector<int> counts;
        for (int parent : level) {
            std::vector<AccessibleRef> kids;
            for (const AccessibleRef& child : tree.items[size_t(parent)].node.children) {
                if (seen.contains(child))
                    continue;
                // No more of one parent's children than a read collects: a long list's rows
                // beyond them would only take the visits of what lies outside it.
                if (int(kids.size()) >= AXPerception::collectionLimit) {
                    tree.visitsCut = true;
                    break;
                }
                seen.insert(child);
                kids.push_back(child);
            }
            counts.push_back(int(kids.size()));
            wanted.push_back(std::move(kids));
        }
        const std::vector<int> shares = AXPerception::fairShares(counts, AXPerception::maxVisited - visits);
        std::vector<std::pair<int, AccessibleRef>> asked;
        for (size_t i = 0; i < level.size(); ++i) {
            if (shares[i] < counts[i])
                tree.visitsCut = true;
            for (int k = 0; k < shares[i]; ++k)
                asked.emplace_back(level[i], wanted[i][size_t(k)]);
        }
        visits += int(asked.size());
        std::vector<QCoro::Task<std::optional<AtspiNode>>> reads;
        reads.reserve(asked.size());
        for (const auto& [parent, ref] : asked)
            reads.push_back(reader.basics(ref));
        std::vector<std::optional<AtspiNode>> read;
        read.reserve(reads.size());
        for (auto& task : reads)
            read.push_back(co_await task);
        if (depth == 1)
            byVisible = std::none_of(read.begin(), read.end(), [](const std::optional<AtspiNode>& node) {
                return node && AXNames::has(node->states, State::showing);
            });
        std::vector<int> next;
        for (size_t i = 0; i < read.size(); ++i) {
            std::optional<AtspiNode>& node = read[i];
            if (!node || !isShown(*node, byVisible))
                continue;
            const int index = int(tree.items.size());
            tree.items.push_back({std::move(*node), depth, {}, std::nullopt, false});
            tree.items[size_t(asked[i].first)].children.push_back(index);
            next.push_back(index);
        }
        std::vector<QCoro::Task<std::optional<UIElementInfo>>> records;
        records.reserve(next.size());
        for (int index : next)
            records.push_back(makeInfo(reader, tree.items[size_t(index)].node, false, false));
        for (size_t i = 0; i < next.size(); ++i) {
            Tree::Item& item = tree.items[size_t(next[i])];
            item.info = co_await records[i];
            item.contentRead = !kSkippedRoles.contains(AXNames::role(item.node.role, item.node.states).role);
        }
        level = std::move(next);
    }
    co_return tree;
}

struct Collected {
    UIElementInfo info;
    AccessibleRef ref;
};

struct Walk {
    // Every record collected, in tree order, and which of them are listed.
    std::vector<Collected> records;
    std::vector<bool> listed;
    std::optional<AtspiNode> focus;
    bool focusContentRead = false;
    bool controlsCut = false;
};

// The records below an item, up to two: enough to tell whether it holds exactly one.
void recordsBelow(Tree& tree, const Tree::Item& item, std::vector<Tree::Item*>& found)
{
    for (int child : item.children) {
        if (found.size() > 1)
            return;
        Tree::Item& next = tree.items[size_t(child)];
        if (next.info)
            found.push_back(&next);
        recordsBelow(tree, next, found);
    }
}

// A button whose only content is a label (GTK 4 wraps it in boxes) is one element: the button,
// named by the label where it has no name of its own or repeats the label ("7 7").
void mergeLabelChild(Tree& tree, Tree::Item& item)
{
    if (!item.info || item.info->role != QStringLiteral("AXButton"))
        return;
    std::vector<Tree::Item*> found;
    recordsBelow(tree, item, found);
    if (found.size() != 1 || found.front()->info->role != QStringLiteral("AXStaticText"))
        return;
    const std::optional<QString> text = found.front()->info->value ? found.front()->info->value : found.front()->info->label;
    if (!item.info->label || (text && *item.info->label == *text + QLatin1Char(' ') + *text))
        item.info->label = text;
    found.front()->info.reset();
}

bool actionable(const UIElementInfo& info) { return info.pressable || info.editable || info.focused; }

using Pick = std::function<bool(int)>;

// How many picked items each subtree holds.
int countPicked(const Tree& tree, int index, const Pick& pick, std::vector<int>& counts)
{
    int count = pick(index) ? 1 : 0;
    for (int child : tree.items[size_t(index)].children)
        count += countPicked(tree, child, pick, counts);
    counts[size_t(index)] = count;
    return count;
}

// Takes at most budget picked items, in tree order. Where a subtree holds more than its share (a
// long list beside the dialog's buttons), each child subtree gets a fair share, so a long list
// keeps its first rows and the controls outside it stay.
void take(const Tree& tree, int index, int budget, const std::vector<int>& counts, const Pick& pick,
          std::vector<bool>& taken)
{
    if (budget <= 0)
        return;
    if (pick(index)) {
        taken[size_t(index)] = true;
        --budget;
    }
    const Tree::Item& item = tree.items[size_t(index)];
    std::vector<int> childCounts;
    for (int child : item.children)
        childCounts.push_back(counts[size_t(child)]);
    const std::vector<int> shares = AXPerception::fairShares(childCounts, budget);
    for (size_t i = 0; i < item.children.size(); ++i)
        take(tree, item.children[i], shares[i], counts, pick, taken);
}

std::vector<bool> takeShares(const Tree& tree, int budget, const Pick& pick)
{
    std::vector<int> counts(tree.items.size(), 0);
    countPicked(tree, 0, pick, counts);
    std::vector<bool> taken(tree.items.size(), false);
    take(tree, 0, budget, counts, pick, taken);
    return taken;
}

// Collects at most collectionLimit records and lists at most maxElements of them: the controls
// first, then plain text with what is left, each shared fairly among the window's parts.
Walk walkTree(Tree& tree)
{
    for (Tree::Item& item : tree.items)
        mergeLabelChild(tree, item);
    const auto record = [&](int i) -> const std::optional<UIElementInfo>& { return tree.items[size_t(i)].info; };
    const std::vector<bool> collected = takeShares(tree, AXPerception::collectionLimit, [&](int i) {
        return record(i) && tree.items[size_t(i)].depth > 0;
    });
    std::vector<bool> listed = collected;
    if (std::count(collected.begin(), collected.end(), true) > AXPerception::maxElements) {
        listed = takeShares(tree, AXPerception::maxElements,
                            [&](int i) { return collected[size_t(i)] && actionable(*record(i)); });
        const int left = AXPerception::maxElements - int(std::count(listed.begin(), listed.end(), true));
        const std::vector<bool> plain = takeShares(tree, left, [&](int i) {
            return collected[size_t(i)] && !actionable(*record(i));
        });
        for (size_t i = 0; i < listed.size(); ++i)
            listed[i] = listed[i] || plain[i];
    }

    Walk w;
    w.controlsCut = tree.visitsCut;
    // Tree order; the focus is the first focused object in it.
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const int index = stack.back();
        stack.pop_back();
        const Tree::Item& item = tree.items[size_t(index)];
        if (!w.focus && item.depth > 0 && AXNames::has(item.node.states, State::focused)) {
            w.focus = item.node;
            w.focusContentRead = item.contentRead;
        }
        if (item.info && item.depth > 0 && actionable(*item.info) && !listed[size_t(index)])
            w.controlsCut = true;
        if (collected[size_t(index)]) {
            w.records.push_back({*item.info, item.node.ref});
            w.listed.push_back(listed[size_t(index)]);
        }
        for (auto it = item.children.rbegin(); it != item.children.rend(); ++it)
            stack.push_back(*it);
    }
    return w;
}

} // namespace

std::vector<int> AXPerception::fairShares(const std::vector<int>& counts, int budget)
{
    std::vector<int> shares(counts.size(), 0);
    std::vector<size_t> order(counts.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return counts[a] < counts[b]; });
    int left = std::max(budget, 0);
    size_t k = 0;
    // The small ones get all they hold while that leaves the rest at least as much each.
    for (; k < order.size(); ++k) {
        const int remaining = int(order.size() - k);
        if (counts[order[k]] > left / remaining)
            break;
        shares[order[k]] = counts[order[k]];
        left -= counts[order[k]];
    }
    if (k == order.size())
        return shares;
    // The large ones share the rest evenly; what does not divide goes to the first in order.
    const int remaining = int(order.size() - k);
    std::vector<size_t> large(order.begin() + std::ptrdiff_t(k), order.end());
    std::sort(large.begin(), large.end());
    int extra = left % remaining;
    for (size_t i : large) {
        shares[i] = left / remaining + (extra > 0 ? 1 : 0);
        if (extra > 0)
            --extra;
    }
    return shares;
}

namespace {

int idNumber(const QString& id)
{
    bool ok = false;
    const int number = id.mid(1).toInt(&ok);
    return ok ? number : std::numeric_limits<int>::max();
}

} // namespace

struct AXPerception::Read {
    int counter = 0;
    QHash<QString, AccessibleRef> registry;
    QHash<AccessibleRef, QString> previous;

    QHash<AccessibleRef, QString> assigned;

    // An element keeps its id from the previous read; one met twice in this read (the focused
    // one is recorded before the walk) gets one id, so the next read does not rename it.
    QString assign(const AccessibleRef& ref)
    {
        QString id = assigned.value(ref);
        if (id.isEmpty())
            id = previous.value(ref);
        if (id.isEmpty())
            id = QStringLiteral("e%1").arg(++counter);
        assigned.insert(ref, id);
        registry.insert(id, ref);
        return id;
    }
};

QHash<AccessibleRef, QString> AXPerception::idsByElement(const QHash<QString, AccessibleRef>& registry)
{
    QHash<AccessibleRef, QString> ids;
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        const auto existing = ids.constFind(it.value());
        if (existing == ids.constEnd() || idNumber(it.key()) < idNumber(*existing))
            ids.insert(it.value(), it.key());
    }
    return ids;
}

QCoro::Task<ScreenSnapshot> AXPerception::snapshot()
{
    // No co_await inside a conditional expression: GCC 12 destroys its temporaries twice.
    std::optional<QDBusConnection> bus;
    const bool enabled = co_await Permissions::accessibilityEnabled();
    if (enabled)
        bus = co_await AtspiBus::connection(systemTimeout);
    if (!bus)
        throw AppError(AgentTexts::accessibilityNotGranted());

    const std::optional<RunningApplication> target = chooseTarget();
    ScreenSnapshot snapshot;
    snapshot.bundleID = QStringLiteral("-");
    if (!target) {
        std::lock_guard lock(m_stateLock);
        m_storedTargetApp.reset();
        snapshot.appName = QStringLiteral("(no other app)");
        co_return snapshot;
    }
    snapshot.appName = target->name.isEmpty() ? QStringLiteral("Bilinmeyen") : target->name;
    if (!target->bundleID.isEmpty())
        snapshot.bundleID = target->bundleID;

    int generation = 0;
    Read read;
    {
        std::lock_guard lock(m_stateLock);
        m_storedTargetApp = target;
        generation = ++m_scanGeneration;
        read.counter = m_counter;
        read.previous = idsByElement(m_registry);
    }

    AtspiReader system(*bus, systemTimeout);
    AtspiReader reader = system.withTimeout(applicationTimeout);
    const std::optional<AccessibleRef> application = co_await findApplication(system, target->pid);
    Walk w;
    if (application) {
        co_await wakeAccessibilityTree(reader, *application, *target);
        co_await reader.loadCache(application->service);
        std::optional<AtspiNode> window = co_await chooseWindow(reader, *application);
        if (!window)
            window = co_await chooseWindow(reader, *application);
        // A window read whole holds no focus the read did not see.
        QSet<AccessibleRef> searched;
        if (window) {
            snapshot.windowTitle = window->name;
            Tree tree = co_await readTree(reader, *window);
            w = walkTree(tree);
            if (!tree.visitsCut)
                searched.insert(window->ref);
        }
        // The focus may sit outside the walked window or beyond the walk's limits.
        if (!w.focus) {
            AtspiReader focusReader = reader.withTimeout(systemTimeout);
            if (const auto focused = co_await focusIn(focusReader, *application, std::move(searched)))
                if (auto node = co_await reader.basics(*focused)) {
                    w.focus = std::move(*node);
                    w.focusContentRead = false;
                }
        }
    }

    // The focused element's id comes first, as it was met first on the screen.
    if (w.focus) {
        if (auto info = co_await makeInfo(reader, *w.focus, true, w.focusContentRead)) {
            info->id = read.assign(w.focus->ref);
            snapshot.focused = std::move(*info);
        }
    }
    std::vector<UIElementInfo> collected;
    collected.reserve(w.records.size());
    for (size_t i = 0; i < w.records.size(); ++i) {
        w.records[i].info.id = read.assign(w.records[i].ref);
        collected.push_back(w.records[i].info);
        if (w.listed[i])
            snapshot.elements.push_back(w.records[i].info);
    }
    {
        std::lock_guard lock(m_stateLock);
        if (generation == m_scanGeneration) {
            m_registry = read.registry;
            m_counter = std::max(m_counter, read.counter);
            m_lastElements = collected;
        }
    }
    snapshot.controlsCut = w.controlsCut;
    snapshot.truncated = snapshot.elements.size() < collected.size() || snapshot.controlsCut;
    snapshot.responding = !application || reader.responsive(application->service);
    co_return snapshot;
}

std::optional<AccessibleRef> AXPerception::element(const QString& id)
{
    std::lock_guard lock(m_stateLock);
    return lookupLocked(id);
}

std::optional<AccessibleRef> AXPerception::lookupLocked(const QString& id) const
{
    QString key = id.trimmed();
    while (key.startsWith(QLatin1Char('[')))
        key.remove(0, 1);
    while (key.endsWith(QLatin1Char(']')))
        key.chop(1);
    const auto it = m_registry.constFind(key);
    if (it == m_registry.constEnd())
        return std::nullopt;
    return *it;
}

bool AXPerception::firstWakeForLaunch(const RunningApplication& app)
{
    const QString key = AccessibilityEnabler::launchKey(app);
    std::lock_guard lock(m_stateLock);
    if (m_manualAccessibilityApps.value(app.pid) == key)
        return false;
    m_manualAccessibilityApps.insert(app.pid, key);
    return true;
}

QCoro::Task<void> AXPerception::wakeAccessibilityTree(AtspiReader reader, AccessibleRef application,
                                                      RunningApplication app)
{
    if (!firstWakeForLaunch(app))
        co_return;
    if (!AccessibilityEnabler::needsManualAccessibility(app) && !AccessibilityEnabler::isGeckoApp(app))
        co_return;
    // These engines build their tree once desktop accessibility is on; what is left is
    // waiting for the page's document to show up in it.
    const QString name = app.name.isEmpty() ? QStringLiteral("?") : app.name;
    const Clock::Duration start = Clock::sharedMonotonic();
    while (Clock::sharedMonotonic() - start < kWakeLimit) {
        if (const auto window = co_await chooseWindow(reader, application)) {
            int visits = 0;
            const bool found = co_await hasWebArea(reader, *window, 0, visits);
            if (found) {
                const qint64 elapsed = (Clock::sharedMonotonic() - start).count();
                logInfo(QStringLiteral("Erişilebilirlik ağacı açıldı: %1 — %2 ms").arg(name).arg(elapsed));
                co_return;
            }
        }
        if (!reader.responsive(application.service))
            break;
        co_await Clock::shared().sleep(kWakeStep);
    }
    logInfo(QStringLiteral("Erişilebilirlik ağacı 3 sn içinde açılmadı: %1").arg(name));
}

QCoro::Task<std::optional<AccessibleRef>> AXPerception::focusedElement()
{
    const bool trusted = co_await Permissions::accessibilityEnabled();
    if (!trusted)
        co_return std::nullopt;
    const auto bus = co_await AtspiBus::connection(systemTimeout);
    if (!bus)
        co_return std::nullopt;
    std::optional<RunningApplication> stored;
    {
        std::lock_guard lock(m_stateLock);
        stored = m_storedTargetApp;
    }
    AtspiReader reader(*bus, systemTimeout);
    // The last read's application while it still runs, else the frontmost one.
    std::optional<RunningApplication> candidates[] = {stored && !stored->isTerminated() ? stored : std::nullopt,
                                                      chooseTarget()};
    for (const auto& app : candidates) {
        if (!app)
            continue;
        if (const auto application = co_await findApplication(reader, app->pid))
            if (auto focused = co_await focusIn(reader, *application))
                co_return focused;
    }
    co_return std::nullopt;
}

QCoro::Task<std::vector<UIElementInfo>> AXPerception::elements(const ScreenRegion& region)
{
    std::vector<UIElementInfo> taken;
    const bool trusted = co_await Permissions::accessibilityEnabled();
    if (!trusted)
        co_return taken;
    // Root pixels: the primary display's height is its max y in the y-upward space.
    const std::vector<DisplayInfo> displays = DisplayList::displays();
    const QRectF rect = displays.empty() ? region.topLeftRect() : region.topLeftRect(displays.front().frame.height());
    if (rect.width() <= 1 || rect.height() <= 1)
        co_return taken;
    int generation = 0;
    Read read;
    std::vector<UIElementInfo> last;
    {
        std::lock_guard lock(m_stateLock);
        read.registry = m_registry;
        read.counter = m_counter;
        read.previous = idsByElement(m_registry);
        last = m_lastElements;
        generation = m_scanGeneration;
    }
    QSet<AccessibleRef> takenRefs;
    const double area = rect.width() * rect.height();
    for (const UIElementInfo& info : last) {
        if (int(taken.size()) >= regionLimit)
            break;
        const auto ref = read.registry.constFind(info.id);
        if (!info.frame || ref == read.registry.constEnd() || !info.frame->intersects(rect)
            || info.frame->width() * info.frame->height() > 4 * area || takenRefs.contains(*ref))
            continue;
        takenRefs.insert(*ref);
        taken.push_back(info);
    }

    const auto bus = co_await AtspiBus::connection(systemTimeout);
    if (bus) {
        AtspiReader reader(*bus, regionTimeout);
        const qint64 self = QCoreApplication::applicationPid();
        const std::vector<WindowInfo> windows = WindowList::frontToBack();
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 4; ++column) {
                if (int(taken.size()) >= regionLimit)
                    break;
                const QPoint point(int(rect.left() + (column + 0.5) * rect.width() / 4),
                                   int(rect.top() + (row + 0.5) * rect.height() / 3));
                const std::optional<AccessibleRef> hit = co_await objectAt(reader, point, windows, self);
                if (!hit || takenRefs.contains(*hit))
                    continue;
                auto node = co_await reader.basics(*hit);
                if (!node)
                    continue;
                if (auto info = co_await makeInfo(reader, *node, true, false)) {
                    info->id = read.assign(*hit);
                    takenRefs.insert(*hit);
                    taken.push_back(std::move(*info));
                }
            }
        }
    }
    {
        std::lock_guard lock(m_stateLock);
        if (generation == m_scanGeneration) {
            m_registry = read.registry;
            m_counter = std::max(m_counter, read.counter);
        }
    }
    co_return taken;
}

std::optional<RunningApplication> AXPerception::frontTargetApp() const
{
    if (std::optional<RunningApplication> front = chooseTarget())
        return front;
    std::lock_guard lock(m_stateLock);
    return m_storedTargetApp;
}

std::optional<RunningApplication> AXPerception::storedTargetApp() const
{
    std::lock_guard lock(m_stateLock);
    return m_storedTargetApp;
}

QCoro::Task<std::optional<AccessibleRef>> AXPerception::elementAt(QPoint point)
{
    const bool trusted = co_await Permissions::accessibilityEnabled();
    if (!trusted)
        co_return std::nullopt;
    const auto bus = co_await AtspiBus::connection(systemTimeout);
    if (!bus)
        co_return std::nullopt;
    AtspiReader reader(*bus, regionTimeout);
    co_return co_await objectAt(reader, point, WindowList::frontToBack(), QCoreApplication::applicationPid());
}

uint32_t AXPerception::activeDisplayID(qint64 ignoredPid)
{
    std::vector<DisplayInfo> displays = DisplayList::displays();
    if (displays.size() > size_t(kMaxDisplays))
        displays.resize(size_t(kMaxDisplays));
    for (const WindowInfo& window : WindowList::frontToBack()) {
        if (!window.normal || window.pid == ignoredPid || window.frame.isEmpty())
            continue;
        if (window.frame.width() <= kWindowMinimum || window.frame.height() <= kWindowMinimum)
            continue;
        if (const auto display = DisplayList::displayForRect(displays, window.frame))
            return display->id;
    }
    return displays.empty() ? 0 : displays.front().id;
}

} // namespace vorlex
