// Runs against a real Secret Service: gnome-keyring started once for this executable, unlocked,
// on a private session bus.
#include "foundation/AppSettings.h"
#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "support/PrivateBus.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include <libsecret/secret.h>

using namespace vorlex;

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

// A keyring on a bus of this executable's own, so it neither meets nor disturbs a Secret
// Service of the user's or of another test.
class Keyring : public testing::Environment {
public:
    void SetUp() override
    {
        if (bus.address().isEmpty()) {
            failure = "dbus-daemon did not start";
            return;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        QDir().mkpath(home.path() + QStringLiteral("/run"));
        QFile::setPermissions(home.path() + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
        daemon.setProcessEnvironment(environment);
        // --unlock reads the login password from standard input and, on a fresh home, creates
        // the "login" collection with it and makes it the default one.
        daemon.start(QStringLiteral("gnome-keyring-daemon"),
                     {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!daemon.waitForStarted(5000)) {
            failure = "gnome-keyring-daemon did not start";
            return;
        }
        // Written out before the wait below, which runs no event loop to do it.
        daemon.write("\n");
        daemon.waitForBytesWritten(5000);
        daemon.closeWriteChannel();
        QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
        QElapsedTimer waited;
        waited.start();
        while (!(names && names->isServiceRegistered(kSecrets)) && waited.elapsed() < 10000)
            QThread::msleep(20);
        if (!(names && names->isServiceRegistered(kSecrets)))
            failure = "gnome-keyring-daemon did not take the Secret Service name";
    }

    void TearDown() override
    {
        if (daemon.state() == QProcess::NotRunning)
            return;
        daemon.terminate();
        if (!daemon.waitForFinished(5000)) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
    }

    // Set when the keyring did not come up.
    static inline const char* failure = nullptr;
    test::PrivateBus bus;
    QTemporaryDir home;
    QProcess daemon;
};

[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new Keyring);

const SecretSchema* schema()
{
    static const SecretSchema value = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

// How many items the keyring holds for the account.
int itemCount(const char* account)
{
    GError* error = nullptr;
    GList* items = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                               Keychain::service, "account", account, nullptr);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return -1;
    }
    const int count = int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

QByteArray logContents()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class KeychainTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Keyring::failure, nullptr) << Keyring::failure;
    }
};

} // namespace

TEST_F(KeychainTest, AddReplaceReadAndDelete)
{
    const QString account = QStringLiteral("test-lifecycle");
    EXPECT_EQ(Keychain::read(account), std::nullopt);
    EXPECT_FALSE(logContents().contains("Keychain"));

    EXPECT_TRUE(Keychain::write(account, QStringLiteral("first")));
    EXPECT_EQ(Keychain::read(account), QStringLiteral("first"));
    EXPECT_TRUE(Keychain::write(account, QStringLiteral("şifre 🔑 second")));
    EXPECT_EQ(Keychain::read(account), QStringLiteral("şifre 🔑 second"));
    EXPECT_EQ(itemCount("test-lifecycle"), 1); // replaced in place, not a second item
    EXPECT_EQ(Keychain::read(QStringLiteral("test-other")), std::nullopt);

    EXPECT_TRUE(Keychain::write(account, QString())); // the empty text deletes
    EXPECT_EQ(Keychain::read(account), std::nullopt);
    EXPECT_EQ(itemCount("test-lifecycle"), 0);
    EXPECT_TRUE(Keychain::remove(account)); // nothing left to delete is still success
    EXPECT_FALSE(logContents().contains("Keychain"));
}

TEST_F(KeychainTest, ApiKeysOfTheSettings)
{
    SettingsStore store(test::TemporaryHome::path() + QStringLiteral("/settings.json"));
    AppSettings settings(store);
    EXPECT_FALSE(settings.providerIsReady());

    // An item holding the empty text, as another tool could leave it, counts as no key.
    GError* error = nullptr;
    ASSERT_TRUE(secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "empty", "", nullptr, &error, "service",
                                           Keychain::service, "account", "anthropic-api-key", nullptr));
    EXPECT_EQ(settings.apiKey(AIProvider::claude), std::nullopt);
    EXPECT_FALSE(settings.providerIsReady());

    EXPECT_TRUE(settings.setAPIKey(AIProvider::claude, QStringLiteral("sk-ant-test")));
    EXPECT_EQ(settings.apiKey(AIProvider::claude), QStringLiteral("sk-ant-test"));
    EXPECT_TRUE(settings.providerIsReady());
    EXPECT_EQ(Keychain::read(QStringLiteral("anthropic-api-key")), QStringLiteral("sk-ant-test"));

    settings.setProvider(AIProvider::grok);
    EXPECT_FALSE(settings.providerIsReady());
    EXPECT_TRUE(settings.setAPIKey(AIProvider::claude, QString()));
    EXPECT_EQ(settings.apiKey(AIProvider::claude), std::nullopt);
}
