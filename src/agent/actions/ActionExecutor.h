#pragma once

#include "agent/region/ScreenRegion.h"
#include "platform/accessibility/AccessibleRef.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/input/KeyCombo.h"
#include "platform/windows/RunningApplication.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <memory>
#include <optional>
#include <vector>

namespace vorlex {

class AXPerception;
class AtspiReader;

// The agent's hands: opens or raises applications, clicks and focuses accessibility elements,
// clicks screen points, types or pastes text into the focused field, presses key combinations
// and captures the screen. Each operation returns one line of English for the model, or throws
// AppError with what the model should do instead.
//
// Points are root-window pixels (logical pixels of the X screen), origin top-left. Every pause
// is a Clock sleep on the main thread: a blocking sleep would stall the clipboard, whose owner
// we are while a paste is on it. Main thread only.
class ActionExecutor final {
public:
    explicit ActionExecutor(AXPerception& perception);
    ~ActionExecutor();
    ActionExecutor(const ActionExecutor&) = delete;
    ActionExecutor& operator=(const ActionExecutor&) = delete;

    QCoro::Task<QString> openApp(QString name);
    QCoro::Task<QString> clickElement(QString id);
    QCoro::Task<QString> focusElement(QString id);
    QCoro::Task<QString> clickAt(double x, double y, bool rightButton, int clickCount);
    QCoro::Task<QString> typeText(QString text, bool replaceExisting, bool keystrokes);
    // Whether the focused element is a password field, whose text is never shown.
    QCoro::Task<bool> focusIsSecure();
    QCoro::Task<QString> pressKeys(QString combo);

    static std::optional<uint32_t> keyCode(const QString& name) { return KeyCombo::keysymFor(name); }
    static std::optional<KeyCombo> parseKeyCombo(const QString& combo) { return KeyCombo::parse(combo); }

    // A captured display or region as JPEG.
    struct CapturedScreen {
        QByteArray data;
        QSizeF pixelSize;
        // The screen area the picture shows, in root-window pixels.
        QRectF pointRect;
    };
    // One display (display number 1 is the first of the display list) or the marked region on
    // it, without this program's windows, scaled so the longer side is at most maxSide, as JPEG
    // of quality (0 to 1).
    QCoro::Task<CapturedScreen> captureScreen(std::optional<ScreenRegion> region, std::optional<int> displayNumber,
                                              double maxSide, double quality);

    // The steps of the capture, without a desktop. The cut-out of the region from a picture of
    // its display (whose size in points is given); nothing when it lies outside.
    static std::optional<QImage> cropToRegion(const QImage& image, const ScreenRegion& region, double displayWidth,
                                              double displayHeight);
    // The region's strokes drawn into its cut-out; nothing for a region without size.
    static std::optional<QImage> drawMarks(const QImage& cutOut, const ScreenRegion& region);
    // Scaled so the longer side is at most maxSide; unchanged when it already is.
    static QImage downscale(const QImage& image, double maxSide);
    static QByteArray jpegData(const QImage& image, double quality);

    // Whether a restore of the user's clipboard is pending.
    bool clipboardRestorePending() const;

    // The pieces of the texts, without a desktop: shown text with line feeds as " ⏎ ", tabs as
    // blanks, cut to limit characters with "…".
    static QString preview(const QString& text, int limit);
    // Role without "AX", and the first non-empty of title, description and value in quotes.
    static std::optional<QString> describe(const QString& axRole, const QString& title, const QString& description,
                                           const std::optional<QString>& value);
    // Chunks of at most 20 UTF-16 units; a character never splits.
    static std::vector<QString> unicodeChunks(const QString& text);
    static QString clickedPointText(double x, double y, bool rightButton, int clickCount);
    static QString outsideScreenMessage(double x, double y, const QRectF& area);
    // The union of the displays' frames; empty without a display.
    static QRectF usableScreenArea();

    // The fixed pauses, for the benchmark and the tests.
    static constexpr int kMouseStepMs = 30;
    static constexpr int kAfterClickMs = 60;
    static constexpr int kKeyHoldMs = 20;
    static constexpr int kChunkPauseMs = 4;
    static constexpr int kFocusNoteMs = 250;
    static constexpr int kAfterPressKeysMs = 120;
    static constexpr int kAfterSelectAllMs = 80;
    static constexpr int kBeforePasteMs = 60;
    static constexpr int kLandingCheckMs = 20;
    static constexpr int kLandingChecks = 15;
    static constexpr int kTypedCheckMs = 25;
    static constexpr int kTypedChecks = 40;
    static constexpr int kRemapSettleMs = 40;
    static constexpr int kFieldNoteMs = 200;
    static constexpr int kClipboardRestoreMs = 3000;
    static constexpr int kAfterActivateMs = 500;
    static constexpr int kAfterLaunchMs = 1200;

    // Raises the application's windows, its frontmost one last so it ends on top and takes the
    // keyboard.
    static void activateApplication(const RunningApplication& app);

    // Shared with the dictation writer.
    static QCoro::Task<void> postKey(KeyCombo combo);
    // The paste key of the focused element: Ctrl+Shift+V in a terminal, Ctrl+V elsewhere.
    static KeyCombo pasteCombo(bool terminal);

private:
    struct RestoreState;

    QCoro::Task<void> postClick(bool rightButton, int clickCount, QPointF point);
    // Where the field's caret can be read (reader and field given), a spare keycode gets its next
    // character only once the caret shows that the application took every key typed so far: a
    // client that reads a key event after its keycode changed would read the new character.
    QCoro::Task<void> postUnicodeText(QString text, AtspiReader* reader = nullptr,
                                      std::optional<AccessibleRef> field = std::nullopt);
    // Waits, on the clock, until the field's caret reaches offset or stops moving; false when it
    // stopped short or cannot be read.
    QCoro::Task<bool> awaitCaret(AtspiReader& reader, AccessibleRef field, int offset);
    QCoro::Task<QString> focusNote();
    QCoro::Task<std::optional<QString>> describeElement(AccessibleRef ref);
    QCoro::Task<std::optional<QString>> describeElementAt(QPointF point);
    QCoro::Task<QString> fieldContentsNote();
    // Compares the text before the field's caret with what was typed key by key, once the
    // application has taken the keys; throws AppError with both when they differ. Returns at
    // once where the field's caret or text cannot be read.
    QCoro::Task<void> checkTypedText(AtspiReader& reader, AccessibleRef field, QString text);
    void scheduleClipboardRestore(std::optional<Clipboard::Snapshot> saved, int changeCount);
    QCoro::Task<QString> launch(QString path, QString exec, QString name, QString reported);

    AXPerception& m_perception;
    std::shared_ptr<RestoreState> m_restore;
};

} // namespace vorlex
