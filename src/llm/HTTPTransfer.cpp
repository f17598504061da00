#include "llm/HTTPTransfer.h"

#include "foundation/AppError.h"
#include "foundation/Executor.h"
#include "foundation/Localization.h"
#include "llm/URLError.h"

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace vorlex {
namespace {

// Errors that Qt sets from the status of a complete HTTP response, as opposed to failures of
// the transfer itself.
bool isStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
           || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
           || error == QNetworkReply::ProtocolInvalidOperationError
           || error == QNetworkReply::ProxyAuthenticationRequiredError;
}

} // namespace

HTTPTransfer::HTTPTransfer(const HTTPRequest& request, const HTTPSession& session)
    : m_idleLimit(session.requestTimeout())
{
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    QNetworkAccessManager& manager = HTTPSession::networkManager();
    // Plain GET and POST go through their own calls, which also serve the non-HTTP schemes.
    if (request.method == "GET" && request.body.isEmpty())
        m_reply = manager.get(networkRequest);
    else if (request.method == "POST")
        m_reply = manager.post(networkRequest, request.body);
    else
        m_reply = manager.sendCustomRequest(networkRequest, request.method, request.body);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        onActivity();
        wake();
    });
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        onActivity();
        wake();
    });
    connect(m_reply, &QNetworkReply::uploadProgress, this, [this] { onActivity(); });
    connect(m_reply, &QNetworkReply::finished, this, &HTTPTransfer::onFinished);

    Clock& clock = Clock::shared();
    m_lastActivity = clock.monotonic();
    armIdleTimer(m_idleLimit);
    // Timer callbacks only post: the work they start may destroy the timer that fired.
    m_totalTimer = clock.schedule(session.resourceTimeout(), [this] { postTo(this, [this] { timeOut(); }); });
}

HTTPTransfer::~HTTPTransfer()
{
    if (!m_reply)
        return;
    m_reply->disconnect(this);
    if (!m_reply->isFinished())
        m_reply->abort();
    m_reply->deleteLater();
}

bool HTTPTransfer::hasResponse() const
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    // A redirect that Qt is still following is not the answer.
    const int code = status.toInt();
    return m_finished || code < 300 || code >= 400
           || !m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
}

HTTPResponse HTTPTransfer::response() const
{
    HTTPResponse response;
    response.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& [name, value] : m_reply->rawHeaderPairs())
        response.headers.append({name, value});
    return response;
}

void HTTPTransfer::throwIfFailed() const
{
    if (!m_finished)
        return;
    if (m_timedOut)
        throw URLError(URLError::Code::timedOut);
    const QNetworkReply::NetworkError error = m_reply->error();
    const bool hasStatus = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (error == QNetworkReply::NoError) {
        if (!hasStatus)
            throw AppError(Localization::shared().string(QStringLiteral("error.api.noResponse")));
        return;
    }
    if (hasStatus && isStatusError(error))
        return;
    throw URLError(URLError::codeFor(error), m_reply->errorString());
}

QByteArray HTTPTransfer::readAll() { return m_reply->readAll(); }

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
        if (m_reply->bytesAvailable() > 0)
            co_return m_reply->readAll();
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
    // The reply belongs to this thread: abort it here, whichever thread cancels.
    auto registration = token.onCancel([shot, guard]() mutable {
        if (shot.fail(std::make_exception_ptr(CancelledError())))
            postTo(guard, [guard] {
                if (guard && !guard->m_reply->isFinished())
                    guard->m_reply->abort();
            });
    });
    co_await shot;
}

void HTTPTransfer::wake()
{
    if (m_waiter)
        std::exchange(m_waiter, std::nullopt)->resume();
}

void HTTPTransfer::onActivity() { m_lastActivity = Clock::shared().monotonic(); }

void HTTPTransfer::onFinished()
{
    m_finished = true;
    m_idleTimer.reset();
    m_totalTimer.reset();
    wake();
}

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
    const Clock::Duration idle = Clock::shared().monotonic() - m_lastActivity;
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
    m_reply->abort();
}

} // namespace vorlex
