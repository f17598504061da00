#pragma once

// The memory tests whose center asks a model: the real Anthropic client against a local server
// that speaks its protocol, with the API key in the test's own keyring (each test program
// registers the PrivateKeyring environment).

#include "foundation/AppSettings.h"
#include "foundation/Keychain.h"
#include "llm/ClaudeClient.h"
#include "support/PrivateKeyring.h"
#include "support/ProviderTestServer.h"

#include "MemoryFixture.h"

namespace vorlex::test {

class MemoryModelTest : public MemoryTest {
protected:
    void SetUp() override
    {
        MemoryTest::SetUp();
        ASSERT_EQ(PrivateKeyring::failure, nullptr) << PrivateKeyring::failure;
        ASSERT_TRUE(Keychain::write(QStringLiteral("anthropic-api-key"), QStringLiteral("sk-ant-test")));
        SettingsStore::shared().set(ClaudeClient::kEndpointSetting, JSONValue(m_server.url().toString()));
        AppSettings::shared().setProvider(AIProvider::claude);
    }

    ProviderTestServer m_server;
};

} // namespace vorlex::test
