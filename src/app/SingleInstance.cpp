/*
 * Decides which launch is the running one and carries the arguments of later launches to it. claim
 * takes the lock and then opens the socket; forward is the other end, sending one line with a JSON
 * array of strings and waiting for the line "ok". In the running launch, acceptConnections drops
 * peers of other users, and read collects a full line, confirms it and emits one of the two
 * signals.
 */
#include "app/SingleInstance.h"

#include "foundation/Clock.h"
#include "foundation/JSONValue.h"
#include "foundation/Log.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QLockFile>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

constexpr qint64 kMessageLimit = 64 * 1024;
constexpr Clock::Duration kForwardLimit = 5s;

QString runtimeDir() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); }

// The kernel supplies the user id of the connected peer, so it does not depend on anything the
// peer sends. A failed query counts as a different user.
bool isSameUser(const QLocalSocket& socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
           && peer.uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() { return runtimeDir() + QStringLiteral("/vorlex.socket"); }

// The order matters: the socket file is removed only once the lock is held, since removing it
// earlier would cut a running launch off from later ones.
bool SingleInstance::claim()
{
    const QString dir = runtimeDir();
    m_lock = std::make_unique<QLockFile>(dir + QStringLiteral("/vorlex.lock"));
    // Held for the life of the process; a lock left by a launch that crashed is recognised by
    // its process id.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        // Only this error means that another process holds the lock. Any other one lets the
        // program start, but without a socket, so later launches cannot reach it.
        if (m_lock->error() == QLockFile::LockFailedError)
            return false;
        logError(QStringLiteral("Tek açılış kilidi alınamadı (%1); bu açılış tek başına çalışıyor.").arg(dir));
        return true;
    }
    // The socket of a launch that crashed.
    QLocalServer::removeServer(socketPath());
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath()))
        logError(QStringLiteral("Tek açılış soketi açılamadı: ") + m_server->errorString());
    return true;
}

bool SingleInstance::forward(const QStringList& arguments)
{
    JSONValue::Array list;
    for (const QString& argument : arguments)
        list.emplace_back(argument);
    // The newline ends the message for read. A line break inside an argument does no harm, as JSON
    // strings carry it escaped.
    const QByteArray message = JSONValue(std::move(list)).jsonBytes() + '\n';

    QLocalSocket socket;
    QEventLoop loop;
    QByteArray answer;
    QObject::connect(&socket, &QLocalSocket::connected, [&] { socket.write(message); });
    QObject::connect(&socket, &QLocalSocket::readyRead, [&] {
        answer += socket.readAll();
        if (answer.contains('\n'))
            loop.quit();
    });
    // This also ends the wait when the server closes the connection without an answer.
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
    // Declared after the loop it refers to, so it is destroyed before the loop.
    const auto limit = Clock::shared().schedule(kForwardLimit, [&loop] { loop.quit(); });
    socket.connectToServer(socketPath());
    // A missing server is reported at once, before the loop could hear it.
    if (socket.state() != QLocalSocket::UnconnectedState)
        loop.exec();
    // A time-out, a refused connection or a partial answer leaves something else here and counts
    // as not delivered.
    return answer == "ok\n";
}

void SingleInstance::acceptConnections()
{
    // Several connections may be waiting behind one signal, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Connected before the user check, so that a refused socket is deleted too when abort
        // disconnects it.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!isSameUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    }
}

void SingleInstance::read(QLocalSocket* socket)
{
    // A message may arrive in pieces. Until its newline is there, the bytes stay in the socket's
    // buffer and the next readyRead tries again, up to the limit.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMessageLimit)
            socket->abort();
        return;
    }
    const JSONValue message = JSONValue::parse(socket->readLine(kMessageLimit).trimmed());
    const JSONValue::Array* list = message.arrayValue();
    bool valid = list != nullptr;
    QStringList arguments;
    // One item that is not a string rejects the whole message: ["a", 1] delivers nothing. An empty
    // array is valid and asks for the reopening.
    for (qsizetype i = 0; valid && i < qsizetype(list->size()); ++i) {
        const JSONValue& item = (*list)[size_t(i)];
        valid = item.isString();
        arguments.append(item.toQString());
    }
    if (!valid) {
        logError(QStringLiteral("Başka bir açılıştan okunamayan bir ileti geldi."));
        socket->abort();
        return;
    }
    // Confirmed before the signals are emitted, so the other launch does not wait for what the
    // slots do. disconnectFromServer still sends the pending bytes.
    socket->write("ok\n");
    socket->disconnectFromServer();
    if (arguments.isEmpty()) {
        logInfo(QStringLiteral("Başka bir açılış öne gelmek istedi."));
        Q_EMIT reopenRequested();
    } else {
        // Only the count: an argument may be a sign-in address that carries a code.
        logInfo(QStringLiteral("Başka bir açılıştan %1 argüman geldi.").arg(arguments.size()));
        Q_EMIT argumentsReceived(arguments);
    }
}

} // namespace vorlex
