// A desktop whose session bus has no Secret Service: every call answers at once.
#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "support/PrivateBus.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

using namespace vorlex;

namespace {

// The bus must be in place before anything in the process connects to a session bus.
[[maybe_unused]] testing::Environment* const emptyBus = testing::AddGlobalTestEnvironment(new test::PrivateSessionBus);

QByteArray logContents()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(KeychainWithoutSecretService, AnswersNoValueWithoutWaitingForTheTimeOut)
{
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(Keychain::read(QStringLiteral("anthropic-api-key")), std::nullopt);
    EXPECT_FALSE(Keychain::write(QStringLiteral("anthropic-api-key"), QStringLiteral("sk-test")));
    EXPECT_FALSE(Keychain::remove(QStringLiteral("anthropic-api-key")));
    // Three calls in well under the shortest time-out: none of them waited for one.
    EXPECT_LT(elapsed.elapsed(), Keychain::readTimeout.count());

    const QByteArray log = logContents();
    EXPECT_TRUE(log.contains("Keychain okuma başarısız (anthropic-api-key): ")) << log.constData();
    EXPECT_TRUE(log.contains("Keychain silme başarısız (anthropic-api-key): ")) << log.constData();
    EXPECT_FALSE(log.contains("sk-test"));
}
