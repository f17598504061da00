#pragma once

#include "state/AppState.h"

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// The colours and motion of the phases: the palette, the activity bars' heights and the
// cloud's opacity. The island's QML only draws and animates these.
class PhaseLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    struct Palette {
        QColor base;
        QColor glow;
    };
    static Palette palette(AppState::Phase phase);

    Q_INVOKABLE static QColor base(AppState::Phase phase) { return palette(phase).base; }
    Q_INVOKABLE static QColor glow(AppState::Phase phase) { return palette(phase).glow; }
    // Listening, thinking, acting, speaking and task move; the others stand still.
    Q_INVOKABLE static bool isMoving(AppState::Phase phase);
    // Bar i of four at time t (seconds): a wave whose crest runs from the last bar to the first.
    Q_INVOKABLE static qreal barHeight(AppState::Phase phase, qreal level, int index, qreal t);
    Q_INVOKABLE static qreal barsOpacity(AppState::Phase phase) { return isMoving(phase) ? 1 : 0; }
    // The cloud takes the live level only while listening.
    Q_INVOKABLE static qreal cloudLevel(AppState::Phase phase, qreal level);
    Q_INVOKABLE static qreal cloudOpacity(qreal level) { return 0.5 + level * 0.25; }
    Q_INVOKABLE static bool showsCloud(AppState::Phase phase) { return phase != AppState::Phase::idle; }
};

} // namespace vorlex
