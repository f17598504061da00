// Streams a reply from a local server through each cloud client (Anthropic Messages, Gemini,
// Responses) into its text callback, beside reading the same bytes from a bare socket in the
// same run. Process CPU time, since the server runs on a thread of its own (and Qt's reply,
// measured for reference, on another); the server's share is the same in all.
#include "foundation/SettingsStore.h"
#include "llm/ClaudeClient.h"
#include "llm/GeminiClient.h"
#include "llm/ResponsesClient.h"
#include "support/BenchSupport.h"
#include "support/ReplyServer.h"
#include "support/RunBenchmarks.h"
#include "support/RunTask.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <string_view>

using namespace vorlex;

namespace {

// printFigures divides by this count, but the 16000 in the benchmark names and in the usage fields
// of the replies is written out by hand and doesn't follow a change here.
constexpr int kDeltas = 16000;

// One HTTP chunk: the size in hex counts the payload bytes alone, not the CRLF after them. The
// payload must not be empty, since a size of 0 is the marker that ends the whole body.
QByteArray chunk(const QByteArray& bytes) { return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n"; }

// Wraps the JSON in 17 more bytes of event framing, so the 23 bytes of {"type":"message_stop"}
// become a chunk of 40 and its size line reads 28. The JSON has to stay on one line, as a line
// break would end the data field early. The event name is the same for every event, so the kind
// can only be told from the JSON's type.
QByteArray event(const QByteArray& json) { return chunk("event: x\ndata: " + json + "\n\n"); }

// A whole HTTP response of a text reply cut into deltas of the given texts, one event a chunk
// as a provider sends them.
QByteArray streamedReply(const std::vector<QByteArray>& texts)
{
    // Connection: close gives each exchange a connection of its own, and its end is what
    // readBareSocket waits for.
    QByteArray body = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
                      "Connection: close\r\n\r\n";
    body += event(R"({"type":"message_start","message":{"id":"msg_1","usage":{"input_tokens":10,"output_tokens":1}}})");
    body += event(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
    // The texts go into the JSON unescaped, so they must hold no quotes, backslashes or control
    // characters; manyDeltas and the run of 'a' keep to that.
    for (const QByteArray& text : texts)
        body += event(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + text
                      + "\"}}");
    body += event(R"({"type":"content_block_stop","index":0})");
    body += event(R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":16000}})");
    body += event(R"({"type":"message_stop"})");
    // The zero-size chunk ends the chunked body; without it an HTTP client would take the reply as
    // cut off.
    return body + "0\r\n\r\n";
}

QByteArray sseHead()
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
           "Connection: close\r\n\r\n";
}

// Gemini's form: every event carries the next text part of the first candidate.
QByteArray geminiReply(const std::vector<QByteArray>& texts)
{
    QByteArray body = sseHead();
    // The adjacent literals are joined before the + is applied, so the blank line lies inside the
    // chunk. These events end in CRLF where the other two forms use a bare LF, so both line
    // endings get parsed.
    for (const QByteArray& text : texts)
        body += chunk(R"(data: {"candidates": [{"content": {"parts": [{"text": ")" + text
                      + R"("}],"role": "model"},"index": 0}],"modelVersion": "gemini-3.8-flash"})" "\r\n\r\n");
    // The last event adds no text and carries the finish reason and the token usage, whose total
    // is 10 + 16000 = 16010.
    body += chunk(R"(data: {"candidates": [{"content": {"parts": [{"text": ""}],"role": "model"},"finishReason": "STOP","index": 0}],)"
                  R"("usageMetadata": {"promptTokenCount": 10,"candidatesTokenCount": 16000,"totalTokenCount": 16010}})" "\r\n\r\n");
    return body + "0\r\n\r\n";
}

// The Responses form: one delta event a piece, then the completed response holding the whole text.
QByteArray responsesReply(const std::vector<QByteArray>& texts)
{
    QByteArray body = sseHead();
    // Gathers every piece for the completed event. With manyDeltas that is 110,350 bytes, so the
    // text crosses the wire twice, the second time as one long data line.
    QByteArray whole;
    int sequence = 0;
    for (const QByteArray& text : texts) {
        whole += text;
        // The sequence number is raised before it is written, so the deltas count from 1.
        body += chunk("event: response.output_text.delta\ndata: "
                      R"({"type":"response.output_text.delta","item_id":"msg_1","output_index":0,"content_index":0,"delta":")"
                      + text + R"(","logprobs":[],"sequence_number":)" + QByteArray::number(++sequence) + "}\n\n");
    }
    body += chunk("event: response.completed\ndata: "
                  R"({"type":"response.completed","response":{"id":"resp_1","status":"completed","output":[{"id":"msg_1","type":"message","status":"completed","role":"assistant","content":[{"type":"output_text","annotations":[],"text":")"
                  + whole + R"("}]}],"usage":{"input_tokens":10,"output_tokens":16000}}})" "\n\n");
    return body + "0\r\n\r\n";
}

