#include "llm/HTTPTransfer.h"

#include "foundation/AppError.h"
#include "foundation/Executor.h"
#include "foundation/Localization.h"
#include "llm/URLError.h"

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtNetwork/QSslSocket>

#include <algorithm>
#include <vector>

namespace vorlex {
namespace {

// As many as Qt's own network manager follows.
constexpr int kRedirectLimit = 50;
constexpr size_t kIdleConnectionLimit = 8;

// The proxy Qt's settings name for url, in a form a socket can use; NoProxy for a direct
// connection (always for loopback addresses).
QNetworkProxy proxyFor(const QUrl& url)
{
    for (const QNetworkProxy& proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url))) {
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::Socks5Proxy: return proxy;
        case QNetworkProxy::HttpCachingProxy:
            if (url.scheme() == QLatin1String("http"))
                return proxy;
            break;
        default: break;
        }
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

// A plain http request through an HTTP proxy is sent to the proxy with the whole URL as its
// target; https goes through a CONNECT tunnel that the socket opens.
bool sendsToProxy(const QUrl& url, const QNetworkProxy& proxy)
{
    return url.scheme() == QLatin1String("http")
           && (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy);
}

// Connections left open by finished exchanges, per thread; each serves one exchange at a time.
struct IdleConnection {
    QString key;
    QPointer<QTcpSocket> socket;
};

std::vector<IdleConnection>& idleConnections()
{
    thread_local std::vector<IdleConnection> connections;
    return connections;
}

QTcpSocket* takeIdleConnection(const QString& key)
{
    auto& idle = idleConnections();
    std::erase_if(idle, [](const IdleConnection& c) { return !c.socket; });
    for (auto it = idle.begin(); it != idle.end(); ++it) {
        if (it->key != key)
            continue;
        QTcpSocket* socket = it->socket;
        idle.erase(it);
        QObject::disconnect(socket, nullptr, socket, nullptr);
        socket->setParent(nullptr);
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
            return socket;
        socket->abort();
        socket->deleteLater();
        return nullptr;
    }
    return nullptr;
}

void keepIdleConnection(const QString& key, QTcpSocket* socket)
{
    // Parented to the thread's context object, so it goes with the thread.
    socket->setParent(currentThreadContext());
    const auto close = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    QObject::connect(socket, &QTcpSocket::disconnected, socket, close);
    // Nothing may arrive between exchanges: such a connection is out of step.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, close);
    auto& idle = idleConnections();
    idle.push_back({key, socket});
    if (idle.size() > kIdleConnectionLimit) {
        if (QTcpSocket* oldest = idle.front().socket) {
            oldest->abort();
            oldest->deleteLater();
        }
        idle.erase(idle.begin());
    }
}

QByteArray hostHeader(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        host += ':' + QByteArray::number(url.port());
    return host;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto port = [](const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host() == b.host() && port(a) == port(b);
}

bool hasHeader(const HTTPHeaders& headers, QByteArrayView name)
{
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

HTTPTransfer::HTTPTransfer(const HTTPRequest& request, const HTTPSession& session)
    : m_request(request), m_idleLimit(session.requestTimeout())
{
    Clock& clock = Clock::shared();
    m_lastActivity = clock.monotonic();
    armIdleTimer(m_idleLimit);
    // Timer callbacks only post: the work they start may destroy the timer that fired.
    m_totalTimer = clock.schedule(session.resourceTimeout(), [this] { postTo(this, [this] { timeOut(); }); });
    open(true);
}

HTTPTransfer::~HTTPTransfer() { dropSocket(); }

void HTTPTransfer::open(bool reuse)
{
    const QUrl& url = m_request.url;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        m_notHTTP = true;
        complete();
        return;
    }
    if (url.host().isEmpty()) {
        fail(QNetworkReply::HostNotFoundError, QStringLiteral("the address names no host"));
        return;
    }
    // A line break in the method or a header (a pasted key, say) would end the request line
    // early and let the rest pass as headers of its own.
    const auto breaksLines = [](const QByteArray& text) {
        return text.contains('\r') || text.contains('\n') || text.contains('\0');
    };
    if (breaksLines(m_request.method) || m_request.method.contains(' ')
        || std::any_of(m_request.headers.begin(), m_request.headers.end(),
                       [&](const auto& header) { return breaksLines(header.first) || breaksLines(header.second); })) {
        fail(QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("a line break in the request's head"));
        return;
    }
    const bool secure = scheme == QLatin1String("https");
    const quint16 port = quint16(url.port(secure ? 443 : 80));
    const QNetworkProxy proxy = proxyFor(url);
    m_toProxy = sendsToProxy(url, proxy);
    const QString connectHost = m_request.connectAddress.isNull() ? url.host() : m_request.connectAddress.toString();
    m_connectionKey = scheme + QLatin1Char(' ') + url.host() + QLatin1Char('@') + connectHost + QLatin1Char(':') + QString::number(port)
                      + QStringLiteral(" via %1 %2:%3 %4").arg(proxy.type()).arg(proxy.hostName()).arg(proxy.port()).arg(proxy.user());
    m_proxyAuthorization.clear();
    if (m_toProxy && !proxy.user().isEmpty())
        m_proxyAuthorization = (proxy.user() + QLatin1Char(':') + proxy.password()).toUtf8().toBase64();
    m_reader.emplace(m_request.method == "HEAD");
    m_received = false;
    m_socket = reuse ? takeIdleConnection(m_connectionKey) : nullptr;
    m_reused = m_socket != nullptr;
    if (!m_reused)
        m_socket = secure ? new QSslSocket : new QTcpSocket;
    connect(m_socket, &QTcpSocket::readyRead, this, &HTTPTransfer::onReadable);
    connect(m_socket, &QTcpSocket::disconnected, this, &HTTPTransfer::onClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HTTPTransfer::onSocketError);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HTTPTransfer::onActivity);
    if (m_reused) {
        sendRequest();
        return;
    }
    if (m_toProxy) {
        m_socket->setProxy(QNetworkProxy::NoProxy);
        connect(m_socket, &QTcpSocket::connected, this, &HTTPTransfer::sendRequest);
        m_socket->connectToHost(proxy.hostName(), proxy.port());
    } else if (secure) {
        auto* tls = static_cast<QSslSocket*>(m_socket);
        tls->setProxy(proxy);
        connect(tls, &QSslSocket::encrypted, this, &HTTPTransfer::sendRequest);
        // The system's certificates and the host name are checked; a failure ends in errorOccurred.
        tls->connectToHostEncrypted(connectHost, port, url.host());
    } else {
        m_socket->setProxy(proxy);
        connect(m_socket, &QTcpSocket::connected, this, &HTTPTransfer::sendRequest);
        m_socket->connectToHost(connectHost, port);
    }
}

void HTTPTransfer::sendRequest()
{
    onActivity();
    const QUrl& url = m_request.url;
    QByteArray target = m_toProxy ? url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment)
                                  : url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray head;
    head.reserve(256 + m_request.headers.size() * 64);
    head += m_request.method + ' ' + target + " HTTP/1.1\r\n";
    if (!hasHeader(m_request.headers, "host"))
        head += "Host: " + hostHeader(url) + "\r\n";
    for (const auto& [name, value] : m_request.headers)
        head += name + ": " + value + "\r\n";
    const bool sendsBody = !m_request.body.isEmpty() || m_request.method == "POST" || m_request.method == "PUT"
                           || m_request.method == "PATCH";
    if (sendsBody && !hasHeader(m_request.headers, "content-length"))
        head += "Content-Length: " + QByteArray::number(m_request.body.size()) + "\r\n";
    if (!m_proxyAuthorization.isEmpty())
        head += "Proxy-Authorization: Basic " + m_proxyAuthorization + "\r\n";
    head += "\r\n";
    m_socket->write(head);
    if (!m_request.body.isEmpty())
        m_socket->write(m_request.body);
}

