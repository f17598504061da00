#include "llm/LineSplitter.h"
#include "llm/RetryingTransport.h"
#include "llm/URLError.h"

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

std::vector<QByteArray> splitInPieces(const QByteArray& input, const std::vector<qsizetype>& cuts)
{
    LineSplitter splitter;
    std::vector<QByteArray> lines;
    qsizetype from = 0;
    std::vector<qsizetype> ends = cuts;
    ends.push_back(input.size());
    for (qsizetype to : ends) {
        splitter.append(input.mid(from, to - from));
        from = to;
        while (auto line = splitter.next())
            lines.push_back(*line);
    }
    while (auto line = splitter.finish())
        lines.push_back(*line);
    return lines;
}

} // namespace

TEST(LineSplitter, FindsTheSameLinesWhereverThePiecesAreCut)
{
    // LF, CRLF, a lone CR, a blank line, a two-byte character and an unterminated last line.
    const QByteArray input = "data: {\"t\":\"\xc3\xa9\"}\r\n\r\nevent: x\rdata: y\n: note\nlast";
    const std::vector<QByteArray> expected = {"data: {\"t\":\"\xc3\xa9\"}", "", "event: x", "data: y", ": note", "last"};
    EXPECT_EQ(splitInPieces(input, {}), expected);
    for (qsizetype cut = 1; cut < input.size(); ++cut)
        EXPECT_EQ(splitInPieces(input, {cut}), expected) << "cut at " << cut;
    std::vector<qsizetype> everyByte;
    for (qsizetype i = 1; i < input.size(); ++i)
        everyByte.push_back(i);
    EXPECT_EQ(splitInPieces(input, everyByte), expected);
}

TEST(LineSplitter, ACarriageReturnAtAPieceEndIsOneBreakWithTheLineFeedAfterIt)
{
    LineSplitter splitter;
    splitter.append("a\r");
    EXPECT_EQ(splitter.next(), QByteArray("a"));
    EXPECT_EQ(splitter.next(), std::nullopt);
    splitter.append("\nb\n");
    EXPECT_EQ(splitter.next(), QByteArray("b"));
    EXPECT_EQ(splitter.finish(), std::nullopt);
}

TEST(RetryDelay, RetryAfterValuesAgainstTheBase)
{
    const QDateTime now(QDate(2026, 1, 31), QTime(9, 15), Qt::UTC);
    struct Case {
        int attempt;
        std::optional<QByteArray> header;
        Clock::Duration expected;
    };
    const std::vector<Case> cases = {
        {1, std::nullopt, 1s},
        {2, std::nullopt, 3s},
        {1, "30", 10s},
        {1, "0", 1s},
        {2, "2", 3s},
        {1, "4.5", 4500ms},
        {1, "\t7 ", 7s},
        {1, "-5", 1s},
        {1, "inf", 10s},
        {1, "nan", 1s},
        {2, "NaN", 3s},
        {1, "soon", 1s},
        {1, "7\n", 1s}, // a line break is not trimmed, so this is no number
        {1, "Sat, 31 Jan 2026 09:15:05 GMT", 5s},
        {1, "Sat, 31 Jan 2026 09:14:00 GMT", 1s},
        {2, "Sat, 31 Jan 2026 10:00:00 GMT", 10s},
        {1, "Sat, 31 Jan 2026 09:15:05 PST", 1s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(retryDelayBeforeJitter(c.attempt, c.header, now), c.expected)
            << "attempt " << c.attempt << ", header " << c.header.value_or("(none)").constData();
}

TEST(URLError, OnlyConnectionFailuresAreTransient)
{
    struct Case {
        QNetworkReply::NetworkError error;
        URLError::Code code;
        bool transient;
    };
    const std::vector<Case> cases = {
        {QNetworkReply::RemoteHostClosedError, URLError::Code::networkConnectionLost, true},
        {QNetworkReply::ConnectionRefusedError, URLError::Code::cannotConnectToHost, true},
        {QNetworkReply::HostNotFoundError, URLError::Code::cannotFindHost, true},
        {QNetworkReply::TimeoutError, URLError::Code::timedOut, false},
        {QNetworkReply::OperationCanceledError, URLError::Code::cancelled, false},
        {QNetworkReply::SslHandshakeFailedError, URLError::Code::secureConnectionFailed, false},
        {QNetworkReply::NetworkSessionFailedError, URLError::Code::notConnectedToInternet, false},
        {QNetworkReply::UnknownNetworkError, URLError::Code::unknown, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(URLError::codeFor(c.error), c.code) << c.error;
        EXPECT_EQ(URLError(c.code).isTransient(), c.transient) << c.error;
    }
    EXPECT_TRUE(URLError(URLError::Code::dnsLookupFailed).isTransient());
}
