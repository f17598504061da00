#include "support/PrivateKeyring.h"

#include "foundation/Keychain.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include <libsecret/secret.h>

namespace vorlex::test {
namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

} // namespace

bool PrivateKeyring::storeEmptyItem(const QString& account)
{
    static const SecretSchema schema = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    GError* error = nullptr;
    const bool stored = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "empty", "", nullptr, &error,
                                                   "service", Keychain::service, "account",
                                                   account.toUtf8().constData(), nullptr);
    if (error)
        g_error_free(error);
    return stored && !error;
}

void PrivateKeyring::SetUp()
{
    if (m_bus.address().isEmpty()) {
        failure = "dbus-daemon did not start";
        return;
    }
    m_bus.makeSessionBus();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/.config"));
    QDir().mkpath(m_home.path() + QStringLiteral("/run"));
    QFile::setPermissions(m_home.path() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path() + QStringLiteral("/run"));
    m_daemon.setProcessEnvironment(environment);
    // --unlock reads the login password from standard input and, on a fresh home, creates
    // the "login" collection with it and makes it the default one.
    m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_daemon.waitForStarted(5000)) {
        failure = "gnome-keyring-daemon did not start";
        return;
    }
    // Written out before the wait below, which runs no event loop to do it.
    m_daemon.write("\n");
    m_daemon.waitForBytesWritten(5000);
    m_daemon.closeWriteChannel();
    QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
    QElapsedTimer waited;
    waited.start();
    while (!(names && names->isServiceRegistered(kSecrets)) && waited.elapsed() < 10000)
        QThread::msleep(20);
    if (!(names && names->isServiceRegistered(kSecrets)))
        failure = "gnome-keyring-daemon did not take the Secret Service name";
}

void PrivateKeyring::TearDown()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

} // namespace vorlex::test
