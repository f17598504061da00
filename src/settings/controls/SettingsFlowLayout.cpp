#include "settings/controls/SettingsFlowLayout.h"

#include <QtQml/qqml.h>

#include <algorithm>
#include <limits>

namespace vorlex {

SettingsFlowLayout::SettingsFlowLayout(QQuickItem* parent) : QQuickItem(parent) {}

void SettingsFlowLayout::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(spacing, m_spacing))
        return;
    m_spacing = spacing;
    Q_EMIT spacingChanged();
    polish();
}

QSizeF SettingsFlowLayout::sizeThatFits(std::optional<qreal> width, const std::vector<QSizeF>& children,
                                        qreal spacing)
{
    const qreal available = width.value_or(std::numeric_limits<qreal>::infinity());
    qreal x = 0;
    qreal y = 0;
    qreal rowHeight = 0;
    qreal widest = 0;
    for (const QSizeF& child : children) {
        if (x > 0 && x + child.width() > available) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        x += child.width() + spacing;
        widest = std::max(widest, x - spacing);
        rowHeight = std::max(rowHeight, child.height());
    }
    return QSizeF(width ? *width : widest, y + rowHeight);
}

std::vector<QPointF> SettingsFlowLayout::place(const QRectF& bounds, const std::vector<QSizeF>& children,
                                               qreal spacing, bool mirrored)
{
    std::vector<QPointF> origins;
    origins.reserve(children.size());
    qreal x = bounds.left();
    qreal y = bounds.top();
    qreal rowHeight = 0;
    for (const QSizeF& child : children) {
        if (x > bounds.left() && x + child.width() > bounds.right()) {
            y += rowHeight + spacing;
            x = bounds.left();
            rowHeight = 0;
        }
        origins.emplace_back(mirrored ? bounds.left() + bounds.right() - x - child.width() : x, y);
        rowHeight = std::max(rowHeight, child.height());
        x += child.width() + spacing;
    }
    return origins;
}

QList<QQuickItem*> SettingsFlowLayout::laidOut() const
{
    QList<QQuickItem*> items = childItems();
    // A Repeater sits among the chips it makes and takes no place of its own.
    items.removeIf([](const QQuickItem* item) { return !item->isVisible() || item->inherits("QQuickRepeater"); });
    return items;
}

void SettingsFlowLayout::componentComplete()
{
    QQuickItem::componentComplete();
    // The attached property gives the effective mirroring, inherited from the island or not.
    m_mirroring = QQmlProperty(this, QStringLiteral("LayoutMirroring.enabled"), qmlContext(this));
    m_mirroring.connectNotifySignal(this, SLOT(relayout()));
    polish();
}

void SettingsFlowLayout::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemChildAddedChange && value.item) {
        // A chip's own size or visibility changes the rows.
        connect(value.item, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(value.item, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(value.item, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
    }
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange) {
        if (change == ItemChildRemovedChange && value.item)
            disconnect(value.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void SettingsFlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        polish();
}

void SettingsFlowLayout::updatePolish()
{
    const QList<QQuickItem*> items = laidOut();
    std::vector<QSizeF> sizes;
    sizes.reserve(size_t(items.size()));
    for (const QQuickItem* item : items)
        sizes.emplace_back(item->implicitWidth(), item->implicitHeight());
    const std::optional<qreal> offered = widthValid() || width() > 0 ? std::optional<qreal>(width()) : std::nullopt;
    const QSizeF needed = sizeThatFits(offered, sizes, m_spacing);
    setImplicitSize(needed.width(), needed.height());
    const std::vector<QPointF> origins = place(QRectF(0, 0, offered.value_or(needed.width()), needed.height()), sizes,
                                               m_spacing, m_mirroring.isValid() && m_mirroring.read().toBool());
    for (qsizetype i = 0; i < items.size(); ++i) {
        items[i]->setPosition(origins[size_t(i)]);
        items[i]->setSize(sizes[size_t(i)]);
    }
}

} // namespace vorlex
