// The MCP client's own cost: 1,000 echo calls to the everything server through MCPConnection
// beside the bench's own bare JSON-RPC round trips to the same server (stdio and Streamable
// HTTP), and a 5 MB tools/list reply (one stdio line, one "data:" line, 50,000 "data:" lines)
// beside parsing it with JSONValue, and the registry's connectAll over ten stdio servers
// beside ten direct MCPConnection starts. Wall time, since the servers run in other processes or
// threads. Run with the MCP servers of scripts/fetch-test-data installed.
#include "foundation/JSONValue.h"
#include "llm/HTTPResponseReader.h"
#include "mcp/MCPConnection.h"
#include "mcp/MCPHTTPTransport.h"
#include "mcp/MCPRegistry.h"
#include "mcp/MCPStdioTransport.h"
#include "platform/process/ProcessGroup.h"
#include "support/BenchSupport.h"
#include "support/RunBenchmarks.h"
#include "support/RunTask.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <string>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// Calls made in one iteration. The benchmark names and the printed labels spell out 1,000, so they
// must follow a change here.
constexpr int kCalls = 1000;
// Number of tools in the listing, which is also the number of "data:" lines when each tool gets
// its own.
constexpr int kTools = 50000;

// Folder of the installed servers and path of the node program. main sets both before any
// benchmark runs; the --serve-listing child returns earlier and uses neither.
QString g_servers;
QString g_node;

QString everythingScript() { return g_servers + QStringLiteral("/server-everything/dist/index.js"); }

// Must carry the same message as the literal in echoCall, or the connection and the bare client
// would no longer do the same work.
JSONValue echoArguments() { return JSONValue::object({{"message", "hello from the bench"}}); }

// The inner JSONValue::Object() makes the tools capability an empty object, written as {}.
QByteArray initializeParams()
{
    return JSONValue::object({{"protocolVersion", "2025-06-18"},
                              {"capabilities", JSONValue::object({{"tools", JSONValue(JSONValue::Object())}})},
                              {"clientInfo", JSONValue::object({{"name", "bench"}, {"version", "1"}})}})
        .jsonBytes();
}

// Joins the parts as they are: params must already be valid JSON, and the method name must need no
// escaping.
QByteArray request(int id, const char* method, const QByteArray& params)
{
    return "{\"jsonrpc\":\"2.0\",\"id\":" + QByteArray::number(id) + ",\"method\":\"" + method + "\",\"params\":" + params + "}";
}

QByteArray echoCall(int id) { return request(id, "tools/call", R"({"name":"echo","arguments":{"message":"hello from the bench"}})"); }

// ---- the bare clients: each writes a request, and its reply's arrival on the event loop (the
// program's only loop) writes the next; no layer in between -----------------------------------

