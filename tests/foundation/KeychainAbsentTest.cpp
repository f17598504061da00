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
class EmptyBus : public testing::Environment {
public:
    void SetUp() override
    {
        bus = std::make_unique<test::PrivateBus>();
        if (!bus->address().isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
    }
    void TearDown() override { bus.reset(); }

    static inline std::unique_ptr<test::PrivateBus> bus;
};

[[maybe_unused]] testing::Environment* const emptyBus = testing::AddGlobalTestEnvironment(new EmptyBus);

QByteArray logContents()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(KeychainWithoutSecretService, AnswersNoValueWithoutWaitingForTheTimeOut)
{
    ASSERT_FALSE(EmptyBus::bus->address().isEmpty()) << "dbus-daemon did not start";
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
