#include "reminders/ReminderStore.h"

#include "foundation/AppError.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/CorruptFile.h"
#include "foundation/JSONValue.h"
#include "foundation/JSONWriter.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SerialQueue.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <future>

namespace vorlex {

QByteArray encodeReminders(const std::vector<Reminder>& reminders)
{
    JSONWriter writer;
    writer.setEscapesSlashes(true);
    writer.beginArray();
    for (const Reminder& reminder : reminders)
        reminder.write(writer);
    writer.endArray();
    if (!writer.ok())
        throw AppError(QStringLiteral("the reminder list could not be encoded"));
    return writer.takeBytes();
}

std::vector<Reminder> decodeReminders(const QByteArray& bytes)
{
    const JSONValue root = JSONValue::parse(bytes);
    const JSONValue::Array* items = root.arrayValue();
    if (!items)
        throw AppError(QStringLiteral("the file is not a JSON array"));
    std::vector<Reminder> reminders;
    reminders.reserve(items->size());
    for (const JSONValue& item : *items)
        reminders.push_back(Reminder::read(item));
    return reminders;
}

ReminderStore::ReminderStore(QObject* parent) : QObject(parent) { load(); }

ReminderStore::~ReminderStore() = default;

QString ReminderStore::filePath() { return Paths::dataDir() + QStringLiteral("/reminders.json"); }

SerialQueue& ReminderStore::ioQueue()
{
    // Never destroyed: writes queued at exit still belong to the queue, and shut-down drains it.
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.kestrova.vorlex.reminders.io"));
    return *queue;
}

void ReminderStore::drain()
{
    std::promise<void> done;
    ioQueue().post([&done] { done.set_value(); });
    done.get_future().wait();
}

void ReminderStore::load()
{
    const QString path = filePath();
    std::optional<QByteArray> bytes;
    try {
        bytes = AtomicFile::read(path);
    } catch (const AppError& error) {
        // The reminders may still be in there: never write over them.
        m_fileBlocked = true;
        logError(
            QStringLiteral("Hatırlatıcı dosyası okunamadı, bu oturumda yazılmayacak: ") + error.localizedDescription());
        return;
    }
    if (!bytes)
        return;
    try {
        m_reminders = decodeReminders(*bytes);
    } catch (const AppError& error) {
        logError(QStringLiteral("Hatırlatıcı dosyası okunamadı: ") + error.localizedDescription());
        try {
            moveCorruptFileAside(path);
        } catch (const AppError& moveError) {
            m_fileBlocked = true;
            logError(QStringLiteral("Bozuk hatırlatıcı dosyası kenara alınamadı, bu oturumda yazılmayacak: ")
                + moveError.localizedDescription());
        }
    }
}

Reminder* ReminderStore::find(const QUuid& id)
{
    const auto found
        = std::find_if(m_reminders.begin(), m_reminders.end(), [&](const Reminder& r) { return r.id == id; });
    return found == m_reminders.end() ? nullptr : &*found;
}

const Reminder* ReminderStore::find(const QUuid& id) const { return const_cast<ReminderStore*>(this)->find(id); }

void ReminderStore::add(Reminder reminder)
{
    m_reminders.insert(m_reminders.begin(), std::move(reminder));
    if (int(m_reminders.size()) > maxReminders) {
        const auto oldestCompleted
            = std::find_if(m_reminders.rbegin(), m_reminders.rend(), [](const Reminder& r) { return r.isCompleted(); });
        if (oldestCompleted != m_reminders.rend())
            m_reminders.erase(std::next(oldestCompleted).base());
    }
    save();
}

void ReminderStore::remove(const QUuid& id)
{
    std::erase_if(m_reminders, [&](const Reminder& reminder) { return reminder.id == id; });
    save();
}

void ReminderStore::save()
{
    Q_EMIT remindersChanged();
    if (m_fileBlocked) {
        logError(
            QStringLiteral("Hatırlatıcılar kaydedilemedi: hatırlatıcı dosyası okunamadığı için üzerine yazılmıyor."));
        return;
    }
    const quint64 generation = ++*m_latestSave;
    ioQueue().post([path = filePath(), copy = m_reminders, generation, latest = m_latestSave] {
        // A later save carries the whole list too; this one would only be written over.
        if (latest->load() != generation)
            return;
        try {
            QDir().mkpath(QFileInfo(path).path());
            AtomicFile::write(path, encodeReminders(copy));
        } catch (const AppError& error) {
            logError(QStringLiteral("Hatırlatıcılar kaydedilemedi: ") + error.localizedDescription());
        }
    });
}

namespace {

template <typename Keep, typename Before>
std::vector<Reminder> sortedList(const std::vector<Reminder>& all, Keep keep, Before before)
{
    std::vector<Reminder> list;
    std::copy_if(all.begin(), all.end(), std::back_inserter(list), keep);
    std::stable_sort(list.begin(), list.end(), before);
    return list;
}

} // namespace

std::vector<Reminder> ReminderStore::overdue() const
{
    const QDateTime now = Clock::sharedNow();
    return sortedList(
        m_reminders, [&](const Reminder& r) { return r.isOverdue(now); },
        [](const Reminder& a, const Reminder& b) { return a.fireDate > b.fireDate; });
}

std::vector<Reminder> ReminderStore::upcoming() const
{
    const QDateTime now = Clock::sharedNow();
    return sortedList(
        m_reminders, [&](const Reminder& r) { return !r.isCompleted() && !r.isOverdue(now); },
        [](const Reminder& a, const Reminder& b) { return a.fireDate < b.fireDate; });
}

std::vector<Reminder> ReminderStore::completed() const
{
    return sortedList(
        m_reminders, [](const Reminder& r) { return r.isCompleted(); },
        [](const Reminder& a, const Reminder& b) { return *a.completedAt > *b.completedAt; });
}

bool ReminderStore::hasOverdue() const
{
    const QDateTime now = Clock::sharedNow();
    return std::any_of(m_reminders.begin(), m_reminders.end(), [&](const Reminder& r) { return r.isOverdue(now); });
}

} // namespace vorlex