// Runs the loop until done() says so.
template <typename Done>
void runUntil(Done done)
{
    // done() is asked before the first wait, so a condition that already holds returns at once.
    // After that the loop sleeps until an event arrives, so the condition has to be changed by an
    // event handler.
    QEventLoop loop;
    while (!done())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

// Keeps one request in flight at a time. The constructor performs the handshake, so a benchmark
// that builds the client before its loop times only the calls.
class BareStdio {
public:
    BareStdio()
    {
        m_process.setProgram(g_node);
        m_process.setArguments({everythingScript(), QStringLiteral("stdio")});
        // The server's log is thrown away, so it neither mixes with the protocol on standard
        // output nor piles up unread.
        m_process.setStandardErrorFile(QProcess::nullDevice());
        // Connected before the process starts, so that no output goes unnoticed.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_process.start();
        m_process.waitForStarted();
        // m_left is still 0 here, so the reply to this request ends the wait without setting off
        // an echo call.
        send(request(m_next++, "initialize", initializeParams()));
        runUntil([this] { return m_waitingFor == 0; });
        // A notification has no id and gets no reply, so nothing waits for one.
        m_process.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
    }
    ~BareStdio()
    {
        // Closing its input tells a stdio server that the client has gone; terminate then asks it
        // to end before the wait.
        m_process.closeWriteChannel();
        m_process.terminate();
        m_process.waitForFinished();
    }

    // Sends the first call itself; read() sends the others as replies arrive. With a count of 3,
    // the replies take m_left to 2 and 1, each sending another call, and then to 0, which ends the
    // wait. The count must be at least 1, since the first call goes out in any case.
    void calls(int count)
    {
        m_left = count;
        send(echoCall(m_next++));
        runUntil([this] { return m_left == 0; });
    }

private:
    void send(const QByteArray& message)
    {
        // The callers have already advanced m_next while building the message, so the id just used
        // is one less. A message sent through here must therefore take its id from m_next++.
        m_waitingFor = m_next - 1;
        m_process.write(message + '\n');
    }

    void read()
    {
        // Only whole lines are taken; a partial line stays in the process's buffer until the rest
        // arrives. One signal may bring several lines.
        while (m_process.canReadLine()) {
            const JSONValue reply = JSONValue::parse(m_process.readLine());
            const JSONValue* id = reply.member("id");
            // Skips whatever is not the awaited reply, such as notifications the server sends on
            // its own.
            if (!id || id->intValue() != m_waitingFor)
                continue;
            benchmark::DoNotOptimize(reply);
            // Cleared before the next send, which sets it again; the other way round the new id
            // would be lost and its reply skipped.
            m_waitingFor = 0;
            // The first test keeps the handshake's reply from counting as an echo call and from
            // taking m_left below 0.
            if (m_left > 0 && --m_left > 0)
                send(echoCall(m_next++));
        }
    }

    QProcess m_process;
    int m_next = 1;
    // Id of the request in flight, or 0 when there is none; ids start at 1, so 0 is never a real
    // one.
    int64_t m_waitingFor = 0;
    // Echo replies still to come in the current calls().
    int m_left = 0;
};

// The HTTP counterpart of BareStdio, with one socket for all requests and one response at a time.
// m_reader holds a value exactly while a response is awaited, and that is what the handshake waits
// on.
class BareHTTP {
public:
    explicit BareHTTP(quint16 port)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { read(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected();
        send(request(m_next++, "initialize", initializeParams()));
        runUntil([this] { return !m_reader; });
        // Over HTTP even a notification is answered with a response, which has to be read to its
        // end before the next request uses the socket.
        send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        runUntil([this] { return !m_reader; });
    }

    void calls(int count)
    {
        m_left = count;
        send(echoCall(m_next++));
        runUntil([this] { return m_left == 0; });
    }

private:
    void send(const QByteArray& body)
    {
        QByteArray head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Accept: application/json, text/event-stream\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n";
        // Empty until the response to initialize has supplied the id, so that first request goes
        // out without these two headers.
        if (!m_session.isEmpty())
            head += "Mcp-Session-Id: " + m_session + "\r\nMCP-Protocol-Version: 2025-06-18\r\n";
        // Each response gets a fresh reader and an empty body, so nothing of the previous one
        // remains.
        m_reader.emplace();
        m_body.clear();
        m_socket.write(head + "\r\n" + body);
    }

    void read()
    {
        const QByteArray bytes = m_socket.readAll();
        // The bytes have already been taken from the socket, so anything that arrives while no
        // response is awaited is dropped.
        if (!m_reader)
            return;
        m_reader->feed(bytes.constData(), bytes.size());
        // Gathered over several reads, since a response may arrive in pieces; it is parsed only
        // once the reader reports the end.
        m_body += m_reader->takeBody();
        if (!m_reader->isDone())
            return;
        // Only the first id is kept. If the header is absent, m_session stays empty and the next
        // response is looked at again.
        if (m_session.isEmpty())
            m_session = m_reader->head().header("mcp-session-id").value_or(QByteArray());
        // In an event stream the JSON follows "data:". mid(5) cuts off those five characters, and
        // trimmed() removes the space and a trailing carriage return.
        for (const QByteArray& line : m_body.split('\n'))
            if (line.startsWith("data:"))
                benchmark::DoNotOptimize(JSONValue::parse(line.mid(5).trimmed()));
        // Must come before the next send, which creates the reader for the following response;
        // resetting afterwards would discard it.
        m_reader.reset();
        if (m_left > 0 && --m_left > 0)
            send(echoCall(m_next++));
    }

    QTcpSocket m_socket;
    std::optional<HTTPResponseReader> m_reader;
    QByteArray m_body;
    QByteArray m_session;
    int m_next = 1;
    int m_left = 0;
};

// ---- the everything server over HTTP, shared by both clients --------------------------------

class EverythingHTTP {
public:
    EverythingHTTP()
    {
        // Listening without a port number lets the system pick a free one. The probe then gives it
        // up, and the server receives the number through the PORT variable.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
        probe.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PORT"), QString::number(port));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // node prints its version as v18.19.0, for example: dropping the first character and
        // taking the part before the first dot gives 18. Output that cannot be read counts as 0,
        // which also adds the flag below.
        QProcess version;
        version.start(g_node, {QStringLiteral("--version")});
        version.waitForFinished();
        QStringList arguments{everythingScript(), QStringLiteral("streamableHttp")};
        // Node 18 gives the server's SDK the Web Crypto API only on request.
        if (version.readAllStandardOutput().mid(1).split('.').value(0).toInt() < 19)
            arguments.prepend(QStringLiteral("--experimental-global-webcrypto"));
        m_process.start(g_node, arguments);
        QByteArray said;
        while (!said.contains("listening") && m_process.waitForReadyRead(10000))
            said += m_process.readAllStandardError();
    }
    ~EverythingHTTP()
    {
        m_process.terminate();
        m_process.waitForFinished();
    }

    quint16 port = 0;

private:
    QProcess m_process;
};

// Points to the server object owned by main, and is set only while the benchmarks run.
EverythingHTTP* g_http = nullptr;

MCPServerConfig everythingStdio()
{
    MCPServerConfig config;
    config.name = QStringLiteral("everything");
    config.command = g_node;
    config.arguments = {everythingScript(), QStringLiteral("stdio")};
    return config;
}

// Needs g_http to be set, since the port is known only once that object exists.
MCPServerConfig everythingHTTP()
{
    MCPServerConfig config;
    config.name = QStringLiteral("everything");
    config.url = QStringLiteral("http://127.0.0.1:%1/mcp").arg(g_http->port);
    return config;
}

// The start comes before the timed loop and the shutdown after it, so the figure covers the calls
// alone, as with the bare clients.
void callThroughConnection(benchmark::State& state, const MCPServerConfig& config)
{
    MCPConnection connection(config, false);
    test::runTask(connection.start(), 60s);
    const JSONValue arguments = echoArguments();
    for (auto _ : state) {
        // One coroutine makes all the calls, each awaited before the next, which gives the same
        // one-at-a-time pattern as the bare clients. The lambda captures by reference and lives
        // until the end of this statement, so the task has to finish within it.
        test::runTask(
            [&]() -> QCoro::Task<void> {
                for (int i = 0; i < kCalls; ++i)
                    benchmark::DoNotOptimize(co_await connection.callTool(QStringLiteral("echo"), arguments));
            }(),
            120s);
    }
    connection.transport().close();
    test::runTask(ProcessGroup::stopAll(), 10s);
}

void BM_StdioBare1000Echoes(benchmark::State& state)
{
    BareStdio client;
    for (auto _ : state)
        client.calls(kCalls);
}

void BM_StdioConnection1000Echoes(benchmark::State& state) { callThroughConnection(state, everythingStdio()); }

void BM_HTTPBare1000Echoes(benchmark::State& state)
{
    BareHTTP client(g_http->port);
    for (auto _ : state)
        client.calls(kCalls);
}

void BM_HTTPConnection1000Echoes(benchmark::State& state) { callThroughConnection(state, everythingHTTP()); }

// ---- a 5 MB tools/list reply ----------------------------------------------------------------

QByteArray tool(int i)
{
    // Padding to five digits, 42 becoming 00042, gives every tool the same length of 126 bytes.
    const QByteArray n = QByteArray::number(i).rightJustified(5, '0');
    return R"({"name":"tool_)" + n + R"(","description":"Reads record )" + n
           + R"( of the archive and returns it as text","inputSchema":{"type":"object"}})";
}

