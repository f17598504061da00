// Runs against a real Secret Service: gnome-keyring started once for this executable, unlocked,
// on a private session bus.
#include "foundation/AppSettings.h"
#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "support/PrivateKeyring.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <libsecret/secret.h>

using namespace vorlex;

namespace {

[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);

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
        ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure;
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

TEST_F(KeychainTest, AKeyStoredWithTheGivenSecretToolCommandIsTheProvidersKey)
{
    SettingsStore store(test::TemporaryHome::path() + QStringLiteral("/settings.json"));
    AppSettings settings(store);
    EXPECT_EQ(AppSettings::apiKeyStoreCommand(AIProvider::local), std::nullopt);
    for (const AIProvider provider : {AIProvider::claude, AIProvider::grok}) {
        const QString command = *AppSettings::apiKeyStoreCommand(provider);
        SCOPED_TRACE(command.toStdString());
        QStringList arguments = QProcess::splitCommand(command);
        QProcess tool;
        tool.start(arguments.takeFirst(), arguments);
        ASSERT_TRUE(tool.waitForStarted()) << "secret-tool (libsecret-tools) is installed";
        // Not a terminal: secret-tool reads the key from its input.
        tool.write("sk-from-a-terminal");
        tool.closeWriteChannel();
        ASSERT_TRUE(tool.waitForFinished());
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
        EXPECT_EQ(settings.apiKey(provider), QStringLiteral("sk-from-a-terminal"));
        EXPECT_TRUE(settings.setAPIKey(provider, QString()));
    }
}
