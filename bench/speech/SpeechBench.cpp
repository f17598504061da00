// A 30 s cloud-voice reply from a local server, through CloudVoice into its chunk callback,
// beside a bare HTTPTransfer::readSome loop over the same reply in the same run: OpenAI's raw PCM
// body and Gemini's event stream of base64 audio. Two figures each: the time from the server's
// first body bytes to the first chunk handed on (to the first bytes read, for the bare loop), and
// the main thread's CPU time per second of audio (the server runs on a thread of its own).
// Target: at most 1.1× the bare loop.
#include "llm/HTTPTransfer.h"
#include "llm/LineSplitter.h"
#include "voice/CloudVoice.h"
#include "foundation/JSONValue.h"
#include "foundation/SettingsStore.h"
#include "support/BenchSupport.h"
#include "support/ReplyServer.h"
#include "support/RunBenchmarks.h"
#include "support/RunTask.h"

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

using namespace vorlex;
using Steady = std::chrono::steady_clock;

namespace {

// Length of the reply's audio. It sizes the body the server sends, and printFigures() divides the
// CPU medians by it to get a cost per second of audio.
constexpr double kSeconds = 30;
// Two bytes a sample. Both Gemini's decode loop and the voice benchmarks compare what they
// received with this total, so it must match what audio() generates.
constexpr qsizetype kAudioBytes = qsizetype(kSeconds * CloudVoice::sampleRate) * 2;

// Frames bytes as one HTTP chunk: the size in hex, CRLF, the bytes, CRLF. 16384 bytes go out
// behind "4000\r\n". Never pass an empty array: it would give "0\r\n\r\n", which ends the body.
QByteArray chunk(const QByteArray& bytes) { return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n"; }

// A fixed byte pattern, so every benchmark gets the same audio. As 31 is odd, the pattern runs
// through all 256 byte values before it repeats: 0, 31, 62 and so on up to 248, then 279 & 0xff =
// 23.
QByteArray audio()
{
    QByteArray bytes(kAudioBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31) & 0xff);
    return bytes;
}

// Stops after a complete header line but without the blank line that ends the headers. Each
// benchmark adds its Content-Type and that blank line before the body.
const QByteArray kHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n";

// OpenAI's form: the PCM as it is, in chunks of 16 KB.
QByteArray openAIBody()
{
    const QByteArray pcm = audio();
    QByteArray body;
    // mid() stops at the end of the data, so a last piece shorter than 16384 bytes still gets its
    // true size in chunk().
    for (qsizetype at = 0; at < pcm.size(); at += 16384)
        body += chunk(pcm.mid(at, 16384));
    return body + "0\r\n\r\n";
}

// Gemini's form: one event of 0.1 s of base64 audio a chunk, then "[DONE]".
QByteArray geminiBody()
{
    const QByteArray pcm = audio();
    QByteArray body;
    // Each piece is base64-encoded by itself, padding included, so an event can be decoded without
    // its neighbours. The "\n\n" ends the event within the stream; the chunk's own CRLF belongs to
    // the HTTP framing.
    for (qsizetype at = 0; at < pcm.size(); at += CloudVoice::chunkBytes)
        body += chunk(R"(data: {"event_type":"step.delta","delta":{"type":"audio","data":")"
                      + pcm.mid(at, CloudVoice::chunkBytes).toBase64() + "\"}}\n\n");
    return body + chunk("data: [DONE]\n\n") + "0\r\n\r\n";
}

// Points to the server on main()'s stack and is set only while the benchmarks run. The bare loops
// take the port from it, and noteFirst() the start time of the body.
bench::ReplyServer* g_server = nullptr;
// Microseconds from the first body bytes to the first bytes handed on, per benchmark.
std::map<std::string, std::vector<double>> g_firstDelays;

// Call it after a reply is done and before the next request, because bodyStarted() is read at the
// time of the call.
void noteFirst(const char* benchmark, Steady::time_point first)
{
    g_firstDelays[benchmark].push_back(
        std::chrono::duration<double, std::micro>(first - g_server->bodyStarted()).count());
}

