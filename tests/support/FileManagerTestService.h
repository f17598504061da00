#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtDBus/QDBusConnection>

namespace vorlex::test {

// A file manager on the bus at address, on a connection of its own: org.freedesktop.FileManager1
// records the items ShowItems is asked to show and shows nothing.
class FileManagerTestService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FileManagerTestService(const QString& address);
    ~FileManagerTestService() override;

    // One entry per call: its URIs.
    QList<QStringList> shown;

public Q_SLOTS:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId);

private:
    QDBusConnection m_bus;
};

} // namespace vorlex::test
