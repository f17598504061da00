/*
 * Network errors are reduced to one small set of codes, and the code then decides the message
 * shown, whether a retry is worthwhile and how a request's end is classed. Socket errors are first
 * turned into reply errors, so both kinds go through the same table. An error the table does not
 * list becomes unknown, which is not retried.
 */
#include "llm/URLError.h"

#include "foundation/CancelToken.h"
#include "foundation/Localization.h"
#include "foundation/TextKey.h"

namespace vorlex {
namespace {

struct Mapping {
    QNetworkReply::NetworkError error;
    URLError::Code code;
};

// Qt reports a failed name lookup as HostNotFoundError whatever the cause, so dnsLookupFailed
// only arises where a caller names it.
constexpr Mapping kMappings[] = {
    {QNetworkReply::RemoteHostClosedError, URLError::Code::networkConnectionLost},
    {QNetworkReply::TemporaryNetworkFailureError, URLError::Code::networkConnectionLost},
    {QNetworkReply::ProxyConnectionClosedError, URLError::Code::networkConnectionLost},
    {QNetworkReply::ConnectionRefusedError, URLError::Code::cannotConnectToHost},
    {QNetworkReply::ProxyConnectionRefusedError, URLError::Code::cannotConnectToHost},
    {QNetworkReply::HostNotFoundError, URLError::Code::cannotFindHost},
    {QNetworkReply::ProxyNotFoundError, URLError::Code::cannotFindHost},
    {QNetworkReply::OperationCanceledError, URLError::Code::cancelled},
    {QNetworkReply::TimeoutError, URLError::Code::timedOut},
    {QNetworkReply::ProxyTimeoutError, URLError::Code::timedOut},
    {QNetworkReply::NetworkSessionFailedError, URLError::Code::notConnectedToInternet},
    {QNetworkReply::BackgroundRequestNotAllowedError, URLError::Code::notConnectedToInternet},
    {QNetworkReply::SslHandshakeFailedError, URLError::Code::secureConnectionFailed},
    {QNetworkReply::TooManyRedirectsError, URLError::Code::tooManyRedirects},
    {QNetworkReply::InsecureRedirectError, URLError::Code::redirectRefused},
    {QNetworkReply::ProtocolUnknownError, URLError::Code::badServerResponse},
    {QNetworkReply::ProtocolFailure, URLError::Code::badServerResponse},
};

} // namespace

// Meant to be followed by codeFor: a socket's NetworkError becomes TemporaryNetworkFailureError,
// then networkConnectionLost, which counts as transient. A change to a case here can therefore
// change what is retried.
QNetworkReply::NetworkError URLError::replyErrorFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::NetworkError: return QNetworkReply::TemporaryNetworkFailureError;
    case QAbstractSocket::ProxyConnectionRefusedError: return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError: return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyConnectionTimeoutError: return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyNotFoundError: return QNetworkReply::ProxyNotFoundError;
    // The table has no entry for this one or for UnknownProxyError, so codeFor gives unknown for
    // both.
    case QAbstractSocket::ProxyAuthenticationRequiredError: return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyProtocolError: return QNetworkReply::UnknownProxyError;
    // The reply errors have a single value for TLS trouble, so three socket errors share it and
    // the distinction between them is lost.
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return QNetworkReply::SslHandshakeFailedError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

// The message is looked up once, at construction, so a later change of language does not alter it.
// The detail is kept apart and does not enter the message. textKey is given the parameter because
// m_code is not yet set while the base is being built.
URLError::URLError(Code code, QString detail)
    : AppError(Localization::shared().string(textKey(code))), m_code(code), m_detail(std::move(detail))
{
}

// Covers failures to reach the host or to keep the connection. timedOut is left out, so a time-out
// is reported at once instead of being waited for again; notConnectedToInternet is left out as
// well.
bool URLError::isTransient() const
{
    switch (m_code) {
    case Code::networkConnectionLost:
    case Code::cannotConnectToHost:
    case Code::cannotFindHost:
    case Code::dnsLookupFailed:
        return true;
    default:
        return false;
    }
}

// Each reply error is listed at most once in the table, so the order of its rows does not matter.
URLError::Code URLError::codeFor(QNetworkReply::NetworkError error)
{
    for (const Mapping& mapping : kMappings)
        if (mapping.error == error)
            return mapping.code;
    return Code::unknown;
}

// The vorlex:: prefix is required: inside this member a plain textKey would find the member
// itself, which takes a Code and not a string.
QString URLError::textKey(Code code)
{
    switch (code) {
    case Code::networkConnectionLost: return QString::fromLatin1(vorlex::textKey("error.network.connectionLost"));
    case Code::cannotConnectToHost: return QString::fromLatin1(vorlex::textKey("error.network.cannotConnect"));
    case Code::cannotFindHost: return QString::fromLatin1(vorlex::textKey("error.network.cannotFindHost"));
    case Code::dnsLookupFailed: return QString::fromLatin1(vorlex::textKey("error.network.dnsLookupFailed"));
    case Code::cancelled: return QString::fromLatin1(vorlex::textKey("error.network.cancelled"));
    case Code::timedOut: return QString::fromLatin1(vorlex::textKey("error.network.timedOut"));
    case Code::notConnectedToInternet: return QString::fromLatin1(vorlex::textKey("error.network.offline"));
    case Code::secureConnectionFailed: return QString::fromLatin1(vorlex::textKey("error.network.secureConnectionFailed"));
    case Code::badServerResponse: return QString::fromLatin1(vorlex::textKey("error.network.badServerResponse"));
    case Code::tooManyRedirects: return QString::fromLatin1(vorlex::textKey("error.network.redirect"));
    case Code::redirectRefused: return QString::fromLatin1(vorlex::textKey("error.network.redirectRefused"));
    // Leaves the switch for the fallback below, which also serves a value outside the enumeration.
    case Code::unknown: break;
    }
    return QString::fromLatin1(vorlex::textKey("error.network.unknown"));
}

// error must hold an exception, since std::rethrow_exception does not accept a null pointer.
RequestEnd requestEnd(const std::exception_ptr& error)
{
    // Asked first, so that cancellation is told apart from a transfer that the network layer
    // reports as cancelled.
    if (isCancellation(error))
        return RequestEnd::cancelled;
    try {
        std::rethrow_exception(error);
    } catch (const URLError& urlError) {
        // With isCancellation already ruled out, OperationCanceledError mapped to this code ends
        // as cutShort, while timedOut, for example, ends as failed.
        return urlError.code() == URLError::Code::cancelled ? RequestEnd::cutShort : RequestEnd::failed;
    } catch (...) {
        // Exceptions of other types, including an AppError that is not a URLError, count as plain
        // failures.
        return RequestEnd::failed;
    }
}

} // namespace vorlex
