#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace vorlex {

// Whether the engine's asynchronous loads run in the background: with no incubation controller
// Qt makes them at once, so a view that would make things ahead of need must not ask for them.
class Incubation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Incubation(QQmlEngine* engine) : m_engine(engine) {}
    static Incubation* create(QQmlEngine* engine, QJSEngine*) { return new Incubation(engine); }

    // Read at each call: the window that drives the engine may come after the first view.
    Q_INVOKABLE bool inBackground() const;
    // Leaves the background's next slice out, for a frame that makes a view at once.
    Q_INVOKABLE void spareNextFrame() const;

private:
    // The engine owns its singletons.
    QQmlEngine* m_engine;
};

} // namespace vorlex
