/*
 * Runs fixed inputs through the HTTP answer reader, the line splitter, the retry delay and the
 * network error mapping, and compares the results with tables. No network or real clock is
 * involved: bytes, the current time and error codes are passed in by hand. For the two classes
 * that take a byte stream, the same input is cut in many places, because a socket may deliver it
 * in pieces of any size. splitInPieces and readAnswer do the cutting and drain the object after
 * each piece, so the result must not depend on the cuts.
 */
#include "llm/HTTPResponseReader.h"
#include "llm/LineSplitter.h"
#include "llm/RetryingTransport.h"
#include "llm/URLError.h"

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// The cuts must rise and stay within the input, since each piece runs from the previous cut to the
// next. "ab\ncd" with the cut 1 is fed as "a" and "b\ncd"; with no cuts the input goes in whole.
std::vector<QByteArray> splitInPieces(const QByteArray& input, const std::vector<qsizetype>& cuts)
{
    LineSplitter splitter;
    std::vector<QByteArray> lines;
    qsizetype from = 0;
    std::vector<qsizetype> ends = cuts;
    // The end of the input serves as the last cut, so the bytes after the final given cut are fed
    // as well.
    ends.push_back(input.size());
    for (qsizetype to : ends) {
        splitter.append(input.mid(from, to - from));
        from = to;
        while (auto line = splitter.next())
            lines.push_back(*line);
    }
    // If the input ends without a line break, its last line is still inside the splitter and comes
    // out here.
    while (auto line = splitter.finish())
        lines.push_back(*line);
    return lines;
}

// The table rows fill this by position, so the order of the fields matters: a new field in the
// middle would shift the values after it.
struct ReadResult {
    bool hasHead = false;
    int status = 0;
    HTTPHeaders headers;
    QByteArray body;
    bool done = false;
    HTTPResponseReader::Failure failure = HTTPResponseReader::Failure::none;
    bool reusable = false;

    // Compares every field, so a single EXPECT_EQ also notices a wrong reuse flag beside a right
    // body.
    bool operator==(const ReadResult&) const = default;
    // googletest finds this through argument-dependent lookup when a comparison fails. Headers
    // appear only as a count, so two results that differ just in a header's value print alike.
    friend void PrintTo(const ReadResult& r, std::ostream* out)
    {
        *out << "head " << r.hasHead << ", status " << r.status << ", " << r.headers.size() << " headers, body \""
             << r.body.toStdString() << "\", done " << r.done << ", failure " << int(r.failure) << ", reusable "
             << r.reusable;
    }
};

// Feeds the answer in pieces of the given size (0: whole), then closes the connection when asked.
ReadResult readAnswer(const QByteArray& answer, qsizetype piece, bool close, bool headRequest = false)
{
    HTTPResponseReader reader(headRequest);
    ReadResult result;
    // With pieces of 7, the 17 bytes of "SSH-2.0-OpenSSH\r\n" go in as 7, 7 and 3.
    const qsizetype step = piece == 0 ? std::max<qsizetype>(answer.size(), 1) : piece;
    // The loop does not stop once the reader is done or has failed. Later bytes still reach it and
    // must change neither the failure nor the body.
    for (qsizetype at = 0; at < answer.size(); at += step) {
        reader.feed(answer.constData() + at, std::min(step, answer.size() - at));
        result.body += reader.takeBody();
    }
    // The close comes after the last byte. It completes a body that has no stated length, and
    // turns an unfinished answer into cutShort.
    if (close)
        reader.connectionClosed();
    result.body += reader.takeBody();
    result.hasHead = reader.hasHead();
    result.status = reader.head().status;
    result.headers = reader.head().headers;
    result.done = reader.isDone();
    result.failure = reader.failure();
    result.reusable = reader.canReuseConnection();
    return result;
}

} // namespace