// The part up to the first tool is the only one that contains the id, which lets serveListing
// replace it without rebuilding the rest.
QByteArray listingHead(const JSONValue& id) { return R"({"jsonrpc":"2.0","id":)" + id.jsonBytes() + R"(,"result":{"tools":[)"; }

// The reply on one line.
QByteArray bigReply(const JSONValue& id)
{
    QByteArray reply = listingHead(id);
    // A tool with its comma takes 127 bytes, so 130 for each leaves room for the head and avoids
    // repeated growth.
    reply.reserve(kTools * 130);
    for (int i = 0; i < kTools; ++i)
        reply += (i ? "," : "") + tool(i);
    return reply + "]}}";
}

// The same reply as one event: one "data:" line, or one line a tool.
QByteArray bigEvent(bool lineATool)
{
    // The id is fixed at 1, so the reply is the same whatever id a request carried.
    QByteArray event = "data: " + listingHead(JSONValue(1));
    event.reserve(kTools * 140);
    for (int i = 0; i < kTools; ++i) {
        // Event streams join successive data lines with a newline. Since the break comes after a
        // comma between two tools, that newline is mere whitespace to JSON, and both forms parse
        // to the same value. The longer separator brings a tool to 134 bytes, within the 140
        // reserved.
        if (i)
            event += lineATool ? ",\ndata: " : ",";
        event += tool(i);
    }
    // The empty line ends the event; without it the reader would not know that the event is
    // complete.
    return event + "]}}\n\n";
}

