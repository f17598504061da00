#pragma once

#include <QtQuick/QQuickWindow>

namespace vorlex {

class DropHandler;

// The island's window: frameless, translucent, above everything on every workspace (override-
// redirect on X), and the drop target of the island, whose drags go to the DropHandler rather
// than to the items inside.
class IslandWindow : public QQuickWindow {
    Q_OBJECT

public:
    explicit IslandWindow(DropHandler& drops);

protected:
    bool event(QEvent* event) override;

private:
    DropHandler& m_drops;
};

} // namespace vorlex
