#include "support/PrivateSoundServer.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <csignal>
#include <unistd.h>

#include <functional>

namespace vorlex::test {
namespace {

PrivateSoundServer* current = nullptr;

// Connects a client of its own to the server at address and, when one is given, runs op on it
// to the end. Blocking: only for setting the harness up.
bool withClient(const QString& address, const std::function<pa_operation*(pa_context*)>& op = {})
{
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "vorlex-test");
    const QByteArray server = address.toUtf8();
    bool done = false;
    if (pa_context_connect(context, server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0) {
        pa_context_state_t state;
        while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
            pa_mainloop_iterate(loop, 1, nullptr);
        done = state == PA_CONTEXT_READY;
        if (done && op) {
            pa_operation* operation = op(context);
            done = operation != nullptr;
            while (operation && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
                pa_mainloop_iterate(loop, 1, nullptr);
            if (operation) {
                done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
                pa_operation_unref(operation);
            }
        }
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return done;
}

} // namespace

PrivateSoundServer::PrivateSoundServer() { current = this; }

PrivateSoundServer::~PrivateSoundServer()
{
    if (current == this)
        current = nullptr;
}

PrivateSoundServer& PrivateSoundServer::instance() { return *current; }

QString PrivateSoundServer::address() const { return QStringLiteral("unix:") + m_dir.path() + QStringLiteral("/native"); }

void PrivateSoundServer::SetUp()
{
    const QString dir = m_dir.path();
    const QString runtime = dir + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The pipe source makes its FIFO itself; one that is there already makes it fail. An idle
    // null sink sleeps in blocks of 2 s and tells a drain only at its next wake-up; the loopback
    // from its monitor asks for 20 ms (and stays when a test changes the default source), so it
    // keeps time in small blocks as a sound card does.
    const QString script = QStringLiteral(
                               "load-module module-native-protocol-unix auth-anonymous=1 socket=%1/native\n"
                               "load-module module-null-sink sink_name=%2\n"
                               "load-module module-pipe-source source_name=%3 file=%1/source.fifo "
                               "format=float32le rate=%4 channels=1\n"
                               "load-module module-pipe-source source_name=%5 file=%1/speech.fifo "
                               "format=s16le rate=%6 channels=1\n"
                               "load-module module-null-sink sink_name=vorlex_ticker\n"
                               "load-module module-loopback source=%2.monitor sink=vorlex_ticker latency_msec=20 "
                               "source_dont_move=true sink_dont_move=true\n"
                               "set-default-sink %2\n"
                               "set-default-source %3\n")
                               .arg(dir, QString::fromLatin1(sinkName), QString::fromLatin1(sourceName))
                               .arg(sourceRate)
                               .arg(QString::fromLatin1(speechSourceName))
                               .arg(speechRate);
    QFile file(dir + QStringLiteral("/server.pa"));
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0) {
        m_failure = QStringLiteral("could not write the server's script");
        return;
    }
    file.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    // Off every bus and display of the test: it is nobody's desktop server.
    for (const char* name : {"PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    m_daemon.setProcessEnvironment(environment);
    m_daemon.setStandardOutputFile(QProcess::nullDevice());
    m_daemon.setStandardErrorFile(dir + QStringLiteral("/server.log"));
    // A test that crashes takes its server along.
    m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_daemon.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--log-target=stderr"), QStringLiteral("-F"), file.fileName()});
    if (!m_daemon.waitForStarted(10000)) {
        m_failure = QStringLiteral("pulseaudio did not start: ") + m_daemon.errorString();
        return;
    }
    // The server is ready once a client connects; until it listens, connecting fails at once.
    QElapsedTimer waited;
    waited.start();
    while (!withClient(address())) {
        if (m_daemon.state() == QProcess::NotRunning || waited.elapsed() > 10000) {
            QFile log(dir + QStringLiteral("/server.log"));
            log.open(QIODevice::ReadOnly);
            m_failure = QStringLiteral("pulseaudio did not come up: ") + QString::fromUtf8(log.readAll());
            return;
        }
        QThread::msleep(10);
    }
    qputenv("PULSE_SERVER", address().toUtf8());
}

void PrivateSoundServer::TearDown()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

void PrivateSoundServer::feed(std::span<const float> samples)
{
    writeFifo(QStringLiteral("source.fifo"), reinterpret_cast<const char*>(samples.data()), samples.size_bytes());
}

void PrivateSoundServer::feedSpeech(const QByteArray& pcm)
{
    writeFifo(QStringLiteral("speech.fifo"), pcm.constData(), size_t(pcm.size()));
}

void PrivateSoundServer::writeFifo(const QString& name, const char* bytes, size_t size)
{
    const QByteArray path = QFile::encodeName(m_dir.path() + QLatin1Char('/') + name);
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "the pipe source's FIFO is missing";
    size_t left = size;
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        bytes += written;
        left -= size_t(written);
    }
    ::close(fd);
    EXPECT_EQ(left, 0u) << "the pipe source stopped reading";
}

bool PrivateSoundServer::setDefaultSource(const char* source)
{
    return withClient(address(), [source](pa_context* context) {
        return pa_context_set_default_source(context, source, nullptr, nullptr);
    });
}

void PrivateSoundServer::kill()
{
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

} // namespace vorlex::test