// Serves one fixed HTTP response to every request, on a thread of its own.
class FixedReplyServer : public QThread {
public:
    explicit FixedReplyServer(QByteArray body)
        : m_response("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " + QByteArray::number(body.size())
                     + "\r\n\r\n" + body)
    {
        // Started only after m_response is built, because the thread sends it. The wait below
        // means the constructor returns with a port that can be used at once.
        start();
        while (m_port.loadAcquire() == 0)
            QThread::msleep(1);
    }
    ~FixedReplyServer() override
    {
        // Ends the thread's event loop and waits for it, so that run() is no longer using the
        // members when they are destroyed.
        quit();
        wait();
    }
    quint16 port() const { return quint16(m_port.loadAcquire()); }

protected:
    void run() override
    {
        // Created inside run(), so the server and its sockets belong to this thread and exec()
        // below delivers their signals here, away from the client's loop.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // Bytes received on this connection and not yet answered. The buffer lives as long
                // as the connection and is freed when it disconnects.
                auto* pending = new QByteArray;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, pending] {
                    delete pending;
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending] {
                    *pending += socket->readAll();
                    // Every request: its head, then a body of the announced length.
                    for (;;) {
                        // A request's head ends at the first empty line. Until that has arrived,
                        // the handler returns and waits for more bytes.
                        const qsizetype end = pending->indexOf("\r\n\r\n");
                        if (end < 0)
                            return;
                        // Header names ignore case, so the search runs on a lower-case copy; its
                        // offsets also fit the original, as the length is unchanged. The number
                        // starts 15 characters on, after "content-length:", and a request without
                        // the header counts as having no body.
                        const qsizetype lengthAt = pending->toLower().indexOf("content-length:");
                        const qsizetype length = lengthAt < 0 ? 0 : pending->mid(lengthAt + 15, pending->indexOf("\r\n", lengthAt) - lengthAt - 15).trimmed().toLongLong();
                        // The 4 is the empty line between head and body. With an incomplete body
                        // nothing is removed, and the next read starts over from the same head.
                        if (pending->size() < end + 4 + length)
                            return;
                        // Takes away just the request being answered, so that another one already
                        // in the buffer is handled by the next pass.
                        pending->remove(0, end + 4 + length);
                        socket->write(m_response);
                    }
                });
            }
        });
        // Published only once the server is listening; the constructor's loadAcquire waits for
        // this value.
        m_port.storeRelease(server.serverPort());
        exec();
    }

