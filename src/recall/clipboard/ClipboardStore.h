#pragma once

#include "recall/clipboard/ClipboardItem.h"

#include <QtCore/QObject>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace vorlex {

class SerialQueue;

// The clipboard history: the last 20 copies, newest first, kept as the compact index.json in
// the clipboard folder with one PNG file per image entry. Every operation runs on the main
// thread and writes the image files there, before the index that names them; the index is
// written whole on the store's serial queue, where a save that a later one overtakes is
// skipped. An index that does not decode is moved aside; one that cannot be read, or cannot be
// moved aside, is never written over.
class ClipboardStore : public QObject {
    Q_OBJECT

public:
    // Starts with the entries of the index (loadIndex).
    explicit ClipboardStore(QObject* parent = nullptr);
    ~ClipboardStore() override;

    const std::vector<ClipboardItem>& items() const { return m_items; }
    std::optional<ClipboardItem> item(const QUuid& id) const;

    // Records a copy: the same thing as the newest entry changes nothing; an earlier copy of it
    // is replaced; past 20 entries the oldest goes. An image entry is kept only once its data
    // (image) is written to its PNG file.
    void add(ClipboardItem item, const std::optional<QByteArray>& image = std::nullopt);
    // Nothing for an unknown id.
    void remove(const QUuid& id);
    void moveToTop(const QUuid& id);
    // Empties the history and deletes every PNG file of the folder.
    void clear();

    // The index's entries whose image files are there. Reads the index once more; deletes PNG
    // files that the index does not name, unless the index could not be read or decoded.
    std::vector<ClipboardItem> loadIndex();

    static QString indexPath();
    // "com.kestrova.vorlex.clipboard.io", made on first use.
    static SerialQueue& ioQueue();
    // Blocks until every queued write has finished: for shut-down.
    static void drain();

    static constexpr int kMaxItems = 20;

Q_SIGNALS:
    void itemsChanged();

private:
    void save();
    std::vector<ClipboardItem>::iterator find(const QUuid& id);
    static void deleteImage(const ClipboardItem& item);

    std::vector<ClipboardItem> m_items;
    // Set when the index is there but could not be read or set aside.
    bool m_indexBlocked = false;
    std::shared_ptr<std::atomic<quint64>> m_latestSave = std::make_shared<std::atomic<quint64>>(0);
};

// The bytes of index.json; decodeClipboardIndex throws AppError naming what is wrong, and one
// bad entry makes the whole document undecodable.
QByteArray encodeClipboardIndex(const std::vector<ClipboardItem>& items);
std::vector<ClipboardItem> decodeClipboardIndex(const QByteArray& bytes);

} // namespace vorlex
