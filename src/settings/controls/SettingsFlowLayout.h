#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtQml/QQmlProperty>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>

#include <optional>
#include <vector>

namespace vorlex {

// Places its children from the leading edge at their implicit sizes and wraps them onto further
// rows when the width runs out; rows are top-aligned and as tall as their tallest child, and a
// child wider than the whole width stands alone at the start of its row. The leading edge is the
// right one while the layout is mirrored (LayoutMirroring, inherited or its own). Its implicit
// height is what its width needs.
class SettingsFlowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    explicit SettingsFlowLayout(QQuickItem* parent = nullptr);

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);

    // The size the children need: the offered width itself when one is offered (else the one
    // row's width), and the rows' height.
    static QSizeF sizeThatFits(std::optional<qreal> width, const std::vector<QSizeF>& children, qreal spacing);
    // Each child's top-left corner within bounds, the rows filled from the right when mirrored.
    static std::vector<QPointF> place(const QRectF& bounds, const std::vector<QSizeF>& children, qreal spacing,
                                      bool mirrored = false);

Q_SIGNALS:
    void spacingChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private Q_SLOTS:
    void relayout() { polish(); }

private:
    QList<QQuickItem*> laidOut() const;

    qreal m_spacing = 6;
    QQmlProperty m_mirroring;
};

} // namespace vorlex
