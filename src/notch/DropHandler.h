#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

class QMimeData;

namespace vorlex {

// Turns a drag over the island window into a drop-zone highlight and dropped files. Positions
// are global, in the desktop's logical pixels.
class DropHandler {
public:
    std::function<bool(const QPointF& global)> isInsideIsland;
    std::function<void(bool targeted)> onTargetChanged;
    std::function<void(const QList<QUrl>& urls)> onDropURLs;

    bool targeted() const { return m_targeted; }

    // The dragged local files, folders left out; nothing when none remain.
    static std::optional<QList<QUrl>> fileURLs(const QMimeData* data);

    // Entered or moved: whether the drag would be taken (copy) here.
    bool updateTarget(const QPointF& global, const QMimeData* data);
    // The drag left the window or ended without a drop here.
    void ended();
    // Whether the drop was taken.
    bool performDrop(const QPointF& global, const QMimeData* data);

private:
    bool inside(const QPointF& global) const { return isInsideIsland && isInsideIsland(global); }
    void setTargeted(bool targeted);

    bool m_targeted = false;
};

} // namespace vorlex