void HTTPTransfer::onReadable()
{
    onActivity();
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    m_received = true;
    m_reader->feed(bytes.constData(), bytes.size());
    afterInput();
}

void HTTPTransfer::onClosed()
{
    if (m_finished)
        return;
    if (m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->readAll();
        m_received = true;
        m_reader->feed(bytes.constData(), bytes.size());
    }
    if (!m_reader->isDone() && reopenStaleConnection())
        return;
    m_reader->connectionClosed();
    afterInput();
}

void HTTPTransfer::onSocketError(QAbstractSocket::SocketError error)
{
    // The peer's close is handled as the end of the connection: it may end a body.
    if (m_finished || error == QAbstractSocket::RemoteHostClosedError)
        return;
    if (reopenStaleConnection())
        return;
    fail(URLError::replyErrorFor(error), m_socket->errorString());
}

bool HTTPTransfer::reopenStaleConnection()
{
    if (!m_reused || m_received)
        return false;
    dropSocket();
    open(false);
    return true;
}

void HTTPTransfer::afterInput()
{
    if (m_finished)
        return;
    switch (m_reader->failure()) {
    case HTTPResponseReader::Failure::none: break;
    case HTTPResponseReader::Failure::notHTTP:
        m_notHTTP = true;
        dropSocket();
        complete();
        return;
    case HTTPResponseReader::Failure::malformed:
        fail(QNetworkReply::ProtocolFailure, QStringLiteral("the server's answer is no valid HTTP"));
        return;
    case HTTPResponseReader::Failure::cutShort:
        fail(QNetworkReply::RemoteHostClosedError, QStringLiteral("the connection closed before the answer ended"));
        return;
    }
    if (m_reader->hasHead() && m_request.followRedirects && followRedirect())
        return;
    if (m_reader->isDone())
        complete();
    else if (m_reader->hasHead())
        wake();
}

