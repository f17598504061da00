#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include <optional>

namespace vorlex {

// Cuts a byte stream that arrives in pieces into lines ending at LF, CR or CRLF, also when a
// break or a character is split across pieces. Each byte is scanned once, so one very long
// line costs no more than many short ones.
class LineSplitter {
public:
    void append(const QByteArray& bytes) { m_buffer.append(bytes); }

    // The next complete line without its break.
    std::optional<QByteArray> next();
    // The same without a copy: valid until the splitter is next used.
    std::optional<QByteArrayView> nextView();
    // At the end of the input: the last, unterminated line, if any.
    std::optional<QByteArray> finish();
    // Hands back the bytes not yet returned as lines.
    QByteArray takeRest();
    // How many bytes wait for the end of their line (all of them once next() found none).
    qsizetype bufferedSize() const { return m_buffer.size() - m_start; }

private:
    QByteArray m_buffer;
    qsizetype m_start = 0; // first byte not yet returned
    qsizetype m_scanned = 0; // bytes before this hold no break
    bool m_skipLineFeed = false; // the last break was a CR at the end of a piece
};

} // namespace vorlex