// Points to the server in main without owning it. Each benchmark sets its reply before its loop,
// and that reply serves every request until the next benchmark replaces it.
bench::ReplyServer* g_server = nullptr;

// The baseline: the same exchange read off a plain socket, nothing parsed.
void readBareSocket()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, g_server->port());
    socket.waitForConnected();
    socket.write("POST /v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}");
    qint64 received = 0;
    // A closed socket can still hold unread bytes, so the loop ends only when the connection is
    // down and the buffer is empty.
    while (socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0) {
        // No event loop runs here, so the blocking wait is what moves data into the socket's
        // buffer. A wait that times out just leads to another round.
        if (socket.bytesAvailable() == 0)
            socket.waitForReadyRead(1000);
        received += socket.readAll().size();
    }
    benchmark::DoNotOptimize(received);
}

// The second baseline: the same exchange through Qt's network reply, nothing parsed by us. Qt's
// own decoding of 16,000 chunks is part of every client on it.
void readQtReply()
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(g_server->port())));
    request.setRawHeader("content-type", "application/json");
    QNetworkReply* reply = HTTPSession::networkManager().post(request, QByteArray("{}"));
    qint64 received = 0;
    // Draining on every readyRead keeps the reply from piling up in memory, as a streaming client
    // would do.
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { received += reply->readAll().size(); });
    QEventLoop loop;
    // The reply's signals arrive through this thread's event loop, so finished can't be missed
    // between the post and exec.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Takes whatever was still buffered when the reply finished.
    received += reply->readAll().size();
    benchmark::DoNotOptimize(received);
    delete reply;
}

// Handed to the clients as a function, and it always yields a value.
std::optional<QString> benchKey() { return QStringLiteral("sk-bench"); }

// Shared by all three clients, so each gets the same model name, effort and message; the local
// server answers with the prepared reply. The task has 60 seconds to finish.
void streamThrough(LLMClient& client)
{
    qsizetype shown = 0;
    const AssistantTurn turn = vorlex::test::runTask(
        client.send(QStringLiteral("claude-sonnet-4-5"), QStringLiteral("medium"), QStringLiteral("system"),
                    {JSONValue::object({{"role", "user"}, {"content", "Hello"}})}, {}, true,
                    [&](const QString& soFar) { shown = soFar.size(); }, {}),
        std::chrono::seconds(60));
    // Keeps the compiler from dropping the callback's work and the finished turn as unused.
    benchmark::DoNotOptimize(shown);
    benchmark::DoNotOptimize(turn.totalTokens);
}

// Builds a new client for each exchange, so its construction is part of the measured time, as in
// the Gemini and Responses benchmarks.
void streamThroughClient()
{
    ClaudeClient client(HTTPSession(), benchKey);
    streamThrough(client);
}

// Short words from "word0 " to "word96 ", repeating every 97 pieces; the last one, i = 15999, is
// "word91 ". None needs escaping in JSON.
std::vector<QByteArray> manyDeltas()
{
    std::vector<QByteArray> texts;
    for (int i = 0; i < kDeltas; ++i)
        texts.push_back("word" + QByteArray::number(i % 97) + " ");
    return texts;
}

void BM_BareSocket16000Deltas(benchmark::State& state)
{
    // The reply is built before the loop, so its cost stays out of the figures; the other
    // benchmarks do the same.
    g_server->setReply(streamedReply(manyDeltas()));
    for (auto _ : state)
        readBareSocket();
    state.counters["deltas"] = kDeltas;
}

void BM_QtReply16000Deltas(benchmark::State& state)
{
    g_server->setReply(streamedReply(manyDeltas()));
    for (auto _ : state)
        readQtReply();
    state.counters["deltas"] = kDeltas;
}

void BM_Client16000Deltas(benchmark::State& state)
{
    g_server->setReply(streamedReply(manyDeltas()));
    for (auto _ : state)
        streamThroughClient();
    state.counters["deltas"] = kDeltas;
}

// One delta of 307,200 bytes in a single data line, which shows what a client pays for a line that
// arrives over many reads.
void BM_Client300KBLine(benchmark::State& state)
{
    g_server->setReply(streamedReply({QByteArray(300 * 1024, 'a')}));
    for (auto _ : state)
        streamThroughClient();
}

void BM_GeminiBareSocket16000Deltas(benchmark::State& state)
{
    // Each provider has a bare read of its own stream, since the framing, and so the number of
    // bytes, differs between the forms.
    g_server->setReply(geminiReply(manyDeltas()));
    for (auto _ : state)
        readBareSocket();
}

void BM_GeminiQtReply16000Deltas(benchmark::State& state)
{
    g_server->setReply(geminiReply(manyDeltas()));
    for (auto _ : state)
        readQtReply();
}

