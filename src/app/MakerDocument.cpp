/*
 * Fetches one small document in a single request, judging the status before it reads the body and
 * the size while the body arrives.
 */
#include "app/MakerDocument.h"

#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "llm/HTTPTransfer.h"

namespace vorlex::MakerDocument {
namespace {

using namespace std::chrono_literals;

constexpr qsizetype kBodyLimit = 64 * 1024;

} // namespace

QCoro::Task<QByteArray> get(QUrl url, CancelToken token)
{
    HTTPRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.setHeader("x-vorlex", "1");
    // No proxy on the way may answer from its cache either.
    request.setHeader("cache-control", "no-cache");
    HTTPTransfer transfer(request, HTTPSession(15s, 15s));
    co_await transfer.waitForHeaders(token);
    // Comes before the status check, so that a transport failure is not reported as a bad status.
    transfer.throwIfFailed();
    const int status = transfer.response().status;
    if (status < 200 || status > 299)
        throw AppError(Localization::shared().format(QStringLiteral("error.maker.status"), {status}));
    QByteArray body;
    for (;;) {
        const QByteArray part = co_await transfer.readSome(token);
        // An empty part marks the end of the body.
        if (part.isEmpty())
            break;
        body += part;
        // Checked after each part, so an endless answer is given up early. A body of exactly 65536
        // bytes still passes.
        if (body.size() > kBodyLimit)
            throw AppError(Localization::shared().string(QStringLiteral("error.maker.tooLarge")));
    }
    co_return body;
}

} // namespace vorlex::MakerDocument
