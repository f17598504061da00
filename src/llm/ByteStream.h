#pragma once

#include "foundation/CancelToken.h"
#include "llm/LineSplitter.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>

#include <memory>
#include <optional>

namespace vorlex {

class HTTPTransfer;

// The body of a streamed HTTP response, read as it arrives. Read failures (time-outs included)
// are thrown as URLError, a cancelled token as CancelledError. Destroying the stream ends the
// transfer and closes its connection. Use and destroy it on the thread that sent the request.
class ByteStream {
public:
    explicit ByteStream(std::unique_ptr<HTTPTransfer> transfer);
    ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // The next bytes; no value at the end of the body.
    QCoro::Task<std::optional<QByteArray>> read(CancelToken token = {});
    // The next line without its break (LF, CR or CRLF); no value at the end of the body. A line
    // that grows past StreamLimits::kLine throws AppError.
    QCoro::Task<std::optional<QByteArray>> readLine(CancelToken token = {});
    // The next line when a whole one has already arrived, without a wait (or a coroutine: a
    // reader of many short lines takes them from here and awaits readLine only when it is empty).
    std::optional<QByteArray> bufferedLine() { return m_lines.next(); }
    // The same without a copy, valid until the stream is next used.
    std::optional<QByteArrayView> bufferedLineView() { return m_lines.nextView(); }

private:
    std::unique_ptr<HTTPTransfer> m_transfer;
    LineSplitter m_lines;
    bool m_ended = false;
};

} // namespace vorlex
