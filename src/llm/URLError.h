#pragma once

#include "foundation/AppError.h"

#include <QtNetwork/QNetworkReply>

#include <exception>

namespace vorlex {

// A transport failure of an HTTP exchange (no usable response), with its user text. Our own
// time-outs report timedOut; a cancelled CancelToken throws CancelledError instead.
class URLError : public AppError {
public:
    enum class Code {
        networkConnectionLost,
        cannotConnectToHost,
        cannotFindHost,
        dnsLookupFailed,
        cancelled,
        timedOut,
        notConnectedToInternet,
        secureConnectionFailed,
        badServerResponse,
        tooManyRedirects,
        redirectRefused, // to http from https, to a host that is not safe, or with credentials to another origin
        unknown,
    };

    URLError(Code code, QString detail = {});

    Code code() const { return m_code; }
    // The transport's own description, for logs.
    const QString& detail() const { return m_detail; }
    // Worth another attempt: the connection failed or broke on the way.
    bool isTransient() const;

    // The kind of a QNetworkReply failure.
    static Code codeFor(QNetworkReply::NetworkError error);
    // The error Qt's network manager reports for a socket failure, so one table maps both to
    // URL error kinds.
    static QNetworkReply::NetworkError replyErrorFor(QAbstractSocket::SocketError error);
    // The text key of a kind ("error.network." and its name).
    static QString textKey(Code code);

private:
    Code m_code;
    QString m_detail;
};

// How a model request, or a run around one, ended without its answer: cancelled through its own
// token (CancelledError), cut short by the transport (a URLError of code cancelled), or failed.
// The agent and the background tasks tell their endings apart by it.
enum class RequestEnd { cancelled, cutShort, failed };
RequestEnd requestEnd(const std::exception_ptr& error);

} // namespace vorlex
