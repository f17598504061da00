#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>

#include <vector>

namespace vorlex {

// The part of an item that its window can show, in the item's own coordinates: its height cut
// by the scroll areas it sits in and by the window (empty, both ends 0, when none of it
// shows). A long list that stands in a page's own scroll area makes its rows only as far down
// as the span reaches, instead of all of them at once. It follows the scroll areas' positions
// and sizes at once, and everything else at each frame, once the frame's layout is done: while
// a page is being built its items all stand at its top, which would show them all.
class VisibleSpan : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal shownTop READ shownTop NOTIFY spanChanged)
    Q_PROPERTY(qreal shownBottom READ shownBottom NOTIFY spanChanged)

public:
    explicit VisibleSpan(QQuickItem* parent = nullptr);
    ~VisibleSpan() override;

    qreal shownTop() const { return m_top; }
    qreal shownBottom() const { return m_bottom; }

Q_SIGNALS:
    void spanChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void follow();
    Q_SLOT void measure();

    qreal m_top = 0;
    qreal m_bottom = 0;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace vorlex
