/*
 * Searches another application's accessibility tree over AT-SPI and answers with nodes or
 * rectangles, an empty optional meaning not found. The searches take their starting nodes from
 * settingsElements(), go down through walk(), which tests nodes depth first on lists made by
 * childNodes(), and the target methods end by reading the frame of what matched. Identifiers are
 * shared by the searches through m_identifiers, which keeps failed reads too and is never emptied,
 * so one object should serve one look; frames are read afresh each time. The coroutines hold
 * references to nodes and tests across awaits, so a caller must keep these alive until the task
 * ends.
 */
#include "guides/CoachFinders.h"

#include "foundation/Log.h"
#include "platform/accessibility/AXNames.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <algorithm>
#include <cmath>

namespace vorlex {
namespace {

constexpr int kMaxChildren = 120;
constexpr int kMaxDepth = 20;
// Children read before the showing ones are picked: bounds a list that claims thousands.
constexpr int kMaxListed = 1000;
// Widths must be above this, not equal to it, for a rectangle to count as a usable target.
constexpr double kMinWidth = 4;
// Identifier reads in flight at once: one at a time, a look pays every round trip's latency in
// turn; a few more than the next sibling cost at most that many unneeded reads a level.
constexpr size_t kReadAhead = 8;

QString axRole(const AtspiNode& node) { return AXNames::role(node.role, node.states).role; }

bool wide(const std::optional<QRectF>& r) { return r && r->width() > kMinWidth; }

// Ten significant digits without trailing zeros: 40.0 gives "40" and 12.5 gives "12.5".
QString number(double value) { return QString::number(value, 'g', 10); }

} // namespace

// The flag behind rightColumnLogged stays the caller's and must outlive this object. Without it
// nothing is logged, even in developer mode, because sheetRowTarget() needs somewhere to note that
// it has logged.
CoachFinders::CoachFinders(AtspiReader reader, AccessibleRef application, bool devMode, bool* rightColumnLogged)
    : m_reader(std::move(reader)), m_application(std::move(application)), m_devMode(devMode), m_logged(rightColumnLogged)
{
}

// Reads the children one after another and drops those whose read fails, so an index in the result
// need not match one in node.children. With 1500 children of which 300 of the first 1000 are
// showing, the answer is the first 120 of those 300.
QCoro::Task<std::vector<AtspiNode>> CoachFinders::childNodes(const AtspiNode& node)
{
    std::vector<AtspiNode> all;
    const std::vector<AccessibleRef> refs = node.children;
    for (int i = 0; i < int(refs.size()) && i < kMaxListed; ++i)
        if (auto child = co_await m_reader.basics(refs[size_t(i)]))
            all.push_back(std::move(*child));
    std::vector<AtspiNode> showing;
    for (const AtspiNode& child : all)
        if (AXNames::has(child.states, AXNames::State::showing))
            showing.push_back(child);
    // When no child is showing, all that were read are kept, so the branch is still searched
    // instead of ending here.
    std::vector<AtspiNode> picked = showing.empty() ? std::move(all) : std::move(showing);
    if (picked.size() > size_t(kMaxChildren))
        picked.resize(size_t(kMaxChildren));
    co_return picked;
}

QCoro::Task<std::optional<QRectF>> CoachFinders::frame(const AccessibleRef& ref)
{
    const std::optional<QRect> box = co_await m_reader.extents(ref);
    if (!box)
        co_return std::nullopt;
    // QRectF takes right() as left plus width, while QRect's right() is one less; the edge
    // arithmetic in rowTarget() relies on the former.
    co_return QRectF(*box);
}

QCoro::Task<std::optional<QString>> CoachFinders::identifier(const AtspiNode& node)
{
    // The matchers ask the same objects in turn: each object's identifier is read once a look.
    if (const auto known = m_identifiers.constFind(node.ref); known != m_identifiers.constEnd())
        co_return *known;
    const AccessibleRef ref = node.ref;
    std::optional<QString> id = co_await m_reader.accessibleId(ref);
    // A failed read is stored as an empty optional, so it counts as known and is not tried again
    // by later matchers.
    m_identifiers.insert(ref, id);
    co_return id;
}

// Fills m_identifiers for up to kReadAhead nodes not yet known, starting at from. Known nodes are
// skipped without using up a place: if the first two of twelve are known, the next eight are read
// and two remain for a later call.
QCoro::Task<void> CoachFinders::readIdentifiers(const std::vector<AtspiNode>& nodes, size_t from)
{
    std::vector<AccessibleRef> refs;
    for (size_t i = from; i < nodes.size() && refs.size() < kReadAhead; ++i)
        if (!m_identifiers.contains(nodes[i].ref))
            refs.push_back(nodes[i].ref);
    // Tasks start at once, so all the calls are sent before the first answer is awaited.
    std::vector<QCoro::Task<std::optional<QString>>> pending;
    pending.reserve(refs.size());
    for (const AccessibleRef& ref : refs)
        pending.push_back(m_reader.accessibleId(ref));
    // Answers are awaited in the order sent, which keeps pending[i] paired with refs[i] whichever
    // reply arrives first.
    for (size_t i = 0; i < refs.size(); ++i)
        m_identifiers.insert(refs[i], co_await pending[i]);
}

// Tries the numeric value first and the text second. A value read that fails falls through to the
// text, and text of nothing but white space counts as no value.
QCoro::Task<std::optional<QString>> CoachFinders::valueString(const AtspiNode& node)
{
    if (node.offers("Value")) {
        if (const auto value = co_await m_reader.value(node.ref))
            co_return number(*value);
    }
    if (node.offers("Text")) {
        if (auto text = co_await m_reader.textRange(node.ref, 0, AtspiReader::kMaxText)) {
            const QString trimmed = text->trimmed();
            if (!trimmed.isEmpty())
                co_return trimmed;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::vector<AtspiNode>> CoachFinders::settingsElements()
{
    std::vector<AtspiNode> elements;
    if (m_application.isNull())
        co_return elements;
    const auto root = co_await m_reader.basics(m_application);
    if (!root)
        co_return elements;
    const std::vector<AtspiNode> windows = co_await childNodes(*root);
    for (const AtspiNode& window : windows)
        if (AXNames::has(window.states, AXNames::State::active)) {
            // The active window is put in twice, here and again with the full list below. Callers
            // stop at their first hit, so this only sets priority; a search that finds nothing
            // walks that window a second time.
            elements.push_back(window);
            break;
        }
    elements.insert(elements.end(), windows.begin(), windows.end());
    co_return elements;
}

// Takes the first element that is active or has the window role, so an active top-level child is
// accepted whatever its role.
QCoro::Task<std::optional<AtspiNode>> CoachFinders::settingsMainWindow()
{
    const std::vector<AtspiNode> elements = co_await settingsElements();
    // The focused window comes first when there is one.
    for (const AtspiNode& element : elements)
        if (AXNames::has(element.states, AXNames::State::active) || axRole(element) == QStringLiteral("AXWindow"))
            co_return element;
    co_return std::nullopt;
}

// Keeps its own stack of sibling lists instead of recursing, each with the index of the next node
// to test. A node is tested before its children are pushed, and its siblings wait until that new
// level is used up, which gives document order. Matches are appended to found, and a matching
// node's descendants are still visited unless firstOnly ends the walk.
QCoro::Task<void> CoachFinders::walk(const AtspiNode& root, const Test& test, bool firstOnly, bool readsIdentifiers,
                                     std::vector<AtspiNode>& found)
{
    struct Level {
        std::vector<AtspiNode> nodes;
        size_t next = 0;
    };
    // Awaited on its own line: GCC 12 frees a braced list's temporary that holds a co_await
    // while the list is still being read.
    std::vector<AtspiNode> top = co_await childNodes(root);
    std::vector<Level> stack;
    stack.push_back({std::move(top), 0});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next >= level.nodes.size()) {
            stack.pop_back();
            continue;
        }
        // Checked against the next node only: with 20 unknown siblings the reads go out at indexes
        // 0, 8 and 16. Children visited in between do not disturb this, as the siblings' answers
        // stay in the hash.
        if (readsIdentifiers && !m_identifiers.contains(level.nodes[level.next].ref))
            co_await readIdentifiers(level.nodes, level.next);
        // A copy, because pushing the children below may move the stack's storage and leave level
        // and its nodes dangling. Nothing may use level after that push.
        const AtspiNode node = level.nodes[level.next++];
        // An empty test accepts every node, which is how logRightColumn() lists a whole sheet.
        bool matches = !test;
        if (!matches)
            matches = co_await test(node);
        if (matches) {
            found.push_back(node);
            if (firstOnly)
                co_return;
        }
        // The root's children are the first level, so nodes on level 20 are tested but not opened.
        if (int(stack.size()) < kMaxDepth && !node.children.empty()) {
            std::vector<AtspiNode> kids = co_await childNodes(node);
            stack.push_back({std::move(kids), 0});
        }
    }
}

// Takes the test by value so that it lives in this coroutine's frame for the whole walk; walk()
// and the running test only refer to it.
QCoro::Task<std::optional<AtspiNode>> CoachFinders::firstDescendant(const AtspiNode& root, Test test, bool readsIdentifiers)
{
    std::vector<AtspiNode> found;
    co_await walk(root, test, true, readsIdentifiers, found);
    if (found.empty())
        co_return std::nullopt;
    co_return found.front();
}

QCoro::Task<std::vector<AtspiNode>> CoachFinders::descendants(const AtspiNode& root, Test test)
{
    std::vector<AtspiNode> found;
    co_await walk(root, test, false, false, found);
    co_return found;
}

bool CoachFinders::isSheet(const AtspiNode& node)
{
    // AT-SPI has no sheet, popover or drawer: a dialog is what the settings application opens.
    const AXNames::RoleName name = AXNames::role(node.role, node.states);
    return name.subrole == QStringLiteral("AXDialog") || name.role == QStringLiteral("AXSheet")
        || name.role == QStringLiteral("AXPopover") || name.role == QStringLiteral("AXDrawer");
}

// Tests each element itself before its descendants, since walk() leaves its root untested and a
// dialog may be a top-level window.
QCoro::Task<std::optional<AtspiNode>> CoachFinders::findSheet()
{
    const std::vector<AtspiNode> elements = co_await settingsElements();
    const Test sheetTest = [](const AtspiNode& node) -> QCoro::Task<bool> { co_return isSheet(node); };
    for (const AtspiNode& element : elements) {
        if (isSheet(element))
            co_return element;
        if (auto sheet = co_await firstDescendant(element, sheetTest))
            co_return sheet;
    }
    co_return std::nullopt;
}

// Looks for an exact identifier under each element in turn. Only the first match in an element is
// considered: if its frame is missing or too narrow, the search goes on with the next element, not
// with another match in the same one.
QCoro::Task<std::optional<QRectF>> CoachFinders::voiceRowTarget(QString identifier, bool scroll)
{
    const std::vector<AtspiNode> elements = co_await settingsElements();
    const Test exact = [this, &identifier](const AtspiNode& node) -> QCoro::Task<bool> {
        // The parameter hides the method of the same name, hence this->.
        const std::optional<QString> id = co_await this->identifier(node);
        co_return id && *id == identifier;
    };
    for (const AtspiNode& element : elements) {
        const auto candidate = co_await firstDescendant(element, exact, true);
        if (!candidate)
            continue;
        const std::optional<QRectF> before = co_await frame(candidate->ref);
        if (!wide(before))
            continue;
        if (scroll || isOffScreen(*before)) {
            co_await m_reader.scrollTo(candidate->ref);
            const std::optional<QRectF> after = co_await frame(candidate->ref);
            // The frame is read again because scrolling moves the row; the old one serves when the
            // new read fails or is too narrow.
            co_return wide(after) ? after : before;
        }
        co_return before;
    }
    co_return std::nullopt;
}

// Estimates the row one pitch above the topmost control of the right column. For a sheet at (100,
// 100) sized 600 by 400 the column takes left edges from 310 up to, but not including, 670.
// Controls of 150 by 20 at (400, 200) and (400, 240) give a pitch of 40 and the target (400, 160,
// 150, 32).
std::optional<QRectF> CoachFinders::rowTarget(const QRectF& sheet, std::vector<QRectF> controls, int* kept, double* pitch)
{
    const double x0 = sheet.left() + 0.35 * sheet.width();
    std::vector<QRectF> column;
    for (const QRectF& r : controls)
        if (sheet.top() < r.top() && x0 <= r.left() && r.left() < sheet.right() - 30)
            column.push_back(r);
    std::stable_sort(column.begin(), column.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
    // Set even when the column is empty; pitch is written only when there is a target.
    if (kept)
        *kept = int(column.size());
    if (column.empty())
        return std::nullopt;
    // A lone control has no neighbour to measure from, so its height stands in: 20 high gives 40,
    // 10 high gives the floor of 36.
    const double step = column.size() == 1 ? std::max(2 * column[0].height(), 36.0) : column[1].top() - column[0].top();
    if (pitch)
        *pitch = step;
    double left = column[0].left(), right = column[0].right();
    for (const QRectF& r : column) {
        left = std::min(left, r.left());
        right = std::max(right, r.right());
    }
    // Spans the widest extent of the column, with floors of 80 by 26 so that small controls still
    // give a visible target: a height of 10 would make 22 and becomes 26.
    return QRectF(left, column[0].top() - step, std::max(right - left, 80.0), std::max(column[0].height() + 12, 26.0));
}

QString CoachFinders::describeRect(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(number(r.x()), number(r.y()), number(r.width()), number(r.height()));
}

QCoro::Task<std::optional<QRectF>> CoachFinders::sheetRowTarget()
{
    const auto sheet = co_await findSheet();
    if (!sheet)
        co_return std::nullopt;
    const std::optional<QRectF> s = co_await frame(sheet->ref);
    if (!s)
        co_return std::nullopt;
    const Test columnRole = [](const AtspiNode& node) -> QCoro::Task<bool> {
        const QString role = axRole(node);
        co_return role == QStringLiteral("AXSlider") || role == QStringLiteral("AXIncrementor");
    };
    const std::vector<AtspiNode> controls = co_await descendants(*sheet, columnRole);
    std::vector<QRectF> frames;
    for (const AtspiNode& control : controls)
        if (const auto f = co_await frame(control.ref))
            frames.push_back(*f);
    int kept = 0;
    double pitch = 0;
    const std::optional<QRectF> target = rowTarget(*s, frames, &kept, &pitch);
    if (!target)
        co_return std::nullopt;
    // The flag is set before the log's own reads are awaited, so another look starting meanwhile
    // does not log again.
    if (m_devMode && m_logged && !*m_logged) {
        *m_logged = true;
        logInfo(QStringLiteral("2. adım hedefi: ") + describeRect(*target) + QStringLiteral(" | pencere: ") + describeRect(*s)
                + QStringLiteral(" | satır denetimi: ") + QString::number(kept) + QStringLiteral(", aralık: ")
                + number(pitch));
        // The same 0.35 share as in rowTarget(); the two must change together for the log to
        // describe the column that was searched.
        co_await logRightColumn(*sheet, s->left() + 0.35 * s->width());
    }
    co_return target;
}

// Sorts by top edge, keeping tree order among equals, then cuts into tens: 23 entries give lines
// of 10, 10 and 3 plus the total. No entries give the total line alone.
QStringList CoachFinders::rightColumnLines(std::vector<std::pair<QRectF, QString>> entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first.top() < b.first.top(); });
    const int n = int(entries.size());
    const int pages = (n + 9) / 10;
    QStringList lines;
    for (int p = 1; p <= pages; ++p) {
        QStringList texts;
        for (int i = 10 * (p - 1); i < std::min(10 * p, n); ++i)
            texts << entries[size_t(i)].second;
        lines << QStringLiteral("Sağ sütun %1/%2: ").arg(p).arg(pages) + texts.join(QStringLiteral(" | "));
    }
    lines << QStringLiteral("Sağ sütun toplam öğe: %1").arg(n);
    return lines;
}

// Gives one log entry, such as y200 x400 150×20 AXSlider[id]«label», or none when the frame is
// missing or starts left of x0. That check comes first to spare the further reads for nodes that
// are dropped. The label is the name, else the description, else the value.
QCoro::Task<std::optional<std::pair<QRectF, QString>>> CoachFinders::describeElement(const AtspiNode& node, double x0)
{
    const std::optional<QRectF> f = co_await frame(node.ref);
    if (!f || f->left() < x0)
        co_return std::nullopt;
    QString label = node.name;
    if (label.isEmpty())
        label = node.description;
    if (label.isEmpty())
        label = (co_await valueString(node)).value_or(QString());
    const std::optional<QString> id = co_await identifier(node);
    const QString role = node.role ? axRole(node) : QStringLiteral("?");
    const auto whole = [](double v) { return QString::number(qint64(std::trunc(v))); };
    co_return std::pair{*f, QStringLiteral("y") + whole(f->top()) + QStringLiteral(" x") + whole(f->left()) + QLatin1Char(' ')
                                + whole(f->width()) + QStringLiteral("×") + whole(f->height()) + QLatin1Char(' ') + role
                                + QLatin1Char('[') + id.value_or(QString()) + QStringLiteral("]«") + label
                                + QStringLiteral("»")};
}

QCoro::Task<void> CoachFinders::logRightColumn(const AtspiNode& sheet, double x0)
{
    const std::vector<AtspiNode> all = co_await descendants(sheet);
    std::vector<std::pair<QRectF, QString>> entries;
    for (const AtspiNode& node : all)
        if (auto entry = co_await describeElement(node, x0))
            entries.push_back(std::move(*entry));
    for (const QString& line : rightColumnLines(std::move(entries)))
        logInfo(line);
}

// Goes from strict to loose, so a vague match is used only when the earlier tests led to no
// target. "ax_spoken_voice.infobutton2" fails test 0, which is exact, but passes test 1, which
// ignores case. A new case also needs kInfoButtonMatchers raised, or it is not tried.
bool CoachFinders::matchesInfoButton(int matcher, const QString& identifier)
{
    switch (matcher) {
    case 0: return identifier == QStringLiteral("AX_SPOKEN_VOICE.infoButton");
    case 1:
        return identifier.contains(QStringLiteral("SPOKEN_VOICE"), Qt::CaseInsensitive)
            && identifier.contains(QStringLiteral("infoButton"), Qt::CaseInsensitive);
    case 2: return identifier == QStringLiteral("AX_SPOKEN_VOICE");
    case 3: return identifier.contains(QStringLiteral("systemVoice"), Qt::CaseInsensitive);
    default: return false;
    }
}

// Runs each matcher over the whole window before the next one, and moves on when its first match
// yields no wide rectangle. Later walks read the children again but find the identifiers in
// m_identifiers.
QCoro::Task<std::optional<QRectF>> CoachFinders::infoButtonTarget(bool scroll)
{
    const auto window = co_await settingsMainWindow();
    if (!window)
        co_return std::nullopt;
    const Test buttonRole = [](const AtspiNode& node) -> QCoro::Task<bool> { co_return axRole(node) == QStringLiteral("AXButton"); };
    for (int m = 0; m < kInfoButtonMatchers; ++m) {
        const Test passes = [this, m](const AtspiNode& node) -> QCoro::Task<bool> {
            const std::optional<QString> id = co_await identifier(node);
            co_return id && matchesInfoButton(m, *id);
        };
        const auto candidate = co_await firstDescendant(*window, passes, true);
        if (!candidate)
            continue;
        const std::optional<QRectF> f0 = co_await frame(candidate->ref);
        // An unreadable frame also leads to a scroll. It must come before the reads below, which
        // would otherwise give positions from before the move.
        if (scroll || !f0 || isOffScreen(*f0))
            co_await m_reader.scrollTo(candidate->ref);
        if (axRole(*candidate) == QStringLiteral("AXButton")) {
            const std::optional<QRectF> f = co_await frame(candidate->ref);
            if (wide(f))
                co_return f;
        }
        // The match may be a row around the button, or a button too narrow to use: the rightmost
        // wide button inside is taken, the first one on a tie.
        const std::vector<AtspiNode> buttons = co_await descendants(*candidate, buttonRole);
        std::optional<QRectF> best;
        for (const AtspiNode& button : buttons) {
            const std::optional<QRectF> f = co_await frame(button.ref);
            if (wide(f) && (!best || f->left() > best->left()))
                best = f;
        }
        if (best)
            co_return best;
        // With no usable button inside, the matched element's own rectangle is the last resort for
        // this matcher.
        const std::optional<QRectF> again = co_await frame(candidate->ref);
        if (wide(again))
            co_return again;
    }
    co_return std::nullopt;
}

// Any overlap counts as on screen, but touching edges do not: beside a screen 1920 wide from 0, a
// rectangle starting at 1920 is outside and one starting at 1919 is not.
bool CoachFinders::isOffScreen(const QRectF& r, const std::vector<QRectF>& screens)
{
    if (screens.empty())
        return false;
    return std::none_of(screens.begin(), screens.end(), [&](const QRectF& s) { return s.intersects(r); });
}

bool CoachFinders::isOffScreen(const QRectF& r)
{
    std::vector<QRectF> screens;
    // Without a GUI application the list stays empty, so nothing is reported as off screen.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        for (const QScreen* screen : QGuiApplication::screens())
            screens.push_back(QRectF(screen->geometry().topLeft() * screen->devicePixelRatio(),
                                     QSizeF(screen->geometry().size()) * screen->devicePixelRatio()));
    return isOffScreen(r, screens);
}

// With a ratio of 2, (400, 200, 100, 40) becomes (200, 100, 50, 20). Without a GUI application or
// a primary screen the rectangle is unchanged.
QRectF CoachFinders::toScreenCoordinates(const QRectF& r)
{
    const QScreen* primary = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    const double ratio = primary ? primary->devicePixelRatio() : 1.0;
    return QRectF(r.topLeft() / ratio, r.size() / ratio);
}

} // namespace vorlex
