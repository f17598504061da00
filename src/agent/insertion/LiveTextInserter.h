#pragma once

#include "platform/accessibility/AccessibleRef.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <chrono>
#include <optional>

namespace vorlex {

// Writes dictated text where the user's cursor is. While the user speaks, each partial
// transcript replaces what the writer put there before, through the focused field's text
// interfaces (AT-SPI Text and EditableText), so the words appear as they are recognised; after
// the first write it checks that the field shows the text, and it steps back when the user types
// into the same place or moves the focus. The dictation flow then inserts the final text in one
// paste (TextInsertion::insertTextIntoFocusedField). Main thread only.
class LiveTextInserter final {
public:
    LiveTextInserter() = default;
    LiveTextInserter(const LiveTextInserter&) = delete;
    LiveTextInserter& operator=(const LiveTextInserter&) = delete;

    // Starts live writing into the focused field; false when it cannot be written live.
    QCoro::Task<bool> begin();
    // Puts text where the last partial was; false (and live writing ends) when it is not there now.
    QCoro::Task<bool> update(QString text);
    // Ends live writing; what was written stays.
    void deactivate();

    bool isActive() const { return m_isActive; }
    bool isVerified() const { return m_verified; }
    std::chrono::milliseconds lastUpdate() const { return m_lastUpdate; }
    void setLastUpdate(std::chrono::milliseconds at) { m_lastUpdate = at; }
    // Least time between two applied partials.
    std::chrono::milliseconds minimumInterval() const { return m_minimumInterval; }

private:
    void reset();
    QCoro::Task<bool> verifyWrite(QString text);
    QCoro::Task<void> retract();
    int writtenCharacters() const;

    std::optional<AccessibleRef> m_target;
    // The insertion point, in the field's character offsets (what AT-SPI counts).
    int m_origin = 0;
    // The length of the text written at origin, in UTF-16 code units.
    int m_written = 0;
    bool m_verified = false;
    std::optional<QString> m_valueBefore;
    QString m_lastWritten;
    std::chrono::milliseconds m_lastUpdate{std::chrono::milliseconds::min()};
    bool m_isActive = false;
    std::chrono::milliseconds m_minimumInterval{120};
};

// The one-step insertion and the clipboard for dictation and the clipboard history.
namespace TextInsertion {

// The focused element when it takes text: its text is editable, or its role is a text role.
QCoro::Task<std::optional<AccessibleRef>> focusedWritableElement();
// The same; for a browser whose tree is still being built, looked for again for up to 3 s.
QCoro::Task<std::optional<AccessibleRef>> focusedWritableElementWaitingForTree();
// The focused writable element is a password field (its role or its subrole).
QCoro::Task<bool> focusedFieldIsSecure();

// Puts text on the clipboard, marked as concealed when a password field has the focus. The
// clipboard history is not told to skip it.
QCoro::Task<void> copyTextToClipboard(QString text);
// Pastes text into the focused field with the clipboard saved and restored. Nothing when it
// was inserted; else the message for the caller, the text then being on the clipboard (except
// for an empty text).
QCoro::Task<std::optional<QString>> insertTextIntoFocusedField(QString text);
// Presses the paste key in the front application, once the user's modifier keys are up.
QCoro::Task<void> pasteClipboardIntoFrontmostApp();
// Waits until no Shift, Control, Alt or Super key is held, at most 25 pauses of 20 ms.
QCoro::Task<void> waitForModifierRelease();

} // namespace TextInsertion
} // namespace vorlex