// path is taken by value, so the coroutine keeps its own copy across suspensions. first is only a
// pointer, and its target must outlive the task.
QCoro::Task<qsizetype> bareRead(QString path, Steady::time_point* first)
{
    HTTPRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(g_server->port()).arg(path));
    request.setHeader("content-type", "application/json");
    request.body = "{}";
    HTTPTransfer transfer(request, CloudVoice::httpSession());
    co_await transfer.waitForHeaders({});
    qsizetype received = 0;
    for (;;) {
        // An empty read marks the end of the body.
        const QByteArray bytes = co_await transfer.readSome({});
        if (bytes.isEmpty())
            break;
        if (received == 0)
            *first = Steady::now();
        received += bytes.size();
    }
    co_return received;
}

// The same loop doing the least that Gemini's stream asks for: its lines cut, each event parsed
// and its audio decoded, nothing handed on.
QCoro::Task<qsizetype> bareDecode(Steady::time_point* first)
{
    HTTPRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1beta/interactions").arg(g_server->port()));
    request.body = "{}";
    HTTPTransfer transfer(request, CloudVoice::httpSession());
    co_await transfer.waitForHeaders({});
    LineSplitter lines;
    qsizetype decoded = 0;
    for (;;) {
        const QByteArray bytes = co_await transfer.readSome({});
        if (bytes.isEmpty())
            break;
        lines.append(bytes);
        while (const std::optional<QByteArrayView> line = lines.nextView()) {
            // Passes over the blank lines between events and the closing "data: [DONE]", which has
            // no brace.
            if (!line->startsWith("data: {"))
                continue;
            // Drops the 6 characters of "data: " and keeps the brace, so the payload is a whole
            // JSON object.
            const QByteArrayView payload = line->sliced(6);
            const JSONValue event = JSONValue::parse(std::string_view(payload.data(), size_t(payload.size())));
            // The members are dereferenced unchecked, which relies on the exact event form that
            // geminiBody() writes.
            const std::string* data = event.member("delta")->member("data")->stringValue();
            // fromRawData() wraps the string without copying it, so event must stay alive until
            // the decode is done.
            const qsizetype size =
                QByteArray::fromBase64(QByteArray::fromRawData(data->data(), qsizetype(data->size()))).size();
            // Taken after the decode, so this delay covers receiving, parsing and decoding the
            // whole first event, where bareRead() stops at the first bytes of any kind.
            if (decoded == 0)
                *first = Steady::now();
            decoded += size;
        }
    }
    co_return decoded;
}

void bareLoop(benchmark::State& state, const char* name, const char* path)
{
    for (auto _ : state) {
        Steady::time_point first;
        benchmark::DoNotOptimize(test::runTask(bareRead(QString::fromLatin1(path), &first)));
        // Recording the delay may grow the vector, so it is kept out of the measured time.
        state.PauseTiming();
        noteFirst(name, first);
        state.ResumeTiming();
    }
}

// speak takes a chunk handler and returns the task to run. The handler holds references to this
// iteration's locals, so the task has to finish inside runTask().
template <typename Speak>
void throughVoice(benchmark::State& state, const char* name, Speak speak)
{
    for (auto _ : state) {
        Steady::time_point first;
        qsizetype received = 0;
        test::runTask(speak([&](const QByteArray& bytes) {
            if (received == 0)
                first = Steady::now();
            received += bytes.size();
        }));
        // A total other than kAudioBytes marks the benchmark as failed, so lost or repeated audio
        // can't pass as a fast result.
        if (received != kAudioBytes)
            state.SkipWithError("audio lost");
        state.PauseTiming();
        noteFirst(name, first);
        state.ResumeTiming();
    }
}

void BM_OpenAIBareRead(benchmark::State& state)
{
    // The reply is built before the timed loop, so making the audio isn't measured. The server is
    // shared, so each benchmark sets its own reply first.
    g_server->setReply(kHead + "Content-Type: application/octet-stream\r\n\r\n" + openAIBody());
    bareLoop(state, "BM_OpenAIBareRead", "/v1/audio/speech");
}

void BM_OpenAIVoice(benchmark::State& state)
{
    g_server->setReply(kHead + "Content-Type: application/octet-stream\r\n\r\n" + openAIBody());
    throughVoice(state, "BM_OpenAIVoice", [](CloudVoice::ChunkHandler onChunk) {
        return CloudVoice::openAISpeech(QStringLiteral("Hello"), QStringLiteral("alloy"), QStringLiteral("sk-bench"),
                                        std::move(onChunk));
    });
}

