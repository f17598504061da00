#pragma once

#include <QtCore/QEasingCurve>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "guides/ChecklistActions.h"

namespace vorlex {

class ChecklistCenter;

// What the checklist panel draws, worked out from the center: the done count and its pill, the
// bar, the order of the rows and their colours, which sections show, and the little state the
// panel keeps itself (hover, the list's measured height). The panel reports its height through
// onHeight, which the checklist window follows.
class ChecklistLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The checklist window makes the panel's look.")
    Q_PROPERTY(int doneCount READ doneCount NOTIFY changed)
    Q_PROPERTY(bool allDone READ allDone NOTIFY changed)
    Q_PROPERTY(bool collapsed READ collapsed NOTIFY changed)
    Q_PROPERTY(bool listShown READ listShown NOTIFY changed)
    Q_PROPERTY(bool finishShown READ finishShown NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    Q_PROPERTY(QColor pillInk READ pillInk NOTIFY changed)
    Q_PROPERTY(QColor pillFill READ pillFill NOTIFY changed)
    Q_PROPERTY(QColor barStart READ barStart NOTIFY changed)
    Q_PROPERTY(QColor barEnd READ barEnd NOTIFY changed)
    Q_PROPERTY(qreal fraction READ fraction NOTIFY changed)
    Q_PROPERTY(int barBottomPadding READ barBottomPadding NOTIFY changed)
    Q_PROPERTY(qreal chevronRotation READ chevronRotation NOTIFY changed)
    Q_PROPERTY(QString collapseTip READ collapseTip NOTIFY changed)
    Q_PROPERTY(QString closeTip READ closeTip NOTIFY changed)
    Q_PROPERTY(bool iconVisible READ iconVisible NOTIFY changed)
    Q_PROPERTY(QStringList orderedQuests READ orderedQuests NOTIFY changed)
    Q_PROPERTY(QStringList questIds READ questIds CONSTANT)
    Q_PROPERTY(QString hoveredQuest READ hoveredQuest NOTIFY hoverChanged)
    Q_PROPERTY(QString hoveredControl READ hoveredControl NOTIFY hoverChanged)
    // Changes with everything a row shows, for the rows' bindings to follow.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(QEasingCurve appearSpring READ appearSpring CONSTANT)
    Q_PROPERTY(int appearDuration READ appearDuration CONSTANT)
    Q_PROPERTY(QEasingCurve collapseSpring READ collapseSpring CONSTANT)
    Q_PROPERTY(int collapseDuration READ collapseDuration CONSTANT)
    Q_PROPERTY(QEasingCurve completeSpring READ completeSpring CONSTANT)
    Q_PROPERTY(int completeDuration READ completeDuration CONSTANT)
    Q_PROPERTY(QEasingCurve sealSpring READ sealSpring CONSTANT)
    Q_PROPERTY(int sealDuration READ sealDuration CONSTANT)
    Q_PROPERTY(QEasingCurve barSpring READ barSpring CONSTANT)
    Q_PROPERTY(int barDuration READ barDuration CONSTANT)
    Q_PROPERTY(QEasingCurve celebrateSpring READ celebrateSpring CONSTANT)
    Q_PROPERTY(int celebrateDuration READ celebrateDuration CONSTANT)
    Q_PROPERTY(QEasingCurve easeOut READ easeOut CONSTANT)
    Q_PROPERTY(QColor sealAmber READ sealAmber CONSTANT)
    Q_PROPERTY(qreal listHeight READ listHeight NOTIFY listHeightChanged)
    Q_PROPERTY(qreal shownListHeight READ shownListHeight NOTIFY listHeightChanged)

public:
    ChecklistLook(ChecklistCenter& center, ChecklistActions actions, std::function<void(qreal)> onHeight,
                  QObject* parent = nullptr);

    static constexpr qreal width = 306;
    static constexpr qreal listCap = 336;
    static QColor doneGreen() { return QColor::fromRgbF(0.42f, 0.86f, 0.55f); }
    static QColor sealAmber() { return QColor::fromRgbF(1.0f, 0.8f, 0.3f); }
    static QColor progressBlue() { return QColor::fromRgbF(0.55f, 0.72f, 1.0f); }
    static QColor white(qreal opacity);
    static QColor tinted(const QColor& colour, qreal opacity);

    int doneCount() const;
    bool allDone() const { return doneCount() >= 11; }
    bool collapsed() const;
    bool listShown() const { return !collapsed(); }
    bool finishShown() const { return listShown() && allDone(); }
    QString subtitle() const;
    QString pillText() const;
    QColor pillInk() const { return allDone() ? doneGreen() : white(0.6); }
    QColor pillFill() const { return allDone() ? tinted(doneGreen(), 0.16) : white(0.09); }
    QColor barStart() const { return allDone() ? doneGreen() : progressBlue(); }
    QColor barEnd() const { return allDone() ? tinted(doneGreen(), 0.7) : tinted(progressBlue(), 0.65); }
    qreal fraction() const { return doneCount() / 11.0; }
    int barBottomPadding() const { return collapsed() ? 11 : 9; }
    qreal chevronRotation() const { return collapsed() ? -90 : 0; }
    QString collapseTip() const;
    QString closeTip() const;
    bool iconVisible() const;
    QStringList orderedQuests() const;
    Q_INVOKABLE int orderOf(const QString& id) const { return int(orderedQuests().indexOf(id)); }
    // The catalogue's ids, one row each.
    static QStringList questIds();
    int revision() const { return m_revision; }
    // The bar's fill in a track of this width: never a sliver thinner than 4 once one is done.
    Q_INVOKABLE qreal fillWidth(qreal available) const;

    // One row of the list.
    Q_INVOKABLE bool isDone(const QString& id) const;
    Q_INVOKABLE bool isCelebrating(const QString& id) const;
    Q_INVOKABLE QColor rowFill(const QString& id) const;
    Q_INVOKABLE QColor rowChevron(const QString& id) const;
    Q_INVOKABLE QString rowSymbol(const QString& id) const;
    Q_INVOKABLE QColor rowSymbolInk(const QString& id) const;
    Q_INVOKABLE qreal rowSymbolSize(const QString& id) const { return isDone(id) ? 14 : 15; }
    Q_INVOKABLE QColor rowIconFill(const QString& id) const;
    Q_INVOKABLE qreal rowIconScale(const QString& id) const { return isCelebrating(id) ? 1.16 : 1; }
    Q_INVOKABLE QColor rowTitleInk(const QString& id) const { return white(isDone(id) ? 0.42 : 0.93); }
    Q_INVOKABLE QColor rowBodyInk(const QString& id) const { return white(isDone(id) ? 0.3 : 0.5); }
    Q_INVOKABLE QString rowText(const QString& id, const QString& part) const;

    // Hover: entering takes the id; leaving clears it only while it is still this element's, so
    // moving straight from one to the next keeps the newer.
    QString hoveredQuest() const { return m_hoveredQuest; }
    QString hoveredControl() const { return m_hoveredControl; }
    Q_INVOKABLE void hoverQuest(const QString& id, bool inside);
    Q_INVOKABLE void hoverControl(const QString& id, bool inside);

    Q_INVOKABLE void toggleCollapsed();
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void open(const QString& id);

    qreal listHeight() const { return m_listHeight; }
    qreal shownListHeight() const { return std::min(m_listHeight, listCap); }
    // The list's natural height as measured; the first measurement brings its head to the top.
    Q_INVOKABLE void measureList(qreal height);
    Q_INVOKABLE void measurePanel(qreal height);

    // The panel's springs by what they move ("appear", "collapse", "complete", "seal", "bar",
    // "celebrate"): each an easing over its duration in milliseconds.
    static QEasingCurve spring(const QString& name);
    static int springDuration(const QString& name);
    static QEasingCurve easeOut();
    static QEasingCurve appearSpring() { return spring(QStringLiteral("appear")); }
    static int appearDuration() { return springDuration(QStringLiteral("appear")); }
    static QEasingCurve collapseSpring() { return spring(QStringLiteral("collapse")); }
    static int collapseDuration() { return springDuration(QStringLiteral("collapse")); }
    static QEasingCurve completeSpring() { return spring(QStringLiteral("complete")); }
    static int completeDuration() { return springDuration(QStringLiteral("complete")); }
    static QEasingCurve sealSpring() { return spring(QStringLiteral("seal")); }
    static int sealDuration() { return springDuration(QStringLiteral("seal")); }
    static QEasingCurve barSpring() { return spring(QStringLiteral("bar")); }
    static int barDuration() { return springDuration(QStringLiteral("bar")); }
    static QEasingCurve celebrateSpring() { return spring(QStringLiteral("celebrate")); }
    static int celebrateDuration() { return springDuration(QStringLiteral("celebrate")); }

Q_SIGNALS:
    void changed();
    void hoverChanged();
    void listHeightChanged();
    // Bring the list's first row to the top, at once or over 0.25 s.
    void scrollToHead(bool animated);

private:
    void centerChanged();
    void bump();
    // Sets or clears one hover state by the rule above; true when it changed.
    bool hover(QString& state, const QString& id, bool inside);

    QPointer<ChecklistCenter> m_center;
    ChecklistActions m_actions;
    std::function<void(qreal)> m_onHeight;
    QString m_hoveredQuest;
    QString m_hoveredControl;
    qreal m_listHeight = 0;
    qreal m_panelHeight = 0;
    QString m_head;
    int m_revision = 0;
};

} // namespace vorlex
