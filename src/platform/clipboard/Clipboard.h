#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorlex {

// The desktop's clipboard (the X CLIPBOARD selection) through QClipboard, with a change count:
// the owner changes the X server reported on the shared connection (XFixes) since start. The count
// is read after one round trip, so a change this process just made is always in it and is never
// taken for the user's later. Main thread only.
class Clipboard {
public:
    static Clipboard& shared();

    // What the clipboard held: each format it offered with its data.
    struct Snapshot {
        std::vector<std::pair<QString, QByteArray>> formats;
    };

    // Every format with data; nothing when the clipboard offers no format at all.
    std::optional<Snapshot> save() const;
    // Clears the clipboard, then puts the snapshot's formats on it (nothing when it has none).
    void restore(const Snapshot& snapshot);
    void clear();
    // The text as a plain string.
    void setText(const QString& text);
    // The text, marked as a secret for clipboard histories: KDE's password-manager hint and the
    // concealed type that other histories read.
    void setConcealedText(const QString& text);
    QString text() const;
    QStringList formats() const;
    QByteArray data(const QString& format) const;

    int changeCount();
    // Qt's clipboard has taken in every owner change counted so far. It learns of them on a
    // connection of its own, a moment apart from the count: until then it offers the formats
    // of the owner before.
    bool contentCurrent() const { return m_qtChanges >= m_changes; }
    // Takes what Qt offers as current, for a reader that waited long enough.
    void acceptContent() { m_qtChanges = std::max(m_qtChanges, m_changes); }

    static constexpr const char* kConcealedType = "org.nspasteboard.ConcealedType";
    static constexpr const char* kPasswordHint = "x-kde-passwordManagerHint";

private:
    Clipboard();
    std::shared_ptr<void> m_subscription;
    uint8_t m_fixesEvent = 0;
    uint32_t m_atom = 0;
    int m_changes = 0;
    int m_qtChanges = 0;
};

} // namespace vorlex