private:
    QByteArray m_response;
    QAtomicInt m_port{0};
};

// Measures a transport by itself, without an MCPConnection on top. It needs a result with a tools
// array, and the size check marks the run as failed if tools are missing.
void listThrough(benchmark::State& state, MCPTransport& transport)
{
    test::runTask(transport.start(), 60s);
    for (auto _ : state) {
        const JSONValue result = test::runTask(transport.request(QStringLiteral("tools/list"), JSONValue(JSONValue::Object()), 60s), 60s);
        if (result.member("tools")->arrayValue()->size() != size_t(kTools))
            state.SkipWithError("the listing came back incomplete");
    }
    transport.close();
}

// The baseline for the three transport figures: parsing the one-line reply from memory, with the
// text built before the loop.
void BM_Parse5MBListing(benchmark::State& state)
{
    const QByteArray reply = bigReply(JSONValue(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(JSONValue::parse(reply));
    state.counters["MB"] = double(reply.size()) / 1e6;
}

void BM_Stdio5MBListing(benchmark::State& state)
{
    MCPServerConfig config;
    config.name = QStringLiteral("listing");
    // The server is this same program, started again with a flag that makes main run serveListing
    // instead of the benchmarks.
    config.command = QCoreApplication::applicationFilePath();
    config.arguments = {QStringLiteral("--serve-listing")};
    MCPStdioTransport transport(config);
    listThrough(state, transport);
    test::runTask(ProcessGroup::stopAll(), 10s);
}

void BM_HTTPOneLine5MBListing(benchmark::State& state)
{
    // Declared before the transport and so destroyed after it, which keeps the server up as long
    // as its client exists.
    FixedReplyServer server(bigEvent(false));
    MCPHTTPTransport transport(QUrl(QStringLiteral("http://127.0.0.1:%1/mcp").arg(server.port())), QStringLiteral("listing"), false);
    listThrough(state, transport);
}

void BM_HTTP50000Lines5MBListing(benchmark::State& state)
{
    // The same listing split into one data line a tool, so the difference from the one-line case
    // is the cost of joining lines.
    FixedReplyServer server(bigEvent(true));
    MCPHTTPTransport transport(QUrl(QStringLiteral("http://127.0.0.1:%1/mcp").arg(server.port())), QStringLiteral("listing"), false);
    listThrough(state, transport);
}

// Ten local servers: connectAll of a registry that lists them beside ten MCPConnection
// starts, one after another as connectAll makes them. Each round ends every process.
constexpr int kServers = 10;

// The number gives each entry its own name, everything-0 to everything-9; otherwise the servers
// are alike.
MCPServerConfig benchServer(int i)
{
    MCPServerConfig config;
    config.name = QStringLiteral("everything-%1").arg(i);
    config.command = g_node;
    config.arguments = {everythingScript(), QStringLiteral("stdio")};
    return config;
}

void BM_Direct10StdioStarts(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::unique_ptr<MCPConnection>> connections;
        for (int i = 0; i < kServers; ++i) {
            // Kept in the vector so that all ten servers are running together by the end, as they
            // are after connectAll.
            connections.push_back(std::make_unique<MCPConnection>(benchServer(i), false));
            test::runTask(connections.back()->start(), 60s);
        }
        // Shutting down is left out of the time, and the processes are ended here so that the next
        // round starts its own.
        state.PauseTiming();
        for (const auto& connection : connections)
            connection->transport().close();
        test::runTask(ProcessGroup::stopAll(), 10s);
        state.ResumeTiming();
    }
}

void BM_Registry10ConnectAll(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/mcp-servers.json");
    QList<MCPServerConfig> servers;
    for (int i = 0; i < kServers; ++i)
        servers.append(benchServer(i));
    for (auto _ : state) {
        // Writing the list and creating the registry are not timed; the clock runs for connectAll
        // alone. The file is written anew each round.
        state.PauseTiming();
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(MCPRegistry::encodeFile(servers));
        out.close();
        auto registry = std::make_unique<MCPRegistry>(file, nullptr);
        state.ResumeTiming();
        test::runTask(registry->connectAll(), 120s);
        state.PauseTiming();
        // Counts the servers that report running; fewer than ten would make connectAll look faster
        // than it is, so the run is marked as failed.
        int running = 0;
        for (const MCPServerStatus& status : registry->statuses())
            running += status.kind == MCPServerStatus::Case::running;
        if (running != kServers)
            state.SkipWithError("not every server came up");
        // The pending work is flushed while the registry still exists; only then is it destroyed
        // and are the processes stopped.
        test::runTask(registry->flush(), 10s);
        registry.reset();
        test::runTask(ProcessGroup::stopAll(), 10s);
        state.ResumeTiming();
    }
}

// Iterations(1) makes one repetition a single round, since a round already contains ten starts or
// 1,000 calls. Real time is used because the waiting for other processes would not show in this
// program's CPU time.
BENCHMARK(BM_Direct10StdioStarts)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Registry10ConnectAll)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdioBare1000Echoes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdioConnection1000Echoes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HTTPBare1000Echoes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HTTPConnection1000Echoes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
// No fixed count from here on: the library chooses how many iterations it needs for a steady
// figure.
BENCHMARK(BM_Parse5MBListing)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stdio5MBListing)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HTTPOneLine5MBListing)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HTTP50000Lines5MBListing)->UseRealTime()->Unit(benchmark::kMillisecond);