TEST(HTTPResponseReader, ReadsEachFramingTheSameWhereverTheBytesAreCut)
{
    using Failure = HTTPResponseReader::Failure;
    // The trailer X-T of the chunked row is absent here, so trailers must not be added to the
    // headers.
    const HTTPHeaders chunkedHeaders = {{"Transfer-Encoding", "chunked"}};
    struct Case {
        const char* name;
        QByteArray answer;
        bool close; // the server closes the connection after the bytes
        ReadResult expected;
        bool headRequest = false;
    };
    // Chunk sizes are hexadecimal: "A" announces the 10 bytes of ", world!!!", which after "hello"
    // make a body of 15. In the last two rows the status and the headers read so far are kept, yet
    // hasHead stays false because the head as a whole was refused. The connection is reusable only
    // where the answer ended by its own framing and neither Connection: close nor plain HTTP/1.0
    // rules it out.
    const std::vector<Case> cases = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-A:  spaced \r\n\r\nhello", false,
         {true, 200, {{"Content-Length", "5"}, {"X-A", "spaced"}}, "hello", true, Failure::none, true}},
        {"chunked with an extension and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\nA\r\n, world!!!\r\n0\r\nX-T: 1\r\n\r\n",
         false, {true, 200, chunkedHeaders, "hello, world!!!", true, Failure::none, true}},
        {"bare line feeds", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n3\nabc\n0\n\n", false,
         {true, 200, chunkedHeaders, "abc", true, Failure::none, true}},
        {"until the close", "HTTP/1.1 200 OK\r\n\r\nall of it", true, {true, 200, {}, "all of it", true, Failure::none, false}},
        {"connection close", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", false,
         {true, 200, {{"Content-Length", "0"}, {"Connection", "close"}}, "", true, Failure::none, false}},
        {"HTTP/1.0 without keep-alive", "HTTP/1.0 204 No Content\r\n\r\n", false, {true, 204, {}, "", true, Failure::none, false}},
        {"an interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno",
         false, {true, 404, {{"Content-Length", "2"}}, "no", true, Failure::none, true}},
        {"HEAD has no body", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", false,
         {true, 200, {{"Content-Length", "99"}}, "", true, Failure::none, true}, true},
        {"cut in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\npart", true,
         {true, 200, {{"Content-Length", "10"}}, "part", false, Failure::cutShort, false}},
        {"cut between chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", true,
         {true, 200, chunkedHeaders, "abc", false, Failure::cutShort, false}},
        {"closed before any answer", "", true, {false, 0, {}, "", false, Failure::cutShort, false}},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n", false, {false, 0, {}, "", false, Failure::notHTTP, false}},
        {"a bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
         {true, 200, chunkedHeaders, "", false, Failure::malformed, false}},
        {"lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false,
         {false, 200, {{"Content-Length", "1"}, {"Content-Length", "2"}}, "", false, Failure::malformed, false}},
        {"a header without a colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", false,
         {false, 200, {}, "", false, Failure::malformed, false}},
    };
    for (const Case& c : cases) {
        // Pieces of 1 put a cut between every two bytes, so also between a CR and its LF. Each run
        // gets a fresh reader.
        for (const qsizetype piece : {0, 1, 2, 7}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(readAnswer(c.answer, piece, c.close, c.headRequest), c.expected);
        }
    }
}

TEST(LineSplitter, FindsTheSameLinesWhereverThePiecesAreCut)
{
    // LF, CRLF, a lone CR, a blank line, a two-byte character and an unterminated last line.
    const QByteArray input = "data: {\"t\":\"\xc3\xa9\"}\r\n\r\nevent: x\rdata: y\n: note\nlast";
    // The CRLF pair after the first line gives one empty line, not three: each CRLF counts as a
    // single break.
    const std::vector<QByteArray> expected = {"data: {\"t\":\"\xc3\xa9\"}", "", "event: x", "data: y", ": note", "last"};
    EXPECT_EQ(splitInPieces(input, {}), expected);
    // Among these cuts are the one between the two bytes of the accented character and those
    // inside each CRLF.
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
    // The line is due at once, without waiting to see whether a line feed follows.
    EXPECT_EQ(splitter.next(), QByteArray("a"));
    EXPECT_EQ(splitter.next(), std::nullopt);
    // This line feed belongs to the break already reported. Taken as a new one, it would give an
    // empty line before "b".
    splitter.append("\nb\n");
    EXPECT_EQ(splitter.next(), QByteArray("b"));
    EXPECT_EQ(splitter.finish(), std::nullopt);
}

TEST(RetryDelay, RetryAfterValuesAgainstTheBase)
{
    // The time is passed in, so the rows with a date have exact results: 09:15:05 is 5 seconds
    // ahead.
    const QDateTime now(QDate(2026, 1, 31), QTime(9, 15), Qt::UTC);
    struct Case {
        int attempt;
        std::optional<QByteArray> header;
        Clock::Duration expected;
    };
    // The base is 1s for the first attempt and 3s for the second. A readable header can only
    // lengthen it, up to 10s: "30" gives 10s, and "2" on the second attempt stays at 3s. A date 45
    // minutes ahead is capped too, and one in the past falls back to the base, as does text that
    // is neither a number nor a GMT date.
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
    // A timeout is not transient here, although it is a network failure as well.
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
        // Built from the expected code rather than the mapped one, so a wrong mapping does not
        // also fail this check.
        EXPECT_EQ(URLError(c.code).isTransient(), c.transient) << c.error;
    }
    // No row above maps to this code, so it is checked directly.
    EXPECT_TRUE(URLError(URLError::Code::dnsLookupFailed).isTransient());
}
