/*
 * Stands in for the desktop's file manager on a given bus and keeps each ShowItems request in
 * shown for a test to read.
 */
#include "support/FileManagerTestService.h"

namespace vorlex::test {

namespace {

const QString kFileManagerConnection = QStringLiteral("file-manager-test-service");

} // namespace

FileManagerTestService::FileManagerTestService(const QString& address)
    : m_bus(QDBusConnection::connectToBus(address, kFileManagerConnection))
{
    // The object is exported before the name is claimed, so a caller that sees the name finds the
    // object there.
    m_bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this, QDBusConnection::ExportScriptableSlots);
    m_bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
}

FileManagerTestService::~FileManagerTestService()
{
    m_bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(kFileManagerConnection);
}

void FileManagerTestService::ShowItems(const QStringList& uris, const QString& startupId)
{
    Q_UNUSED(startupId);
    shown.append(uris);
}

} // namespace vorlex::test
