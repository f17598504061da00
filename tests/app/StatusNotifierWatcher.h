#pragma once

#include <QtCore/QMutex>
#include <QtCore/QStringList>
#include <QtCore/QThread>

namespace vorlex::test {

// A minimal org.kde.StatusNotifierWatcher with a host, on the session bus, in a thread of its
// own (the program's tray asks it with blocking calls from the main thread). It keeps the items
// registered with it and forgets one when its bus name goes, as a desktop's watcher does.
class StatusNotifierWatcher : public QThread {
public:
    StatusNotifierWatcher();
    ~StatusNotifierWatcher() override;

    // False when the watcher's name could not be taken.
    bool startAndWait();
    // The items registered now, and how many registrations came in all.
    QStringList items() const;
    int registrations() const;
    // The most items that were registered at one time.
    int mostAtOnce() const;

    // From the service object, in the watcher's thread.
    void add(const QString& item);
    void remove(const QString& item);

protected:
    void run() override;

private:
    mutable QMutex m_lock;
    QStringList m_items;
    int m_registrations = 0;
    int m_mostAtOnce = 0;
    bool m_ready = false;
    bool m_failed = false;
};

} // namespace vorlex::test
