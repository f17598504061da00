#pragma once

#include "state/AppState.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vorlex {



// The drag behind one resize grip of the island: pointer travel in screen coordinates, times
// the grip's factors, becomes AppState's dockSizeDelta, snapped back to the default size near
// it and held within its limits. A drag lasts from its first move to its end or the grip's
// disappearance, and dockResizing is set for exactly that time.
class ResizeDrag : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vorlex::AppState* state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(qreal widthFactor MEMBER m_widthFactor NOTIFY factorsChanged)
    Q_PROPERTY(qreal heightFactor MEMBER m_heightFactor NOTIFY factorsChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)

public:
    static constexpr qreal snapDistance = 18;
    static constexpr qreal minWidth = -70, maxWidth = 360;
    static constexpr qreal minHeight = -120, maxHeight = 360;

    struct Step {
        QSizeF delta;
        bool snappedWidth = false;
        bool snappedHeight = false;
    };
    // The delta for the pointer at p, for a drag that began at p0 with delta d0 (screen y
    // grows downwards here, so dragging down makes the island taller for a positive factor).
    static Step step(const QPointF& p0, const QSizeF& d0, const QPointF& p, qreal widthFactor, qreal heightFactor);

    explicit ResizeDrag(QObject* parent = nullptr);
    ~ResizeDrag() override;

    AppState* state() const { return m_state; }
    void setState(AppState* state);
    bool dragging() const { return m_start.has_value(); }

    // A pointer move of the drag, at the pointer's global position.
    Q_INVOKABLE void move(const QPointF& globalPosition);
    Q_INVOKABLE void end();

Q_SIGNALS:
    void stateChanged();
    void factorsChanged();
    void draggingChanged();

private:
    struct Start {
        QPointF point;
        QSizeF delta;
    };
    QPointer<AppState> m_state;
    qreal m_widthFactor = 0;
    qreal m_heightFactor = 0;
    std::optional<Start> m_start;
};

} // namespace vorlex
