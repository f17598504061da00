/*
 * Serves a response body either as raw chunks or as lines, drawing both from one transfer and one
 * line buffer, so the two ways of reading can be mixed without losing bytes.
 */
#include "llm/ByteStream.h"

#include "llm/HTTPTransfer.h"
#include "llm/StreamLimits.h"

namespace vorlex {

ByteStream::ByteStream(std::unique_ptr<HTTPTransfer> transfer) : m_transfer(std::move(transfer)) {}

ByteStream::~ByteStream() = default;

QCoro::Task<std::optional<QByteArray>> ByteStream::read(CancelToken token)
{
    // Bytes left over from line reading arrived earlier, so they must go out before the transfer
    // is read again.
    QByteArray rest = m_lines.takeRest();
    if (!rest.isEmpty())
        co_return rest;
    if (m_ended)
        co_return std::nullopt;
    QByteArray bytes = co_await m_transfer->readSome(token);
    if (bytes.isEmpty()) {
        m_ended = true;
        co_return std::nullopt;
    }
    co_return bytes;
}

QCoro::Task<std::optional<QByteArray>> ByteStream::readLine(CancelToken token)
{
    for (;;) {
        if (auto line = m_lines.next())
            co_return line;
        // A peer that never ends its line would have all our memory.
        StreamLimits::checkLine(m_lines.bufferedSize());
        // Checked only after next() finds no whole line, so lines buffered before the end still
        // come out first.
        if (m_ended)
            co_return m_lines.finish();
        QByteArray bytes = co_await m_transfer->readSome(token);
        if (bytes.isEmpty())
            m_ended = true;
        else
            m_lines.append(bytes);
    }
}

} // namespace vorlex
