#pragma once

#include "guides/CoachView.h"

#include <QtGui/QRegion>
#include <QtQuick/QQuickWindow>

#include <memory>

class QQmlEngine;
class QQuickItem;

namespace vorlex {

// The coach's highlight: a frameless, override-redirect window around the target, grown by
// CoachView::kMargin, that every click goes through and that never takes the focus. It shows
// one step; the coach makes a new one when the target moves or the caption changes.
class CoachPanel : public QQuickWindow {
    Q_OBJECT

public:
    // target: in screen coordinates of our windows (y down).
    CoachPanel(QQmlEngine& engine, const QRectF& target, const QString& text);
    ~CoachPanel() override;

    const QString& text() const { return m_text; }
    QRectF target() const { return m_target; }
    CoachView& view() { return *m_view; }
    bool loaded() const { return m_root != nullptr; }
    // Shows it above everything without activating anything.
    void orderFront();

    // What the window is made of where no compositor shows alpha: the ring's stroke, the bubble
    // and its arrow.
    static QRegion drawnRegion(const CoachView& view);

private:
    void updateShape();

    QString m_text;
    QRectF m_target;
    std::unique_ptr<CoachView> m_view;
    QQuickItem* m_root = nullptr;
    bool m_composited;
};

} // namespace vorlex
