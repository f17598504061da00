/*
 * Holds the reminder list in memory and mirrors it to a JSON file. The constructor decodes the
 * file into m_reminders; add and remove change that vector and end in save, which signals first
 * and then hands a copy of the list to StoreFile for writing. Code that edits a reminder through
 * the pointer from find must call save itself. The list queries return sorted copies, so changing
 * their result does not touch the store.
 */
#include "reminders/ReminderStore.h"

#include "foundation/AppError.h"
#include "foundation/Clock.h"
#include "foundation/JSONValue.h"
#include "foundation/JSONWriter.h"
#include "foundation/Paths.h"
#include "foundation/SerialQueue.h"

#include <algorithm>

namespace vorlex {

QByteArray encodeReminders(const std::vector<Reminder>& reminders)
{
    JSONWriter writer;
    writer.setEscapesSlashes(true);
    writer.beginArray();
    for (const Reminder& reminder : reminders)
        reminder.write(writer);
    writer.endArray();
    // Checked before the bytes are taken, so a failed encoding throws and partial JSON is never
    // returned.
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

ReminderStore::ReminderStore(QObject* parent)
    : QObject(parent), m_file(filePath(), ioQueue(),
                              {QStringLiteral("Hatırlatıcı dosyası okunamadı, bu oturumda yazılmayacak: "),
                               QStringLiteral("Hatırlatıcı dosyası okunamadı: "),
                               QStringLiteral("Bozuk hatırlatıcı dosyası kenara alınamadı, bu oturumda yazılmayacak: "),
                               QStringLiteral("Hatırlatıcılar kaydedilemedi: hatırlatıcı dosyası okunamadığı için "
                                              "üzerine yazılmıyor."),
                               QStringLiteral("Hatırlatıcılar kaydedilemedi: ")})
{
    // m_reminders is declared before m_file and so exists by now. It is assigned only after the
    // whole decode succeeds, so a throw leaves it empty.
    m_file.load([this](const QByteArray& bytes) { m_reminders = decodeReminders(bytes); });
}

ReminderStore::~ReminderStore() = default;

QString ReminderStore::filePath() { return Paths::dataDir() + QStringLiteral("/reminders.json"); }

SerialQueue& ReminderStore::ioQueue()
{
    // Never destroyed: writes queued at exit still belong to the queue, and shut-down drains it.
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.kestrova.vorlex.reminders.io"));
    return *queue;
}

void ReminderStore::drain() { StoreFile::drain(ioQueue()); }

Reminder* ReminderStore::find(const QUuid& id)
{
    // The result points into the vector: an add or remove can make it invalid, so look the
    // reminder up again after either.
    const auto found
        = std::find_if(m_reminders.begin(), m_reminders.end(), [&](const Reminder& r) { return r.id == id; });
    return found == m_reminders.end() ? nullptr : &*found;
}

const Reminder* ReminderStore::find(const QUuid& id) const { return const_cast<ReminderStore*>(this)->find(id); }

void ReminderStore::add(Reminder reminder)
{
    m_reminders.insert(m_reminders.begin(), std::move(reminder));
    if (int(m_reminders.size()) > maxReminders) {
        // New reminders go in front, so searching from the back meets the completed one added
        // longest ago. At 201 entries one is dropped; if all are open, the list grows past the
        // limit.
        const auto oldestCompleted
            = std::find_if(m_reminders.rbegin(), m_reminders.rend(), [](const Reminder& r) { return r.isCompleted(); });
        // The base of a reverse iterator lies one element further on; stepping with next first
        // makes it name the found element itself.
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
    // The copy is taken now, so the encoding does not depend on later changes to m_reminders.
    m_file.write([copy = m_reminders] { return encodeReminders(copy); });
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
    // Read once, so every reminder in the pass is judged against the same moment.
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
    // The comparison dereferences completedAt, so it relies on isCompleted letting through only
    // reminders that have it set.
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
