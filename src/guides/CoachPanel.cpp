/*
 * Builds a transparent, click-through window around a target and hosts a QML item that draws from
 * a CoachView. The constructor sizes the window, makes the view and the item and starts the pulse;
 * orderFront() then shows the window and sets its X11 shape. Without a compositor the shape is
 * also cut again at each phase change.
 */
#include "guides/CoachPanel.h"

#include "foundation/Log.h"
#include "platform/x11/WindowShape.h"

#include <QtGui/QPolygonF>
#include <QtGui/QTransform>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>

namespace vorlex {

CoachPanel::CoachPanel(QQmlEngine& engine, const QRectF& target, const QString& text)
    : m_text(text), m_target(target), m_composited(WindowShape::compositorRunning())
{
    setFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
             | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    setColor(Qt::transparent);
    QSurfaceFormat format = this->format();
    // The format has to be set before the native window is created, or the alpha channel is not
    // requested.
    format.setAlphaBufferSize(8);
    setFormat(format);
    setTitle(QStringLiteral("Vorlex"));
    // A 200 by 30 target at (300, 400) gives a 420 by 250 window at (190, 290), with the target at
    // (110, 110) inside it.
    const QRectF frame = target.adjusted(-CoachView::kMargin, -CoachView::kMargin, CoachView::kMargin, CoachView::kMargin);
    setGeometry(frame.toAlignedRect());
    m_view = std::make_unique<CoachView>(QRectF(QPointF(target.topLeft() - frame.topLeft()), target.size()), text,
                                         CoachView::measure(text), m_composited);

    QQmlComponent component(&engine);
    component.setData(QByteArrayLiteral("import Vorlex.Guides\nCoachHighlight {}\n"), QUrl());
    QObject* made = component.createWithInitialProperties({{QStringLiteral("view"), QVariant::fromValue(m_view.get())}});
    m_root = qobject_cast<QQuickItem*>(made);
    if (!m_root) {
        delete made;
        logError(QStringLiteral("Yönlendirme vurgusu yüklenemedi: ") + component.errorString().trimmed());
    } else {
        // This sets the visual parent only, not the owner, so the destructor deletes the item.
        m_root->setParentItem(contentItem());
        m_root->setSize(frame.size());
    }
    if (!m_composited)
        connect(m_view.get(), &CoachView::phaseChanged, this, &CoachPanel::updateShape);
    m_view->startPulse();
}

CoachPanel::~CoachPanel()
{
    // Runs before the members are destroyed, so the item's bindings go while m_view still exists.
    delete m_root;
}

QRegion CoachPanel::drawnRegion(const CoachView& view)
{
    const QRectF ring = view.highlight();
    // Half the stroke plus one unit of slack, 2.25 to either side of the ring's edge.
    const qreal half = CoachView::strokeWidth() / 2 + 1;
    QRegion region = QRegion(ring.adjusted(-half, -half, half, half).toAlignedRect())
                         .subtracted(QRegion(ring.adjusted(half, half, -half, -half).toAlignedRect()));
    region += view.bubble().toAlignedRect();
    const QPolygonF arrow({view.arrowLeft(), view.arrowRight(), view.arrowTip()});
    region += QRegion(arrow.toPolygon());
    return region;
}

void CoachPanel::updateShape()
{
    // Input goes through wherever the panel is; without a compositor the server shows no alpha,
    // so the window is cut to what it draws.
    WindowShape::setInputRegion(xcb_window_t(winId()), QRegion());
    // X11 shapes are in device pixels, so at a ratio of 2 the region is doubled.
    if (!m_composited)
        WindowShape::setBoundingRegion(xcb_window_t(winId()), QTransform::fromScale(devicePixelRatio(), devicePixelRatio()).map(drawnRegion(*m_view)));
}

void CoachPanel::orderFront()
{
    show();
    updateShape();
    raise();
}

} // namespace vorlex
