#pragma once

#include "support/PrivateBus.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace vorlex::test {

// A Secret Service of the test executable's own: gnome-keyring, unlocked, on a private session
// bus that becomes the process's session bus, so it neither meets nor disturbs the user's or
// another test's. Register it once per executable with testing::AddGlobalTestEnvironment.
class PrivateKeyring : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    // Set when the keyring did not come up; tests assert it is null.
    static inline const char* failure = nullptr;

    // Stores an item of the program's service holding the empty text, as another tool could
    // leave it (Keychain::write deletes the item instead). True when stored.
    static bool storeEmptyItem(const QString& account);

private:
    PrivateBus m_bus;
    QTemporaryDir m_home;
    QProcess m_daemon;
};

} // namespace vorlex::test
