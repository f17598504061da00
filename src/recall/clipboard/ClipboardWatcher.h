#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QSize>

#include <memory>
#include <optional>
#include <vector>

namespace vorlex {

class Clock;
class ClockTimer;
class ClipboardStore;

// Records what the user copies into the clipboard history. The X clipboard tells of owner
// changes only, so the watcher looks at its change count every 0.6 s on the Clock and reads
// the newest content once per change: an image, else copied files, else text. It leaves out
// the program's own writes (ignoreNextChange), content marked secret, transient or generated,
// blank text, and images or texts over 20 MiB. What was on the clipboard at start is never
// recorded. Main thread.
class ClipboardWatcher {
public:
    explicit ClipboardWatcher(ClipboardStore& store);
    ~ClipboardWatcher();

    // Starts (or restarts) polling.
    void start();
    // One look at the clipboard; the timer's tick.
    void poll();

    // Marks the clipboard's current change count as a change made by this program; the newest
    // kOwnChanges such counts are kept. Main thread.
    static void ignoreNextChange();
    static bool isOwnChange(int changeCount);
    // Oldest first.
    static std::vector<int> ownChanges();

    // An image on the clipboard, as PNG.
    struct Image {
        QByteArray png;
        QSize size;
    };
    // The PNG form of "image/png", else of the first other image format Qt decodes; nothing
    // when there is none or it does not decode.
    static std::optional<Image> readImage();

    static constexpr int kOwnChanges = 8;
    static constexpr int kIntervalMs = 600;
    static constexpr qint64 kMaxBytes = qint64(20) * 1024 * 1024;
    // The types of the pasteboard-marker convention, and the hint KDE's password managers set.
    static const std::vector<const char*>& skippedTypes();

private:
    void schedule();
    void record();

    ClipboardStore& m_store;
    Clock& m_clock;
    std::unique_ptr<ClockTimer> m_timer;
    int m_lastChangeCount = 0;
    // Ticks waited for Qt's clipboard to take in a change.
    int m_staleTicks = 0;
};

} // namespace vorlex
