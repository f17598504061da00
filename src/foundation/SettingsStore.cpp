/*
 * Keeps the settings in a map under one mutex and copies that map to disk from a private queue.
 * The constructor loads the file; after that set() and remove() change the map, scheduleWrite()
 * keeps at most one write job waiting, and writeFile() encodes a snapshot on the queue. The mutex
 * is not recursive, so code that holds it must not call a getter, encode() or noteSaveProblem(),
 * which lock it themselves.
 */
#include "foundation/SettingsStore.h"

#include "foundation/AppError.h"
#include "foundation/AtomicFile.h"
#include "foundation/CorruptFile.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <cmath>
#include <semaphore>

namespace vorlex {
SettingsStore::SettingsStore(const QString& filePath, QObject* parent)
    : QObject(parent), m_filePath(filePath), m_queue(QStringLiteral("com.kestrova.vorlex.settings.io"))
{
    load();
}

SettingsStore::~SettingsStore() { flush(); }

SettingsStore& SettingsStore::shared()
{
    // Never destroyed: a store destroyed after the application object could not reach its
    // queue any more. Pending writes go out while the application object is torn down.
    static SettingsStore* const store = [] {
        auto* instance = new SettingsStore(Paths::configDir() + QStringLiteral("/settings.json"));
        qAddPostRoutine([] { SettingsStore::shared().flush(); });
        return instance;
    }();
    return *store;
}

void SettingsStore::load()
{
    std::optional<QByteArray> bytes;
    try {
        bytes = AtomicFile::read(m_filePath);
    } catch (const AppError& error) {
        // Unreadable is not undecodable: the file may be whole, so it is neither set aside nor
        // written over.
        m_readOnly = true;
        logError(QStringLiteral("Ayar dosyası açılamadı (%1): %2 — değişiklikler kaydedilmeyecek.")
                     .arg(m_filePath, error.message()));
        noteSaveProblem(error.message());
        return;
    }
    // No file is the normal first run: the store starts empty and stays writable.
    if (!bytes)
        return;

    const JSONValue root = JSONValue::parse(*bytes);
    // Decodable JSON is not enough. A root that is not an object, such as an array, also goes on
    // to the code below and is moved aside.
    if (const JSONValue::Object* members = root.objectValue()) {
        for (const auto& [key, value] : *members) {
            // A null in the file counts as no value, just as set() treats null as removal, so the
            // default shows through. The next write leaves the member out.
            if (!value.isNull())
                m_values.insert_or_assign(QString::fromStdString(key), value);
        }
        return;
    }
    try {
        m_resetAside = moveCorruptFileAside(m_filePath);
        logError(QStringLiteral("Ayar dosyası çözümlenemedi; ayarlar sıfırlandı, eski dosya: ") + m_resetAside);
    } catch (const AppError& error) {
        m_readOnly = true;
        logError(QStringLiteral("Ayar dosyası okunamadı ve kenara alınamadı (%1); değişiklikler kaydedilmeyecek: ")
                     .arg(error.message())
                 + m_filePath);
        noteSaveProblem(error.message());
    }
}

void SettingsStore::registerDefaults(const std::vector<std::pair<QString, JSONValue>>& defaults)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [key, value] : defaults)
        m_defaults.insert(key, value);
}

std::optional<JSONValue> SettingsStore::object(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    if (auto stored = m_values.find(key); stored != m_values.end())
        return stored->second;
    if (auto registered = m_defaults.constFind(key); registered != m_defaults.constEnd())
        return *registered;
    return std::nullopt;
}

// A stored value of another kind is passed over, not converted: with the text "5" stored and the
// number 3 registered, real() gives 3. object() does not check the kind and would return the text.
std::optional<JSONValue> SettingsStore::typed(const QString& key, JSONValue::Kind kind) const
{
    std::lock_guard lock(m_mutex);
    if (auto stored = m_values.find(key); stored != m_values.end() && stored->second.kind() == kind)
        return stored->second;
    if (auto registered = m_defaults.constFind(key); registered != m_defaults.constEnd() && registered->kind() == kind)
        return *registered;
    return std::nullopt;
}

std::optional<QString> SettingsStore::string(const QString& key) const
{
    if (auto value = typed(key, JSONValue::Kind::String))
        return value->toQString();
    return std::nullopt;
}

bool SettingsStore::boolean(const QString& key) const
{
    if (auto value = typed(key, JSONValue::Kind::Bool))
        return *value->boolValue();
    return false;
}

int64_t SettingsStore::integer(const QString& key) const
{
    // A fraction is cut toward zero; a number too large to be exact reads as the fallback.
    std::lock_guard lock(m_mutex);
    if (auto stored = m_values.find(key); stored != m_values.end()) {
        if (auto value = stored->second.intValue())
            return *value;
    }
    if (auto registered = m_defaults.constFind(key); registered != m_defaults.constEnd())
        return registered->intValue().value_or(0);
    return 0;
}

