#pragma once

#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <atomic>
#include <chrono>
#include <memory>

namespace vorlex::bench {

// Answers every request on 127.0.0.1 with the current whole HTTP response and closes the
// connection, on a thread of its own, so the benchmark's thread does only the client's work.
// Notes when it began writing the body (the bytes after the head).
class ReplyServer : public QObject {
public:
    using Steady = std::chrono::steady_clock;

    ReplyServer()
    {
        m_thread.start();
        moveToThread(&m_thread);
        QMetaObject::invokeMethod(this, [this] {
            m_server = new QTcpServer(this);
            m_server->listen(QHostAddress::LocalHost, 0);
            connect(m_server, &QTcpServer::newConnection, this, &ReplyServer::accept);
            m_port = m_server->serverPort();
        }, Qt::BlockingQueuedConnection);
    }
    ~ReplyServer() override
    {
        QMetaObject::invokeMethod(this, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }
    void setReply(QByteArray reply)
    {
        QMetaObject::invokeMethod(this, [this, reply] { m_reply = reply; }, Qt::BlockingQueuedConnection);
    }
    Steady::time_point bodyStarted() const { return Steady::time_point(Steady::duration(m_bodyStarted.load())); }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            auto request = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                *request += socket->readAll();
                const qsizetype end = request->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const qsizetype lengthAt = request->toLower().indexOf("content-length:");
                const qsizetype length =
                    lengthAt < 0 ? 0 : request->mid(lengthAt + 15, request->indexOf("\r\n", lengthAt) - lengthAt - 15).trimmed().toLongLong();
                if (request->size() < end + 4 + length)
                    return;
                request->clear();
                const qsizetype bodyAt = m_reply.indexOf("\r\n\r\n") + 4;
                socket->write(m_reply.first(bodyAt));
                socket->flush();
                m_bodyStarted = Steady::now().time_since_epoch().count();
                socket->write(m_reply.sliced(bodyAt));
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QThread m_thread;
    QTcpServer* m_server = nullptr;
    std::atomic<quint16> m_port{0};
    std::atomic<Steady::rep> m_bodyStarted{0};
    QByteArray m_reply;
};

} // namespace vorlex::bench
