// The voice chat's reply path and its barge-in, against a WebSocket server in this process on
// loopback, with a sound server and a keyring of the bench's own (run it under dbus-run-session).
// - Reply: ten minutes of 24 kHz assistant audio as 6,000 audio-delta events of 0.1 s, received
//   by a running RealtimeSession (frames, JSON, Base64, the player's queue), beside a bare
//   QWebSocket receiving the same frames and Base64-decoding each delta. Process CPU time; target
//   at most 1.5×.
// - Barge-in: from the server's speech_started frame to the session having stopped its player,
//   beside one small frame's delivery to a bare QWebSocket. Target: within 2 ms of it.
#include "support/BenchSupport.h"
#include "foundation/AppSettings.h"
#include "foundation/Keychain.h"
#include "foundation/SettingsStore.h"
#include "support/RatioReporter.h"
#include "voice/RealtimeSession.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace vorlex;

namespace {

constexpr int kFrames = 6000;
constexpr int kFrameBytes = 4800; // 0.1 s of 16-bit mono at 24 kHz

// The services a voice chat needs, of the bench's own: a sound server with a null sink and a
// null source, and an unlocked keyring on the session bus.
class Services {
public:
    bool start()
    {
        const QString dir = m_dir.path();
        QDir().mkpath(dir + QStringLiteral("/run"));
        QFile::setPermissions(dir + QStringLiteral("/run"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), dir);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/run"));
        environment.remove(QStringLiteral("PULSE_SERVER"));

        QProcessEnvironment pulseEnvironment = environment;
        pulseEnvironment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_pulse.setProcessEnvironment(pulseEnvironment);
        m_pulse.setStandardOutputFile(QProcess::nullDevice());
        m_pulse.setStandardErrorFile(QProcess::nullDevice());
        m_pulse.start(QStringLiteral("pulseaudio"),
            { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + dir
                    + QStringLiteral("/native"),
                QStringLiteral("--load=module-null-sink sink_name=bench"),
                QStringLiteral("--load=module-null-source source_name=benchmic") });
        m_keyring.setProcessEnvironment(environment);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                QStringLiteral("--components=secrets") });
        if (!m_pulse.waitForStarted(5000) || !m_keyring.waitForStarted(5000))
            return false;
        m_keyring.write("\n");
        m_keyring.waitForBytesWritten(5000);
        m_keyring.closeWriteChannel();
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + dir + QStringLiteral("/native")).toUtf8());
        // The keyring is up once it holds the Secret Service name and the key can be stored.
        QElapsedTimer waited;
        waited.start();
        QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
        while (!(names && names->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))) {
            if (waited.elapsed() > 10000)
                return false;
            QThread::msleep(20);
        }
        while (!Keychain::write(QStringLiteral("openai-api-key"), QStringLiteral("sk-bench"))) {
            if (waited.elapsed() > 10000)
                return false;
            QThread::msleep(50);
        }
        return true;
    }
    ~Services()
    {
        for (QProcess* process : { &m_pulse, &m_keyring }) {
            process->terminate();
            process->waitForFinished(3000);
        }
    }

private:
    QTemporaryDir m_dir;
    QProcess m_pulse;
    QProcess m_keyring;
};

QByteArray deltaFrame(int index)
{
    QByteArray pcm(kFrameBytes, Qt::Uninitialized);
    for (int i = 0; i < kFrameBytes; ++i)
        pcm[i] = char((i * 31 + index) & 0xFF);
    return R"({"type":"response.output_audio.delta","event_id":"event_)" + QByteArray::number(index)
        + R"(","item_id":"item_1","output_index":0,"content_index":0,"delta":")" + pcm.toBase64() + "\"}";
}

const std::vector<QByteArray>& replyFrames()
{
    static const std::vector<QByteArray> frames = [] {
        std::vector<QByteArray> out;
        for (int i = 0; i < kFrames; ++i)
            out.push_back(deltaFrame(i));
        return out;
    }();
    return frames;
}

// The server's side: the connections it accepted, newest last. Its sockets send at once
// (TCP_NODELAY), as a realtime service's would, so a small event after a burst is not held
// back for the peer's acknowledgement.
struct Server {
    QTcpServer tcp;
    QWebSocketServer server { QStringLiteral("bench"), QWebSocketServer::NonSecureMode };
    std::vector<QWebSocket*> clients;

    Server()
    {
        tcp.listen(QHostAddress::LocalHost);
        QObject::connect(&tcp, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = tcp.nextPendingConnection()) {
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                server.handleConnection(socket);
            }
        });
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* socket = server.nextPendingConnection())
                clients.push_back(socket);
        });
    }
    quint16 port() const { return tcp.serverPort(); }
    QUrl httpURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }
    void sendAll(QWebSocket* to)
    {
        for (const QByteArray& frame : replyFrames())
            to->sendTextMessage(QString::fromLatin1(frame));
    }
};

using Moment = std::chrono::steady_clock::time_point;

double millisecondsSince(Moment from)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