void BM_GeminiClient16000Deltas(benchmark::State& state)
{
    g_server->setReply(geminiReply(manyDeltas()));
    for (auto _ : state) {
        GeminiClient client(HTTPSession(), benchKey);
        streamThrough(client);
    }
}

void BM_ResponsesBareSocket16000Deltas(benchmark::State& state)
{
    g_server->setReply(responsesReply(manyDeltas()));
    for (auto _ : state)
        readBareSocket();
}

void BM_ResponsesQtReply16000Deltas(benchmark::State& state)
{
    g_server->setReply(responsesReply(manyDeltas()));
    for (auto _ : state)
        readQtReply();
}

void BM_ResponsesClient16000Deltas(benchmark::State& state)
{
    g_server->setReply(responsesReply(manyDeltas()));
    for (auto _ : state) {
        ResponsesClient client(AIProvider::openai, HTTPSession(), benchKey);
        streamThrough(client);
    }
}

// Process CPU time takes in the work of all threads; the default would count only the benchmark's
// own thread and miss what Qt's network thread does for a reply.
BENCHMARK(BM_BareSocket16000Deltas)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtReply16000Deltas)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Client16000Deltas)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Client300KBLine)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeminiBareSocket16000Deltas)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeminiQtReply16000Deltas)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeminiClient16000Deltas)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResponsesBareSocket16000Deltas)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResponsesQtReply16000Deltas)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResponsesClient16000Deltas)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Prints the figures the target is stated in, as the minimum and the median of the
// repetitions: CPU ms per 1,000 deltas above the bare read.
void printFigures(const bench::RatioReporter& reporter)
{
    // Looks results up by benchmark name, so renaming a benchmark means changing the string here
    // too. The factor 1e3 gives the milliseconds that are printed.
    const auto figures = [&](const std::string& name) {
        constexpr auto cpu = bench::RatioReporter::Measure::cpuTime;
        return std::pair(reporter.fastest(name, cpu) * 1e3, reporter.median(name, cpu) * 1e3);
    };
    // 16 for the present count, so a client 8 ms above the bare read over a whole reply shows as
    // 0.5 ms per 1,000 deltas.
    const double thousands = kDeltas / 1000.0;
    const auto [bareMin, bareMedian] = figures("BM_BareSocket16000Deltas");
    const auto [qtMin, qtMedian] = figures("BM_QtReply16000Deltas");
    const auto [clientMin, clientMedian] = figures("BM_Client16000Deltas");
    const auto [lineMin, lineMedian] = figures("BM_Client300KBLine");
    std::printf("CPU ms per 1,000 deltas (min / median): bare socket %.3f / %.3f, Qt reply %.3f / %.3f, "
                "client %.3f / %.3f\n",
                bareMin / thousands, bareMedian / thousands, qtMin / thousands, qtMedian / thousands,
                clientMin / thousands, clientMedian / thousands);
    // Subtracts minimum from minimum and median from median; these are not the minimum and median
    // of paired differences.
    std::printf("client above the bare socket read: %.3f / %.3f ms per 1,000 deltas (target: under 1)\n",
                (clientMin - bareMin) / thousands, (clientMedian - bareMedian) / thousands);
    // Not divided by thousands, as this reply holds a single delta.
    std::printf("one 300 KB event line: %.3f / %.3f ms\n", lineMin, lineMedian);
    // The names are put together from the provider, such as BM_GeminiBareSocket16000Deltas, so new
    // benchmarks must keep that pattern to be listed here.
    for (const char* client : {"Gemini", "Responses"}) {
        const auto [bare, bareMid] = figures(std::string("BM_") + client + "BareSocket16000Deltas");
        const auto [qt, qtMid] = figures(std::string("BM_") + client + "QtReply16000Deltas");
        const auto [through, throughMid] = figures(std::string("BM_") + client + "Client16000Deltas");
        std::printf("%s client above the bare socket read of its stream: %.3f / %.3f ms per 1,000 deltas "
                    "(target: under 1); Qt's reply alone: %.3f / %.3f\n",
                    client, (through - bare) / thousands, (throughMid - bareMid) / thousands, qt / thousands,
                    qtMid / thousands);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Declared first, so it is in place before the settings are written and outlives everything
    // else in main.
    bench::ScratchHome home;
    QCoreApplication app(argc, argv);
    bench::ReplyServer server;
    g_server = &server;
    // Points every client at the local server. This has to come after the server exists, since its
    // port is part of the address, and before a benchmark sends anything.
    for (const QString& setting : {ClaudeClient::kEndpointSetting, GeminiClient::kEndpointSetting,
                                   ResponsesClient::kOpenAIEndpointSetting})
        SettingsStore::shared().set(setting, JSONValue(QStringLiteral("http://127.0.0.1:%1").arg(server.port())));
    bench::runBenchmarks(argc, argv, 9, printFigures);
    // The server is a local of main, so the pointer is cleared before it goes away.
    g_server = nullptr;
    return 0;
}
