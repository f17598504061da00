#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <vector>

namespace vorlex::test {

// The desktop's accessibility bus launcher as far as the permission checks see it:
// org.a11y.Bus with its address and org.a11y.Status with the enabled flag.
class A11yState : public QObject {
    Q_OBJECT
public:
    QString address = QStringLiteral("unix:path=/run/user/1000/at-spi/bus");
    bool enabled = false;
    // GetAddress gets no answer while set; the calls wait in held.
    bool holdAddress = false;
    int addressCalls = 0;
    std::vector<QDBusMessage> held;
};

// A connection of its own to the bus at address that owns org.a11y.Bus while it lives.
class A11yStatusTestService {
public:
    explicit A11yStatusTestService(const QString& address);
    ~A11yStatusTestService();

    A11yState state;
    bool registered = false;

private:
    QDBusConnection m_connection;
};

} // namespace vorlex::test
