#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QUrl>

#include <optional>
#include <utility>

namespace vorlex {

using HTTPHeaders = QList<std::pair<QByteArray, QByteArray>>;

// A prepared HTTP request, sent unchanged on every attempt.
struct HTTPRequest {
    QByteArray method = "POST";
    QUrl url;
    HTTPHeaders headers;
    QByteArray body;

    void setHeader(QByteArray name, QByteArray value) { headers.append({std::move(name), std::move(value)}); }
};

// The status line and headers of an HTTP response.
struct HTTPResponse {
    int status = 0;
    HTTPHeaders headers;

    // The first header of that name (case-insensitive).
    std::optional<QByteArray> header(QByteArrayView name) const
    {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return std::nullopt;
    }
};

} // namespace vorlex