template <typename Predicate> bool runUntil(Predicate done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 120000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

Server* g_server = nullptr;
RealtimeSession* g_session = nullptr;
bool g_started = false;
int g_reply = 0;
std::vector<double> g_bargeIn;
std::vector<double> g_delivery;

// Starts the voice chat once, after the bare receive has run, so that benchmark measures a
// process without one.
bool startSession()
{
    if (g_started)
        return true;
    [](RealtimeSession& session) -> QCoro::Task<void> {
        co_await session.start();
        g_started = true;
    }(*g_session);
    const size_t before = g_server->clients.size();
    return runUntil([&] { return g_started && g_server->clients.size() > before; });
}

void BM_SessionReply(benchmark::State& state)
{
    if (!startSession()) {
        state.SkipWithError("the voice chat did not connect");
        return;
    }
    QWebSocket* peer = g_server->clients.back();
    for (auto _ : state) {
        bool ended = false;
        g_session->onAssistantText = [&](const QString&) { ended = true; };
        peer->sendTextMessage(QStringLiteral(R"({"type":"response.created"})"));
        g_server->sendAll(peer);
        peer->sendTextMessage(
            QStringLiteral(R"({"type":"response.output_audio_transcript.done","transcript":"end"})"));
        if (!runUntil([&] { return ended; })) {
            state.SkipWithError("the session never finished the reply");
            return;
        }
        // The user speaks over it: the player stops, and the time it takes is the barge-in.
        state.PauseTiming();
        bool stopped = false;
        Moment sent;
        g_session->onStatus = [&](RealtimeSession::Status status) {
            if (status == RealtimeSession::Status::listening && !stopped) {
                stopped = true;
                g_bargeIn.push_back(millisecondsSince(sent));
            }
        };
        sent = std::chrono::steady_clock::now();
        peer->sendTextMessage(QStringLiteral(R"({"type":"input_audio_buffer.speech_started"})"));
        runUntil([&] { return stopped; });
        g_session->onStatus = nullptr;
        ++g_reply;
        state.ResumeTiming();
    }
}

void BM_BareReceive(benchmark::State& state)
{
    QWebSocket client;
    qint64 decoded = 0;
    int received = 0;
    Moment sent;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& message) {
        ++received;
        if (message.size() < 100) {
            g_delivery.push_back(millisecondsSince(sent));
            return;
        }
        const QByteArray utf8 = message.toLatin1();
        const qsizetype at = utf8.indexOf("\"delta\":\"");
        if (at < 0)
            return;
        const qsizetype from = at + 9;
        const QByteArray::FromBase64Result pcm = QByteArray::fromBase64Encoding(
            utf8.mid(from, utf8.size() - from - 2), QByteArray::AbortOnBase64DecodingErrors);
        if (pcm)
            decoded += pcm.decoded.size();
    });
    const size_t before = g_server->clients.size();
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(g_server->port())));
    runUntil([&] {
        return g_server->clients.size() > before && client.state() == QAbstractSocket::ConnectedState;
    });
    QWebSocket* peer = g_server->clients.back();
    for (auto _ : state) {
        received = 0;
        g_server->sendAll(peer);
        runUntil([&] { return received == kFrames; });
        // One small frame's delivery, the barge-in's baseline.
        state.PauseTiming();
        const int target = received + 1;
        sent = std::chrono::steady_clock::now();
        peer->sendTextMessage(QStringLiteral(R"({"type":"input_audio_buffer.speech_started"})"));
        runUntil([&] { return received == target; });
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(decoded);
}

BENCHMARK(BM_SessionReply)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_BareReceive)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->Repetitions(7);

using vorlex::bench::median;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Services services;
    if (!services.start()) {
        std::fprintf(
            stderr, "the bench's sound server or keyring did not start (run it under dbus-run-session)\n");
        return 1;
    }
    Server server;
    g_server = &server;
    SettingsStore& settings = AppSettings::shared().defaults();
    settings.set(QStringLiteral("openaiEndpoint"), JSONValue(server.httpURL().toString()));
    AppSettings::shared().setProvider(AIProvider::openai);
    AppSettings::shared().setModel(QStringLiteral("gpt-realtime-2.1"), AIProvider::openai);

    RealtimeSession session;
    g_session = &session;
    replyFrames();

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    session.stop();

    using Measure = bench::RatioReporter::Measure;
    const double reply = reporter.median("BM_SessionReply", Measure::cpuTime);
    const double bare = reporter.median("BM_BareReceive", Measure::cpuTime);
    if (reply > 0 && bare > 0)
        std::printf(
            "reply path (10 min of audio), process CPU: %.1f ms beside a bare receive and decode at %.1f ms: "
            "%.2fx (target at most 1.5x); %.3f %% of the audio's length\n",
            reply * 1e3, bare * 1e3, reply / bare, reply / 600 * 100);
    std::printf(
        "barge-in, speech_started sent to the player stopped: median %.3f ms beside one frame's delivery at "
        "%.3f ms: %+.3f ms (target within 2 ms)\n",
        median(g_bargeIn), median(g_delivery), median(g_bargeIn) - median(g_delivery));
    return 0;
}
