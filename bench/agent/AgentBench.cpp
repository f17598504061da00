// The agent's start of a run on the benchmark's own desktop, against the Qt fixture: the time
// from Agent::run to the first byte of its model request at a local server, beside the screen
// read (the perception walk) alone on the same agent in the same run, alternating. Everything the run does
// before it asks the model besides that walk (history, first message, tools, system prompt,
// the request body and its connection) is the difference. Target: at most 1.2 × the walk.
#include "agent/Agent.h"
#include "foundation/AppSettings.h"
#include "foundation/SettingsStore.h"
#include "llm/ClaudeClient.h"
#include "state/AppState.h"
#include "support/BenchSupport.h"
#include "support/DesktopFixture.h"
#include "support/DesktopHarness.h"
#include "support/RunTask.h"
#include "voice/Speaker.h"

#include <QtCore/QElapsedTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using namespace vorlex;

namespace {

constexpr int kRuns = 21;

using vorlex::bench::median;

// Notes when the first byte of a request arrives, then cuts the run short: nothing after that
// byte is measured.
class FirstByteServer {
public:
    FirstByteServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!m_arrived) {
                        m_arrived = double(m_timer->nsecsElapsed()) / 1e6;
                        m_cancel->cancel();
                    }
                    socket->abort();
                    socket->deleteLater();
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void arm(const QElapsedTimer& timer, CancelSource& cancel)
    {
        m_timer = &timer;
        m_cancel = &cancel;
        m_arrived.reset();
    }
    std::optional<double> arrived() const { return m_arrived; }

private:
    QTcpServer m_server;
    const QElapsedTimer* m_timer = nullptr;
    CancelSource* m_cancel = nullptr;
    std::optional<double> m_arrived;
};

} // namespace

int main(int argc, char** argv)
{
    bench::ScratchHome home;
    test::DesktopHarness::startServerBeforeApplication();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    test::DesktopHarness harness;
    harness.SetUp();
    if (!test::DesktopHarness::instance()) {
        std::fprintf(stderr, "the desktop did not start\n");
        return 1;
    }
    auto fixture = test::DesktopFixture::start(test::DesktopFixture::Toolkit::qt);
    if (!fixture || !fixture->activate()) {
        std::fprintf(stderr, "the fixture did not start\n");
        return 1;
    }

    FirstByteServer server;
    SettingsStore& settings = SettingsStore::shared();
    settings.set(QStringLiteral("analyticsEnabled"), JSONValue(false));
    settings.set(ClaudeClient::kEndpointSetting, JSONValue(QStringLiteral("http://127.0.0.1:%1").arg(server.port())));
    AppSettings::shared().setProvider(AIProvider::claude);

    int failures = 0;
    {
        SettingsStore store(home.path() + QStringLiteral("/state.json"));
        AppState state(store);
        Speaker speaker;
        Agent agent(state, speaker);
        agent.setClient(std::make_shared<ClaudeClient>(
            HTTPSession(), [] { return std::optional<QString>(QStringLiteral("sk-ant-bench")); }));

        std::vector<double> walks, firstBytes;
        std::size_t elements = 0;
        // The first round warms both sides' caches; the order alternates, so that neither
        // measurement always follows the other on a machine shared with other work.
        for (int round = 0; round <= kRuns; ++round) {
            const auto walkAlone = [&] {
                QElapsedTimer timer;
                timer.start();
                elements = test::runTask(agent.perception().snapshot(), 60s).elements.size();
                return double(timer.nsecsElapsed()) / 1e6;
            };
            const double before = round % 2 == 0 ? walkAlone() : 0;
            CancelSource cancel;
            agent.setCancelToken(cancel.token());
            QElapsedTimer timer;
            timer.start();
            server.arm(timer, cancel);
            test::runTask(agent.run(QStringLiteral("What is on my screen?"), true, {}, {}), 60s);
            const double walk = round % 2 == 0 ? before : walkAlone();
            if (!server.arrived()) {
                ++failures;
                continue;
            }
            if (round > 0) {
                walks.push_back(walk);
                firstBytes.push_back(*server.arrived());
            }
        }
        if (walks.empty()) {
            std::fprintf(stderr, "no request reached the server\n");
            return 1;
        }
        const double walk = median(walks);
        const double firstByte = median(firstBytes);
        std::printf("fixture desktop, %zu elements, median of %zu runs\n", elements, walks.size());
        std::printf("%-36s %10.2f ms\n", "perception walk alone", walk);
        std::printf("%-36s %10.2f ms\n", "Agent::run to the first request byte", firstByte);
        std::printf("ratio %.2f (target <= 1.2): %s\n", firstByte / walk, firstByte <= 1.2 * walk ? "met" : "missed");
    }
    fixture.reset();
    harness.TearDown();
    return failures == 0 ? 0 : 1;
}