// Redirects are followed as Qt's network manager does by default: never from https to http;
// 307 and 308 repeat the request, the others turn it into a GET without a body. Beyond that,
// the target must be one the program may send to (https, or http to a loopback address), and
// a request with a credential stays with its origin: a redirect elsewhere fails it before
// anything is sent there.
bool HTTPTransfer::followRedirect()
{
    const int status = m_reader->head().status;
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return false;
    const std::optional<QByteArray> location = m_reader->head().header("location");
    if (!location)
        return false;
    const QUrl target = m_request.url.resolved(QUrl::fromEncoded(*location));
    if (++m_redirects > kRedirectLimit) {
        refuseRedirect(QNetworkReply::TooManyRedirectsError, QStringLiteral("too many redirects"));
        return true;
    }
    if (m_request.url.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http")) {
        refuseRedirect(QNetworkReply::InsecureRedirectError, QStringLiteral("a redirect from https to http"));
        return true;
    }
    if (!isSecureOrLoopback(target)) {
        refuseRedirect(QNetworkReply::InsecureRedirectError, QStringLiteral("a redirect to an address that is neither https nor loopback"));
        return true;
    }
    if (m_request.carriesCredentials() && !sameOrigin(m_request.url, target)) {
        refuseRedirect(QNetworkReply::InsecureRedirectError, QStringLiteral("a redirect of a request with credentials to another origin"));
        return true;
    }
    if (status != 307 && status != 308 && m_request.method != "HEAD") {
        m_request.method = "GET";
        m_request.body.clear();
        m_request.headers.removeIf([](const auto& header) {
            return header.first.compare("content-type", Qt::CaseInsensitive) == 0
                   || header.first.compare("content-length", Qt::CaseInsensitive) == 0;
        });
    }
    m_request.url = target;
    // The rest of this answer is of no use; its connection goes with it.
    dropSocket();
    open(true);
    return true;
}

