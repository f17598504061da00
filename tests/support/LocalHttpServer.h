#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <deque>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace vorlex::test {

// A small HTTP/1.1 server on 127.0.0.1 for tests of the program's own requests: it records every
// request and answers with an empty body and the status the test queued (200 when none is).
// It runs on the test's event loop.
class LocalHttpServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray path;
        // Header names in lower case.
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;
    };

    LocalHttpServer();
    ~LocalHttpServer() override;

    // "http://127.0.0.1:<port>".
    QString baseUrl() const;
    const std::vector<Request>& requests() const { return m_requests; }

    // The statuses of the next answers, in order.
    void queueStatus(int status) { m_statuses.push_back(status); }
    // While held, requests are recorded but not answered; release answers them.
    void hold() { m_holding = true; }
    void release();

private:
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket);

    QTcpServer* m_server;
    std::vector<Request> m_requests;
    std::deque<int> m_statuses;
    bool m_holding = false;
    std::vector<QPointer<QTcpSocket>> m_held;
};

} // namespace vorlex::test
