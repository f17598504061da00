#pragma once

#include "foundation/StoreFile.h"
#include "reminders/Reminder.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <vector>

namespace vorlex {

class SerialQueue;

// Every reminder, the most recently added first, kept in $XDG_DATA_HOME/Vorlex/reminders.json.
// Changes happen on the main thread and each ends with save(), which tells the observers and
// writes the whole list on the store's serial queue. A file that does not decode is moved
// aside and the store starts empty; one that cannot be read, or cannot be moved aside, is
// never written over: the store then keeps its list in memory only for this run.
class ReminderStore : public QObject {
    Q_OBJECT

public:
    // Loads the file.
    explicit ReminderStore(QObject* parent = nullptr);
    ~ReminderStore() override;

    const std::vector<Reminder>& reminders() const { return m_reminders; }
    int count() const { return int(m_reminders.size()); }
    // The first reminder with the id, to change in place before save(); none for an unknown id.
    Reminder* find(const QUuid& id);
    const Reminder* find(const QUuid& id) const;

    // Puts a new reminder first; past 200 drops the completed one added longest ago (none when
    // no reminder is completed).
    void add(Reminder reminder);
    // Drops every reminder with the id, and saves also when none had it.
    void remove(const QUuid& id);
    // Tells of the change and queues a write of the whole list.
    void save();

    // The panel's three lists as of the clock's now; every reminder is in exactly one. Overdue:
    // open one-shot reminders whose time has come, the latest first. Upcoming: the other open
    // ones (a repeating reminder whatever its date), the earliest first. Completed: the latest
    // completed first. Equal dates keep the stored order.
    std::vector<Reminder> overdue() const;
    std::vector<Reminder> upcoming() const;
    std::vector<Reminder> completed() const;
    bool hasOverdue() const;

    static QString filePath();
    // "com.kestrova.vorlex.reminders.io", made on first use.
    static SerialQueue& ioQueue();
    // Blocks until every queued write has finished: for shut-down.
    static void drain();

    static constexpr int maxReminders = 200;

Q_SIGNALS:
    void remindersChanged();

private:
    std::vector<Reminder> m_reminders;
    StoreFile m_file;
};

// The bytes of reminders.json: a compact array, "/" written as "\/".
QByteArray encodeReminders(const std::vector<Reminder>& reminders);
// Throws AppError naming what is wrong; one bad reminder makes the whole file undecodable.
std::vector<Reminder> decodeReminders(const QByteArray& bytes);

} // namespace vorlex