void HTTPTransfer::complete()
{
    if (m_finished)
        return;
    m_finished = true;
    m_idleTimer.reset();
    m_totalTimer.reset();
    if (m_socket && m_reader && m_reader->canReuseConnection()
        && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->disconnect(this);
        keepIdleConnection(m_connectionKey, std::exchange(m_socket, nullptr));
    }
    dropSocket();
    wake();
}

// The redirect answer is no answer to the caller's request: a stream must not hand its 3xx on
// as the response, so it goes before the failure is recorded.
void HTTPTransfer::refuseRedirect(QNetworkReply::NetworkError error, QString detail)
{
    m_reader.reset();
    fail(error, std::move(detail));
}

void HTTPTransfer::fail(QNetworkReply::NetworkError error, QString detail)
{
    if (m_finished)
        return;
    m_error = error;
    m_errorDetail = std::move(detail);
    dropSocket();
    complete();
}

void HTTPTransfer::dropSocket()
{
    if (!m_socket)
        return;
    // Deleted later: this may run inside one of the socket's own signals.
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

bool HTTPTransfer::hasResponse() const { return m_reader && m_reader->hasHead(); }

HTTPResponse HTTPTransfer::response() const { return hasResponse() ? m_reader->head() : HTTPResponse(); }

void HTTPTransfer::throwIfFailed() const
{
    if (!m_finished)
        return;
    if (m_timedOut)
        throw URLError(URLError::Code::timedOut);
    if (m_notHTTP)
        throw AppError(Localization::shared().string(QStringLiteral("error.api.noResponse")));
    if (m_error)
        throw URLError(URLError::codeFor(*m_error), m_errorDetail);
}

QByteArray HTTPTransfer::readAll() { return m_reader ? m_reader->takeBody() : QByteArray(); }

QCoro::Task<void> HTTPTransfer::waitForHeaders(CancelToken token)
{
    while (!hasResponse() && !m_finished)
        co_await waitForChange(token);
}

QCoro::Task<void> HTTPTransfer::waitForEnd(CancelToken token)
{
    while (!m_finished)
        co_await waitForChange(token);
}

QCoro::Task<QByteArray> HTTPTransfer::readSome(CancelToken token)
{
    for (;;) {
        if (m_reader && m_reader->hasBody())
            co_return m_reader->takeBody();
        if (m_finished) {
            throwIfFailed();
            co_return QByteArray();
        }
        co_await waitForChange(token);
    }
}

QCoro::Task<void> HTTPTransfer::waitForChange(CancelToken token)
{
    token.throwIfCancelled();
    OneShot<> shot;
    m_waiter = shot;
    QPointer<HTTPTransfer> guard(this);
    // The connection belongs to this thread: close it here, whichever thread cancels.
    auto registration = token.onCancel([shot, guard]() mutable {
        if (shot.fail(std::make_exception_ptr(CancelledError())))
            postTo(guard, [guard] {
                if (guard)
                    guard->fail(QNetworkReply::OperationCanceledError);
            });
    });
    co_await shot;
}

// Wakes the waiting reader. Last in every handler: the reader may destroy this transfer.
void HTTPTransfer::wake()
{
    if (m_waiter)
        std::exchange(m_waiter, std::nullopt)->resume();
}

void HTTPTransfer::onActivity() { m_lastActivity = Clock::sharedMonotonic(); }

void HTTPTransfer::armIdleTimer(Clock::Duration delay)
{
    m_idleTimer = Clock::shared().schedule(delay, [this] { postTo(this, [this] { checkIdle(); }); });
}

// Re-arming on every byte would cost a timer per read; instead the timer checks, when it
// fires, how long the transfer has really been idle.
void HTTPTransfer::checkIdle()
{
    if (m_finished)
        return;
    const Clock::Duration idle = Clock::sharedMonotonic() - m_lastActivity;
    if (idle >= m_idleLimit)
        timeOut();
    else
        armIdleTimer(m_idleLimit - idle);
}

void HTTPTransfer::timeOut()
{
    if (m_finished)
        return;
    m_timedOut = true;
    fail(QNetworkReply::TimeoutError);
}

} // namespace vorlex
