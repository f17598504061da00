#include "recall/clipboard/ClipboardStore.h"

#include "foundation/AppError.h"
#include "foundation/AtomicFile.h"
#include "foundation/CorruptFile.h"
#include "foundation/JSONValue.h"
#include "foundation/JSONWriter.h"
#include "foundation/Log.h"
#include "foundation/SerialQueue.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <algorithm>
#include <future>

namespace vorlex {

namespace {

// Twenty entries of at most 20 MiB each, with room for the JSON around them: anything larger
// was not written by this store.
constexpr qint64 kMaxIndexBytes = qint64(ClipboardStore::kMaxItems + 1) * 20 * 1024 * 1024;

void deletePngs(const QSet<QString>& keep)
{
    const QDir folder(ClipboardItem::folder());
    for (const QString& name : folder.entryList({ QStringLiteral("*.png") }, QDir::Files | QDir::Hidden))
        if (!keep.contains(name))
            QFile::remove(folder.filePath(name));
}

} // namespace

QByteArray encodeClipboardIndex(const std::vector<ClipboardItem>& items)
{
    JSONWriter writer;
    writer.beginArray();
    for (const ClipboardItem& item : items)
        item.write(writer);
    writer.endArray();
    if (!writer.ok())
        throw AppError(QStringLiteral("the clipboard history could not be encoded"));
    return writer.takeBytes();
}

std::vector<ClipboardItem> decodeClipboardIndex(const QByteArray& bytes)
{
    const JSONValue root = JSONValue::parse(bytes);
    const JSONValue::Array* entries = root.arrayValue();
    if (!entries)
        throw AppError(QStringLiteral("the file is not a JSON array"));
    std::vector<ClipboardItem> items;
    items.reserve(entries->size());
    for (const JSONValue& entry : *entries)
        items.push_back(ClipboardItem::read(entry));
    return items;
}

ClipboardStore::ClipboardStore(QObject* parent) : QObject(parent), m_items(loadIndex()) { }

ClipboardStore::~ClipboardStore() = default;

QString ClipboardStore::indexPath()
{
    return ClipboardItem::folder() + QStringLiteral("/index.json");
}

SerialQueue& ClipboardStore::ioQueue()
{
    // Never destroyed: writes queued at exit still belong to the queue, and shut-down drains it.
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.kestrova.vorlex.clipboard.io"));
    return *queue;
}

void ClipboardStore::drain()
{
    std::promise<void> done;
    ioQueue().post([&done] { done.set_value(); });
    done.get_future().wait();
}

std::vector<ClipboardItem> ClipboardStore::loadIndex()
{
    const QString path = indexPath();
    std::optional<QByteArray> bytes;
    try {
        if (QFileInfo(path).size() > kMaxIndexBytes)
            throw AppError(QStringLiteral("the file is larger than any history"));
        bytes = AtomicFile::read(path);
    } catch (const AppError& error) {
        logError(QStringLiteral("Pano geçmişi okunamadı, bu oturumda yazılmayacak: ")
            + error.localizedDescription());
        m_indexBlocked = true;
        return {};
    }
    std::vector<ClipboardItem> items;
    if (bytes) {
        try {
            items = decodeClipboardIndex(*bytes);
        } catch (const AppError& error) {
            logError(QStringLiteral("Pano geçmişi okunamadı: ") + error.localizedDescription());
            // Its images stay: only the index knew which of them were whose.
            try {
                moveCorruptFileAside(path);
            } catch (const AppError& moveError) {
                m_indexBlocked = true;
                logError(QStringLiteral("Bozuk pano geçmişi kenara alınamadı, bu oturumda yazılmayacak: ")
                    + moveError.localizedDescription());
            }
            return {};
        }
    }
    std::erase_if(items, [](const ClipboardItem& item) {
        if (!item.imageFile)
            return false;
        const std::optional<QString> image = item.imagePath();
        return !image || !QFileInfo(*image).isFile();
    });
    // An image written just before a crash, and never named by a saved index.
    QSet<QString> named;
    for (const ClipboardItem& item : items)
        if (item.imageFile)
            named.insert(*item.imageFile);
    deletePngs(named);
    return items;
}

std::optional<ClipboardItem> ClipboardStore::item(const QUuid& id) const
{
    const auto found = std::find_if(
        m_items.begin(), m_items.end(), [&](const ClipboardItem& entry) { return entry.id == id; });
    return found == m_items.end() ? std::nullopt : std::optional<ClipboardItem>(*found);
}

std::vector<ClipboardItem>::iterator ClipboardStore::find(const QUuid& id)
{
    return std::find_if(
        m_items.begin(), m_items.end(), [&](const ClipboardItem& entry) { return entry.id == id; });
}

void ClipboardStore::deleteImage(const ClipboardItem& item)
{
    if (const std::optional<QString> path = item.imagePath())
        QFile::remove(*path);
}

void ClipboardStore::add(ClipboardItem item, const std::optional<QByteArray>& image)
{
    const QString key = item.identityKey();
    if (!m_items.empty() && m_items.front().identityKey() == key)
        return;
    if (image) {
        const QString name = ClipboardItem::imageFileName(item.id);
        try {
            AtomicFile::write(ClipboardItem::folder() + QLatin1Char('/') + name, *image);
            item.imageFile = name;
        } catch (const AppError& error) {
            logError(QStringLiteral("Pano görseli yazılamadı: ") + error.localizedDescription());
        }
    }
    if (item.kind == ClipboardItem::Kind::image && !item.imageFile) {
        logError(QStringLiteral("Pano görseli diske yazılamadı, satır atlandı."));
        return;
    }
    const auto same = std::find_if(m_items.begin(), m_items.end(),
        [&](const ClipboardItem& entry) { return entry.identityKey() == key; });
    if (same != m_items.end()) {
        deleteImage(*same);
        m_items.erase(same);
    }
    m_items.insert(m_items.begin(), std::move(item));
    while (m_items.size() > size_t(kMaxItems)) {
        deleteImage(m_items.back());
        m_items.pop_back();
    }
    save();
}

void ClipboardStore::remove(const QUuid& id)
{
    const auto found = find(id);
    if (found == m_items.end())
        return;
    deleteImage(*found);
    m_items.erase(found);
    save();
}

void ClipboardStore::moveToTop(const QUuid& id)
{
    const auto found = find(id);
    if (found == m_items.end() || found == m_items.begin())
        return;
    std::rotate(m_items.begin(), found, found + 1);
    save();
}

void ClipboardStore::clear()
{
    // Every picture goes, also one a crash left unnamed: after a clear none may stay on disk.
    deletePngs({});
    m_items.clear();
    save();
    logInfo(QStringLiteral("Pano geçmişi temizlendi."));
}

void ClipboardStore::save()
{
    Q_EMIT itemsChanged();
    if (m_indexBlocked) {
        logError(QStringLiteral("Pano geçmişi kaydedilmedi: dosya okunamadığı için üzerine yazılmıyor."));
        return;
    }
    const quint64 generation = ++*m_latestSave;
    ioQueue().post([path = indexPath(), copy = m_items, generation, latest = m_latestSave] {
        // A later save carries the whole list too; this one would only be written over.
        if (latest->load() != generation)
            return;
        try {
            AtomicFile::write(path, encodeClipboardIndex(copy));
        } catch (const AppError& error) {
            logError(QStringLiteral("Pano geçmişi kaydedilemedi: ") + error.localizedDescription());
        }
    });
}

} // namespace vorlex
