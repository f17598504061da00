#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vorlex::test {

// A dbus-daemon of the test's own that starts no services on demand, so a test sees exactly the
// peers it registers (the shared session bus would launch the real AT-SPI bus, for one).
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    const QString& address() const { return m_address; }

    // Points DBUS_SESSION_BUS_ADDRESS at this bus; do it before anything in the process first
    // asks for the session bus, which Qt connects once and keeps.
    void makeSessionBus() const;
    // Points DBUS_SYSTEM_BUS_ADDRESS at this bus, as makeSessionBus does for the session bus.
    void makeSystemBus() const;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// A test program's one private bus as its session bus, started before the first test:
// testing::AddGlobalTestEnvironment(new test::PrivateSessionBus).
class PrivateSessionBus : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    static QString address();

private:
    static inline std::unique_ptr<PrivateBus> s_bus;
};

// The same for the system bus, where logind would answer.
class PrivateSystemBus : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    static QString address();

private:
    static inline std::unique_ptr<PrivateBus> s_bus;
};

} // namespace vorlex::test