void printFigures(const bench::RatioReporter& reporter)
{
    // Compares minimum with minimum and median with median: fastest runs of 120 ms and 100 ms give
    // 1.20. The minimum suffers least from other load, while the median shows the usual run.
    const auto ratio = [&](const char* measured, const char* baseline) {
        return std::pair(reporter.fastest(measured) / reporter.fastest(baseline), reporter.median(measured) / reporter.median(baseline));
    };
    // The target is only text in the output; nothing compares the ratio with it or changes the
    // exit code.
    const auto print = [&](const char* label, const char* measured, const char* baseline, const char* target) {
        const auto [fastest, median] = ratio(measured, baseline);
        std::printf("%s: %.2f× / %.2f× (min / median; target %s)\n", label, fastest, median, target);
    };
    // The client's own CPU time (the servers run in another process) shows its cost apart
    // from the machine's load, which moves the wall times.
    for (const char* transport : {"Stdio", "HTTP"}) {
        // Builds names such as BM_StdioBare1000Echoes, so the benchmark functions have to keep
        // this pattern.
        const std::string bare = std::string("BM_") + transport + "Bare1000Echoes";
        const std::string through = std::string("BM_") + transport + "Connection1000Echoes";
        constexpr auto cpu = bench::RatioReporter::Measure::cpuTime;
        std::printf("1,000 echo calls, %s: bare %.1f ms, MCPConnection %.1f ms (min wall); client CPU %.1f and %.1f ms (min)\n",
                    transport, reporter.fastest(bare) * 1e3, reporter.fastest(through) * 1e3, reporter.fastest(bare, cpu) * 1e3,
                    reporter.fastest(through, cpu) * 1e3);
    }
    print("echo calls through MCPConnection beside bare round trips, stdio", "BM_StdioConnection1000Echoes", "BM_StdioBare1000Echoes", "≤ 1.2×");
    print("echo calls through MCPConnection beside bare round trips, HTTP", "BM_HTTPConnection1000Echoes", "BM_HTTPBare1000Echoes", "≤ 1.2×");
    print("connectAll over 10 stdio servers beside 10 direct MCPConnection starts", "BM_Registry10ConnectAll",
          "BM_Direct10StdioStarts", "≤ 1.1×");
    std::printf("parsing the 5 MB listing with JSONValue: %.1f ms (min)\n", reporter.fastest("BM_Parse5MBListing") * 1e3);
    print("5 MB listing as one stdio line beside parsing it", "BM_Stdio5MBListing", "BM_Parse5MBListing", "≤ 2×");
    print("5 MB listing as one \"data:\" line beside parsing it", "BM_HTTPOneLine5MBListing", "BM_Parse5MBListing", "≤ 2×");
    print("5 MB listing as 50,000 \"data:\" lines beside parsing it", "BM_HTTP50000Lines5MBListing", "BM_Parse5MBListing", "≤ 2×");
}

