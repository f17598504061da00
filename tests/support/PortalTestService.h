#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVirtualObject>

#include <optional>

namespace vorlex::test {

// The desktop portal's file chooser as a program sees it, on a bus connection of its own:
// org.freedesktop.portal.Desktop answers the FileChooser's version and OpenFile, which returns
// the request object the caller's handle token names, and a test later answers that request
// with the Response signal, as the desktop does once the user has chosen. Close on a request is
// recorded. Its OpenURI records the addresses it is asked to open, or refuses them.
class PortalTestService : public QDBusVirtualObject {
    Q_OBJECT

public:
    struct Call {
        QString parentWindow;
        QString title;
        QVariantMap options;
        QString sender;
        QString requestPath;
    };

    // Takes the portal's name on the bus at address; registered() says whether it could.
    explicit PortalTestService(const QString& address);
    ~PortalTestService() override;

    bool registered() const { return m_registered; }
    // The last OpenFile call, once one came.
    const std::optional<Call>& lastCall() const { return m_call; }
    const QStringList& closedRequests() const { return m_closed; }
    const QStringList& openedURIs() const { return m_opened; }
    bool refusesOpenURI = false;
    // Ends the last request: 0 with the chosen files, 1 when the user cancelled.
    void answer(uint response, const QStringList& uris);
    // The filters of the last call: each name with its (kind, pattern) rules.
    QList<std::pair<QString, QList<std::pair<uint, QString>>>> filters() const;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    QDBusConnection m_connection;
    bool m_registered = false;
    std::optional<Call> m_call;
    QStringList m_closed;
    QStringList m_opened;
};

} // namespace vorlex::test