void BM_GeminiBareRead(benchmark::State& state)
{
    g_server->setReply(kHead + "Content-Type: text/event-stream\r\n\r\n" + geminiBody());
    bareLoop(state, "BM_GeminiBareRead", "/v1beta/interactions");
}

// BM_GeminiBareRead only counts the bytes of the event text. This one does the decoding work too,
// which shows how much of the voice's cost the format itself accounts for.
void BM_GeminiBareDecode(benchmark::State& state)
{
    g_server->setReply(kHead + "Content-Type: text/event-stream\r\n\r\n" + geminiBody());
    for (auto _ : state) {
        Steady::time_point first;
        if (test::runTask(bareDecode(&first)) != kAudioBytes)
            state.SkipWithError("audio lost");
        state.PauseTiming();
        noteFirst("BM_GeminiBareDecode", first);
        state.ResumeTiming();
    }
}

void BM_GeminiVoice(benchmark::State& state)
{
    g_server->setReply(kHead + "Content-Type: text/event-stream\r\n\r\n" + geminiBody());
    throughVoice(state, "BM_GeminiVoice", [](CloudVoice::ChunkHandler onChunk) {
        return CloudVoice::geminiSpeech(QStringLiteral("Hello"), QStringLiteral("Puck"), QStringLiteral("gm-bench"),
                                        std::move(onChunk));
    });
}

BENCHMARK(BM_OpenAIBareRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAIVoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeminiBareRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeminiBareDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeminiVoice)->Unit(benchmark::kMillisecond);

void printFigures(const bench::RatioReporter& reporter)
{
    constexpr auto cpu = bench::RatioReporter::Measure::cpuTime;
    // Median of the recorded delays, already in microseconds.
    const auto firstDelay = [](const std::string& name) { return bench::percentile(g_firstDelays[name], 0.5); };
    for (const char* provider : {"OpenAI", "Gemini"}) {
        const std::string bare = std::string("BM_") + provider + "BareRead";
        const std::string voice = std::string("BM_") + provider + "Voice";
        const double bareFirst = firstDelay(bare);
        const double voiceFirst = firstDelay(voice);
        // From seconds per reply to microseconds per second of audio: a median of 0.003 s gives
        // 0.003 / 30 * 1e6 = 100 µs.
        const double bareCPU = reporter.median(bare, cpu) / kSeconds * 1e6;
        const double voiceCPU = reporter.median(voice, cpu) / kSeconds * 1e6;
        std::printf("%s, medians: first body bytes to first chunk %.1f µs (bare readSome loop %.1f µs, %.2f×); "
                    "CPU per second of audio %.1f µs (bare %.1f µs, %.2f×); target at most 1.1×\n",
                    provider, voiceFirst, bareFirst, voiceFirst / bareFirst, voiceCPU, bareCPU, voiceCPU / bareCPU);
    }
    const double decodeFirst = firstDelay("BM_GeminiBareDecode");
    const double decodeCPU = reporter.median("BM_GeminiBareDecode", cpu) / kSeconds * 1e6;
    std::printf("Gemini beside the bare loop that also cuts the lines, parses each event and decodes its audio: "
                "first chunk %.2f×, CPU %.2f× (that loop: %.1f µs, %.1f µs per second of audio)\n",
                firstDelay("BM_GeminiVoice") / decodeFirst,
                reporter.median("BM_GeminiVoice", cpu) / kSeconds * 1e6 / decodeCPU, decodeFirst, decodeCPU);
}

} // namespace

int main(int argc, char** argv)
{
    // Declared first and so destroyed last, after the server and the application.
    bench::ScratchHome home;
    QCoreApplication app(argc, argv);
    bench::ReplyServer server;
    g_server = &server;
    const QString host = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    // The voice calls are given no address, unlike the bare loops, so both endpoints must point to
    // the local server before the benchmarks start.
    for (const char* setting : {"openaiEndpoint", "geminiEndpoint"})
        SettingsStore::shared().set(QString::fromLatin1(setting), JSONValue(host));
    bench::runBenchmarks(argc, argv, 9, printFigures);
    // Cleared before server is destroyed at the end of main(), so the pointer never dangles.
    g_server = nullptr;
    return 0;
}
