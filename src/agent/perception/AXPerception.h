#pragma once

#include "agent/perception/ScreenSnapshot.h"
#include "agent/region/ScreenRegion.h"
#include "platform/accessibility/AccessibleRef.h"
#include "platform/windows/RunningApplication.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QPoint>

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

namespace vorlex {

class AtspiReader;
struct AtspiNode;

// How the agent knows what is on screen without a picture: reads the frontmost application's
// accessibility tree (AT-SPI) into a ScreenSnapshot whose elements carry stable ids ("e12"),
// resolves those ids back to live objects, finds the elements inside a marked region and the
// focused element, and renders a snapshot as the text the model reads.
//
// Coordinates are root-window pixels. Reads may overlap; the newest one's ids win.
class AXPerception {
public:
    AXPerception() = default;
    AXPerception(const AXPerception&) = delete;
    AXPerception& operator=(const AXPerception&) = delete;

    // One read of the frontmost application other than this process. Throws AppError when
    // desktop accessibility is off.
    QCoro::Task<ScreenSnapshot> snapshot();
    // The live object of an id from a read or a region lookup; the id may carry brackets and
    // blanks around it.
    std::optional<AccessibleRef> element(const QString& id);
    // The focused object of the last read's application, or of the frontmost one.
    QCoro::Task<std::optional<AccessibleRef>> focusedElement();
    // At most 40 elements inside a marked region: those of the last read first, then the ones
    // found under 12 points of the region.
    QCoro::Task<std::vector<UIElementInfo>> elements(const ScreenRegion& region);
    // The frontmost application other than this process, else the one the last read looked at.
    std::optional<RunningApplication> frontTargetApp() const;
    // The application the last read looked at.
    std::optional<RunningApplication> storedTargetApp() const;
    // The deepest object under a screen point, each call with the hit-test time-out.
    QCoro::Task<std::optional<AccessibleRef>> elementAt(QPoint point);
    // The display of the frontmost window not owned by ignoredPid, else the primary display.
    static uint32_t activeDisplayID(qint64 ignoredPid);

    // The screen text for the model: in full, one element's line, the changes since previous
    // (or the full text where changes do not pay), and the site hint line.
    static QString render(const ScreenSnapshot& snapshot);
    static QString renderElementLine(const UIElementInfo& info);
    static QString renderDiff(const ScreenSnapshot& current, const ScreenSnapshot& previous);
    static std::optional<QString> siteHint(const ScreenSnapshot& snapshot);


    // Splits budget among parts that hold counts: a part that holds no more than an even share
    // gets all it holds, the others share the rest evenly, the first ones in order taking what
    // does not divide.
    static std::vector<int> fairShares(const std::vector<int>& counts, int budget);

    static constexpr int maxElements = 220;
    static constexpr int collectionLimit = 500;
    static constexpr int maxVisited = 2500;
    static constexpr int maxDepth = 22;
    static constexpr int regionLimit = 40;
    // Characters of a long text read around its caret: what the screen text shows of a value.
    static constexpr int textWindow = 360;

    static constexpr std::chrono::milliseconds systemTimeout{700};
    static constexpr std::chrono::milliseconds applicationTimeout{1500};
    static constexpr std::chrono::milliseconds regionTimeout{400};

private:
    struct Target;
    struct Read;

    std::optional<AccessibleRef> lookupLocked(const QString& id) const;
    static QHash<AccessibleRef, QString> idsByElement(const QHash<QString, AccessibleRef>& registry);
    QCoro::Task<void> wakeAccessibilityTree(AtspiReader reader, AccessibleRef application, RunningApplication app);
    bool firstWakeForLaunch(const RunningApplication& app);

    mutable std::mutex m_stateLock;
    QHash<QString, AccessibleRef> m_registry;
    int m_counter = 0;
    int m_scanGeneration = 0;
    std::optional<RunningApplication> m_storedTargetApp;
    std::vector<UIElementInfo> m_lastElements;
    QHash<qint64, QString> m_manualAccessibilityApps;
};

} // namespace vorlex
