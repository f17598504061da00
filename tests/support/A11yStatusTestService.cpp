/*
 * Plays the accessibility bus launcher on a given bus. Two adaptors attached to one A11yState
 * answer the D-Bus calls from its fields, so a test steers the replies by setting them and reads
 * back the number of address calls.
 */
#include "support/A11yStatusTestService.h"

#include <QtDBus/QDBusAbstractAdaptor>

namespace vorlex::test {

namespace {

const QString kA11yConnection = QStringLiteral("a11y-status-test-service");

class BusAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")
public:
    explicit BusAdaptor(A11yState* state) : QDBusAbstractAdaptor(state), m_state(state) {}

public Q_SLOTS:
    QString GetAddress(const QDBusMessage& message)
    {
        ++m_state->addressCalls;
        if (m_state->holdAddress) {
            // With a delayed reply Qt does not send the returned value, so the caller keeps
            // waiting; the stored message is what a later answer needs.
            message.setDelayedReply(true);
            m_state->held.push_back(message);
            return {};
        }
        return m_state->address;
    }

private:
    A11yState* m_state;
};

class StatusAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool IsEnabled READ isEnabled WRITE setIsEnabled)
public:
    explicit StatusAdaptor(A11yState* state) : QDBusAbstractAdaptor(state), m_state(state) {}
    bool isEnabled() const { return m_state->enabled; }
    void setIsEnabled(bool enabled) { m_state->enabled = enabled; }

private:
    A11yState* m_state;
};

} // namespace

A11yStatusTestService::A11yStatusTestService(const QString& address)
    : m_connection(QDBusConnection::connectToBus(address, kA11yConnection))
{
    // The state is the adaptors' parent and deletes them; ExportAdaptors finds them as its
    // children.
    new BusAdaptor(&state);
    new StatusAdaptor(&state);
    // The object comes first, so whoever sees the name appear finds the path already served.
    registered = m_connection.registerObject(QStringLiteral("/org/a11y/bus"), &state, QDBusConnection::ExportAdaptors)
        && m_connection.registerService(QStringLiteral("org.a11y.Bus"));
}

A11yStatusTestService::~A11yStatusTestService()
{
    m_connection.unregisterService(QStringLiteral("org.a11y.Bus"));
    QDBusConnection::disconnectFromBus(kA11yConnection);
}

} // namespace vorlex::test

#include "A11yStatusTestService.moc"
