#include "StatusNotifierWatcher.h"

#include "support/RunTask.h"

#include <QtCore/QEventLoop>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusServiceWatcher>

namespace vorlex::test {
namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kConnectionName = QStringLiteral("vorlex-test-sni-watcher");

} // namespace

// The bus object; lives in the watcher's thread.
class StatusNotifierWatcherObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    StatusNotifierWatcherObject(StatusNotifierWatcher& owner, const QDBusConnection& bus)
        : m_owner(owner)
    {
        m_names.setConnection(bus);
        m_names.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&m_names, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& service) {
            m_names.removeWatchedService(service);
            m_owner.remove(service);
            Q_EMIT StatusNotifierItemUnregistered(service);
        });
    }

    QStringList registeredItems() const { return m_owner.items(); }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        // An item names its bus name, or only its object path on the sender's connection.
        const QString name = service.startsWith(QLatin1Char('/')) ? message.service() : service;
        m_names.addWatchedService(name);
        m_owner.add(name);
        Q_EMIT StatusNotifierItemRegistered(name);
    }
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) { Q_EMIT StatusNotifierHostRegistered(); }

Q_SIGNALS:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& service);
    Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString& service);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();

private:
    StatusNotifierWatcher& m_owner;
    QDBusServiceWatcher m_names;
};

StatusNotifierWatcher::StatusNotifierWatcher() = default;

StatusNotifierWatcher::~StatusNotifierWatcher()
{
    quit();
    wait();
    QDBusConnection::disconnectFromBus(kConnectionName);
}

bool StatusNotifierWatcher::startAndWait()
{
    start();
    processEventsUntil([this] {
        QMutexLocker locker(&m_lock);
        return m_ready || m_failed;
    });
    QMutexLocker locker(&m_lock);
    return m_ready;
}

QStringList StatusNotifierWatcher::items() const
{
    QMutexLocker locker(&m_lock);
    return m_items;
}

int StatusNotifierWatcher::registrations() const
{
    QMutexLocker locker(&m_lock);
    return m_registrations;
}

int StatusNotifierWatcher::mostAtOnce() const
{
    QMutexLocker locker(&m_lock);
    return m_mostAtOnce;
}

void StatusNotifierWatcher::add(const QString& item)
{
    QMutexLocker locker(&m_lock);
    if (!m_items.contains(item))
        m_items.append(item);
    ++m_registrations;
    m_mostAtOnce = std::max(m_mostAtOnce, int(m_items.size()));
}

void StatusNotifierWatcher::remove(const QString& item)
{
    QMutexLocker locker(&m_lock);
    m_items.removeAll(item);
}

void StatusNotifierWatcher::run()
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName);
    StatusNotifierWatcherObject object(*this, bus);
    const bool registered = bus.isConnected()
                            && bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &object,
                                                  QDBusConnection::ExportScriptableContents
                                                      | QDBusConnection::ExportAllProperties)
                            && bus.registerService(kWatcherService);
    {
        QMutexLocker locker(&m_lock);
        m_ready = registered;
        m_failed = !registered;
    }
    if (registered)
        exec();
    bus.unregisterService(kWatcherService);
    bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

} // namespace vorlex::test

#include "StatusNotifierWatcher.moc"