double SettingsStore::real(const QString& key) const
{
    if (auto value = typed(key, JSONValue::Kind::Number))
        return *value->numberValue();
    return 0;
}

std::optional<QStringList> SettingsStore::stringList(const QString& key) const
{
    const std::optional<JSONValue> value = typed(key, JSONValue::Kind::Array);
    if (!value)
        return std::nullopt;
    QStringList list;
    for (const JSONValue& item : *value->arrayValue()) {
        // One item of another type rejects the whole list: ["a", 1] gives nothing, not ["a"]. The
        // registered default is not tried at this point, because typed() has already settled on
        // this array.
        if (!item.isString())
            return std::nullopt;
        list.append(item.toQString());
    }
    return list;
}

bool SettingsStore::hasStoredValue(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.count(key) > 0;
}

void SettingsStore::set(const QString& key, const JSONValue& value)
{
    if (value.isNull()) {
        remove(key);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        auto it = m_values.find(key);
        // Compared as written, not by value: a text that differs only in its Unicode form is
        // still the user's change.
        if (it != m_values.end() && it->second.kind() == value.kind() && it->second.jsonBytes() == value.jsonBytes())
            return;
        m_values.insert_or_assign(key, value);
    }
    // The lock is released before this point. A slot connected directly to valueChanged runs
    // inside the emit, and it would deadlock on reading the store if the mutex were still held.
    scheduleWrite();
    Q_EMIT valueChanged(key);
}

void SettingsStore::remove(const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        // Removing a key that is not stored causes neither a write nor a signal, even if a default
        // exists for it.
        if (m_values.erase(key) == 0)
            return;
    }
    scheduleWrite();
    Q_EMIT valueChanged(key);
}

void SettingsStore::scheduleWrite()
{
    // The flag means a job is posted but has not begun. Three quick changes therefore post one
    // job, and its snapshot holds all three.
    if (m_writeScheduled.exchange(true))
        return;
    m_queue.post([this] {
        // Cleared before the snapshot, so a write that lands during it schedules another.
        m_writeScheduled = false;
        writeFile();
    });
}

QByteArray SettingsStore::encode() const
{
    // One member a line, keys sorted, so the file stays the same for the same settings and
    // reads well by hand.
    std::lock_guard lock(m_mutex);
    QByteArray bytes("{");
    bool first = true;
    for (const auto& [key, value] : m_values) {
        bytes += first ? "\n  " : ",\n  ";
        first = false;
        // The key is encoded as a JSON string too, so a quote or backslash in it cannot break the
        // file.
        bytes += JSONValue(key).jsonBytes();
        bytes += ": ";
        bytes += value.jsonBytes();
    }
    // With no members the result is "{}" and a newline; otherwise the closing brace gets a line of
    // its own after the last member.
    bytes += first ? "}\n" : "\n}\n";
    return bytes;
}

void SettingsStore::writeFile()
{
    // Set only by load() inside the constructor, before any job is posted, so the queue can read
    // it without the lock.
    if (m_readOnly)
        return;
    // encode() holds the mutex only while it builds the bytes. The slow disk work below runs
    // without it, so getters and setters on other threads are not held up.
    const QByteArray bytes = encode();
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    try {
        AtomicFile::write(m_filePath, bytes);
        m_writeFailed = false;
        std::lock_guard lock(m_mutex);
        // A successful write withdraws the problem that saveProblem() reports, but
        // m_toldCannotSave stays set, so a later failure does not emit cannotSave again.
        m_saveProblem.clear();
    } catch (const AppError& error) {
        m_writeFailed = true;
        logError(QStringLiteral("Ayar dosyası yazılamadı (") + m_filePath + QStringLiteral("): ") + error.message());
        noteSaveProblem(error.message());
    }
}

void SettingsStore::noteSaveProblem(const QString& cause)
{
    {
        std::lock_guard lock(m_mutex);
        m_saveProblem = cause;
    }
    // The cause above is replaced at every failure; only the signal is limited to the first one.
    if (m_toldCannotSave.exchange(true))
        return;
    // This may run on the queue's thread or inside the constructor. The queued call moves the
    // signal to the store's own thread and to a later turn of its event loop.
    QMetaObject::invokeMethod(this, [this, cause] { Q_EMIT cannotSave(cause); }, Qt::QueuedConnection);
}

QString SettingsStore::saveProblem() const
{
    std::lock_guard lock(m_mutex);
    return m_saveProblem;
}

void SettingsStore::flush()
{
    std::binary_semaphore done(0);
    // After every write posted so far: the last one, when it failed, gets one more try.
    m_queue.post([this, &done] {
        if (m_writeFailed)
            writeFile();
        done.release();
    });
    // The job refers to the semaphore on this stack frame, so the function must not return before
    // the release.
    done.acquire();
}

} // namespace vorlex
