#pragma once

#include "foundation/Clock.h"

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vorlex {

// What the coach's highlight panel draws, y down: a pulsing rounded ring around the target and a
// caption bubble whose arrow points at it, above the ring when there is room, else below.
class CoachView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the coach's panel")
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QSizeF viewSize READ viewSize CONSTANT)
    Q_PROPERTY(QRectF highlight READ highlight NOTIFY phaseChanged)
    Q_PROPERTY(QColor fillColor READ fillColor NOTIFY phaseChanged)
    Q_PROPERTY(QColor strokeColor READ strokeColor CONSTANT)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth CONSTANT)
    Q_PROPERTY(qreal ringRadius READ ringRadius CONSTANT)
    Q_PROPERTY(QRectF bubble READ bubble NOTIFY phaseChanged)
    Q_PROPERTY(qreal bubbleRadius READ bubbleRadius CONSTANT)
    Q_PROPERTY(QColor bubbleColor READ bubbleColor CONSTANT)
    Q_PROPERTY(QPointF arrowLeft READ arrowLeft NOTIFY phaseChanged)
    Q_PROPERTY(QPointF arrowRight READ arrowRight NOTIFY phaseChanged)
    Q_PROPERTY(QPointF arrowTip READ arrowTip NOTIFY phaseChanged)
    Q_PROPERTY(QPointF textOrigin READ textOrigin NOTIFY phaseChanged)
    Q_PROPERTY(QFont font READ font CONSTANT)
    Q_PROPERTY(QColor textColor READ textColor CONSTANT)
    // Without a compositor the fill, which needs alpha, is left out.
    Q_PROPERTY(bool drawsFill READ drawsFill CONSTANT)

public:
    // The ring and bubble for a ring R in a view of viewSize, a caption of textSize.
    struct Bubble {
        QRectF rect;
        bool above = true;
        QPointF arrowLeft, arrowRight, arrowTip;
    };
    static constexpr qreal kMargin = 110;
    static constexpr qreal kPhaseStep = 0.045;
    static constexpr Clock::Duration kPulseInterval{33};

    // targetInView: the target in the view, which is the target grown by kMargin.
    CoachView(QRectF targetInView, QString text, QSizeF textSize, bool composited, QObject* parent = nullptr);

    static qreal pulse(qreal phase);
    static QRectF ring(const QRectF& target, qreal k);
    static qreal fillAlpha(qreal k) { return 0.16 + 0.1 * k; }
    static Bubble bubbleFor(const QRectF& ring, QSizeF textSize, QSizeF viewSize);
    // The caption's font and its size on one line.
    static QFont captionFont();
    static QSizeF measure(const QString& text);

    void startPulse();
    qreal phase() const { return m_phase; }
    void setPhase(qreal phase);

    QString text() const { return m_text; }
    QSizeF viewSize() const { return m_viewSize; }
    QRectF targetInView() const { return m_target; }
    QRectF highlight() const { return ring(m_target, pulse(m_phase)); }
    QColor fillColor() const { return QColor::fromRgbF(0.35f, 0.6f, 1.0f, float(fillAlpha(pulse(m_phase)))); }
    static QColor strokeColor() { return QColor::fromRgbF(0.45f, 0.7f, 1.0f, 0.85f); }
    static qreal strokeWidth() { return 2.5; }
    static qreal ringRadius() { return 8; }
    QRectF bubble() const { return currentBubble().rect; }
    static qreal bubbleRadius() { return 7; }
    static QColor bubbleColor() { return QColor::fromRgbF(0.16f, 0.36f, 0.85f, 0.96f); }
    QPointF arrowLeft() const { return currentBubble().arrowLeft; }
    QPointF arrowRight() const { return currentBubble().arrowRight; }
    QPointF arrowTip() const { return currentBubble().arrowTip; }
    QPointF textOrigin() const { return bubble().topLeft() + QPointF(10, 6); }
    QFont font() const { return captionFont(); }
    static QColor textColor() { return Qt::white; }
    bool drawsFill() const { return m_composited; }

Q_SIGNALS:
    void phaseChanged();

private:
    Bubble currentBubble() const { return bubbleFor(highlight(), m_textSize, m_viewSize); }

    QRectF m_target;
    QString m_text;
    QSizeF m_textSize;
    QSizeF m_viewSize;
    bool m_composited;
    qreal m_phase = 0;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace vorlex