// The stdio server of the listing bench: the 5 MB reply to every request, made once, so
// that what is measured is the client's side.
int serveListing()
{
    const JSONValue placeholder(0);
    // Cutting off the head made with the placeholder id leaves the tools and the closing brackets,
    // which are the same for every request. The newline ends the message, as the stdio transport
    // sends one message a line.
    const QByteArray tail = bigReply(placeholder).mid(listingHead(placeholder).size()) + '\n';
    std::string line;
    while (std::getline(std::cin, line)) {
        const JSONValue message = JSONValue::parse(std::string_view(line));
        const JSONValue* id = message.member("id");
        // Notifications have no id and replies have no method, so neither is answered. Everything
        // else gets the listing, whatever its method.
        if (!id || message.member("method") == nullptr)
            continue;
        // The request's own id goes back in the reply, so that the client can match the two.
        const QByteArray head = listingHead(*id);
        std::fwrite(head.constData(), 1, size_t(head.size()), stdout);
        std::fwrite(tail.constData(), 1, size_t(tail.size()), stdout);
        // Output to a pipe is held back until the buffer fills, so without the flush the client
        // could wait for the end of the reply.
        std::fflush(stdout);
    }
    return 0;
}

// VORLEX_TEST_DATA_DIR wins if it is set. Otherwise the folder lies in XDG_CACHE_HOME, or in
// .cache under HOME: a HOME of /home/me gives /home/me/.cache/vorlex-test-data.
QString testDataDir()
{
    if (qEnvironmentVariableIsSet("VORLEX_TEST_DATA_DIR"))
        return qEnvironmentVariable("VORLEX_TEST_DATA_DIR");
    const QString cache = qEnvironmentVariableIsSet("XDG_CACHE_HOME") ? qEnvironmentVariable("XDG_CACHE_HOME")
                                                                        : qEnvironmentVariable("HOME") + QStringLiteral("/.cache");
    return cache + QStringLiteral("/vorlex-test-data");
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before anything else, so the child started by BM_Stdio5MBListing writes nothing but
    // replies to its output and does not start benchmarks of its own.
    if (argc > 1 && std::string_view(argv[1]) == "--serve-listing")
        return serveListing();
    g_servers = testDataDir() + QStringLiteral("/mcp-servers/node_modules/@modelcontextprotocol");
    // Checks for the script that everythingScript() names, so that a missing installation stops
    // here with a hint and not in the middle of a benchmark.
    if (!QFile::exists(g_servers + QStringLiteral("/server-everything/dist/index.js"))) {
        std::fprintf(stderr, "the MCP servers are missing: run scripts/fetch-test-data\n");
        return 1;
    }
    bench::ScratchHome home;
    QCoreApplication app(argc, argv);
    // Has to come before EverythingHTTP is created, as its constructor already runs node.
    g_node = QStandardPaths::findExecutable(QStringLiteral("node"));
    // One HTTP server serves both the bare client and the connection. It stays up for the whole
    // run and is stopped when main returns.
    EverythingHTTP http;
    g_http = &http;
    bench::runBenchmarks(argc, argv, 5, printFigures);
    g_http = nullptr;
    return 0;
}
