#include "guides/ChecklistLook.h"

#include "guides/ChecklistCenter.h"
#include "guides/ChecklistQuest.h"
#include "guides/TourLook.h"

#include "foundation/Localization.h"
#include "platform/quick/Spring.h"

#include <algorithm>

namespace vorlex {

namespace {

const ChecklistQuest* findQuest(const QString& id)
{
    for (const ChecklistQuest& q : ChecklistQuest::all())
        if (q.id == id)
            return &q;
    return nullptr;
}

QString checklistText(const char* key)
{
    return Localization::shared().string(QString::fromLatin1(key));
}

struct NamedSpring {
    const char* name;
    QEasingCurve (*curve)();
    Spring spring;
};

const NamedSpring checklistSprings[] = {
    {"appear", &Spring::curve<420, 850>, Spring(0.42, 0.85)},
    {"collapse", &Spring::curve<340, 900>, Spring(0.34, 0.9)},
    {"complete", &Spring::curve<380, 850>, Spring(0.38, 0.85)},
    {"seal", &Spring::curve<320, 520>, Spring(0.32, 0.52)},
    {"bar", &Spring::curve<500, 900>, Spring(0.5, 0.9)},
    {"celebrate", &Spring::curve<360, 600>, Spring(0.36, 0.6)},
};

const NamedSpring& namedSpring(const QString& name)
{
    for (const NamedSpring& s : checklistSprings)
        if (name == QLatin1String(s.name))
            return s;
    return checklistSprings[0];
}

} // namespace

ChecklistLook::ChecklistLook(ChecklistCenter& center, ChecklistActions actions, std::function<void(qreal)> onHeight,
                             QObject* parent)
    : QObject(parent), m_center(&center), m_actions(std::move(actions)), m_onHeight(std::move(onHeight))
{
    m_head = orderedQuests().value(0);
    for (auto signal : {&ChecklistCenter::completedChanged, &ChecklistCenter::collapsedChanged,
                        &ChecklistCenter::celebratingChanged, &ChecklistCenter::iconVisibleChanged})
        connect(&center, signal, this, &ChecklistLook::centerChanged);
    connect(&Localization::shared(), &Localization::languageChanged, this, &ChecklistLook::bump);
}

QColor ChecklistLook::white(qreal opacity) { return TourLook::white(opacity); }
QColor ChecklistLook::tinted(const QColor& colour, qreal opacity) { return TourLook::tinted(colour, opacity); }

int ChecklistLook::doneCount() const { return m_center ? m_center->completedCount() : 0; }
bool ChecklistLook::collapsed() const { return m_center && m_center->collapsed(); }
bool ChecklistLook::iconVisible() const { return !m_center || m_center->iconVisible(); }

QString ChecklistLook::subtitle() const
{
    if (!collapsed())
        return checklistText("checklist.subtitle");
    return Localization::shared().format(QStringLiteral("checklist.progress"),
                                         {qint64(doneCount()), qint64(ChecklistQuest::total)});
}

QString ChecklistLook::pillText() const
{
    // Plain digits in every language: the pill is a count, not a sentence.
    return QStringLiteral("%1/%2").arg(doneCount()).arg(ChecklistQuest::total);
}

QString ChecklistLook::collapseTip() const { return checklistText(collapsed() ? "checklist.expand" : "checklist.collapse"); }
QString ChecklistLook::closeTip() const { return checklistText("checklist.close"); }

QStringList ChecklistLook::orderedQuests() const
{
    QStringList open;
    QStringList done;
    for (const ChecklistQuest& q : ChecklistQuest::all())
        (isDone(q.id) ? done : open).append(q.id);
    return open + done;
}

QStringList ChecklistLook::questIds()
{
    QStringList ids;
    for (const ChecklistQuest& q : ChecklistQuest::all())
        ids.append(q.id);
    return ids;
}

qreal ChecklistLook::fillWidth(qreal available) const
{
    const int n = doneCount();
    return std::max(available * n / ChecklistQuest::total, n > 0 ? 4.0 : 0.0);
}

bool ChecklistLook::isDone(const QString& id) const { return m_center && m_center->completed().contains(id); }
bool ChecklistLook::isCelebrating(const QString& id) const { return m_center && m_center->celebrating() == id; }

QColor ChecklistLook::rowFill(const QString& id) const
{
    if (isCelebrating(id))
        return tinted(doneGreen(), 0.16);
    const bool hovered = m_hoveredQuest == id;
    if (isDone(id))
        return white(hovered ? 0.07 : 0.03);
    return white(hovered ? 0.09 : 0.05);
}

QColor ChecklistLook::rowChevron(const QString& id) const
{
    const bool hovered = m_hoveredQuest == id;
    if (isDone(id))
        return white(hovered ? 0.45 : 0.16);
    return white(hovered ? 0.7 : 0.3);
}

QString ChecklistLook::rowSymbol(const QString& id) const
{
    if (isDone(id))
        return QStringLiteral("checkmark");
    const ChecklistQuest* q = findQuest(id);
    return q ? q->icon : QString();
}

QColor ChecklistLook::rowSymbolInk(const QString& id) const { return isDone(id) ? doneGreen() : white(0.75); }
QColor ChecklistLook::rowIconFill(const QString& id) const
{
    return isDone(id) ? tinted(doneGreen(), 0.15) : white(0.08);
}

QString ChecklistLook::rowText(const QString& id, const QString& part) const
{
    return Localization::shared().string(QStringLiteral("checklist.") + id + QLatin1Char('.') + part);
}

bool ChecklistLook::hover(QString& state, const QString& id, bool inside)
{
    if (inside ? state == id : state != id)
        return false;
    state = inside ? id : QString();
    Q_EMIT hoverChanged();
    return true;
}

void ChecklistLook::hoverQuest(const QString& id, bool inside)
{
    if (hover(m_hoveredQuest, id, inside))
        bump();
}

void ChecklistLook::hoverControl(const QString& id, bool inside)
{
    hover(m_hoveredControl, id, inside);
}

void ChecklistLook::toggleCollapsed()
{
    if (m_center)
        m_center->setCollapsed(!m_center->collapsed());
}

void ChecklistLook::dismiss()
{
    if (m_center)
        m_center->dismiss();
}

void ChecklistLook::open(const QString& id)
{
    if (const ChecklistQuest* q = findQuest(id); q && q->open)
        q->open(m_actions);
}

void ChecklistLook::measureList(qreal height)
{
    if (height == m_listHeight)
        return;
    const qreal old = m_listHeight;
    m_listHeight = height;
    Q_EMIT listHeightChanged();
    if (old == 0)
        Q_EMIT scrollToHead(false);
}

void ChecklistLook::measurePanel(qreal height)
{
    if (height == m_panelHeight)
        return;
    m_panelHeight = height;
    if (m_onHeight)
        m_onHeight(height);
}

void ChecklistLook::bump()
{
    ++m_revision;
    Q_EMIT changed();
}

void ChecklistLook::centerChanged()
{
    bump();
    const QString head = orderedQuests().value(0);
    if (head == m_head)
        return;
    m_head = head;
    Q_EMIT scrollToHead(true);
}

QEasingCurve ChecklistLook::spring(const QString& name) { return namedSpring(name).curve(); }
int ChecklistLook::springDuration(const QString& name) { return namedSpring(name).spring.duration(); }
QEasingCurve ChecklistLook::easeOut() { return TourLook::appearEasing(); }

} // namespace vorlex
