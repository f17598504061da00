// The program's entry: the on-device model self-test, or the application.
#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/portability/RelaunchWait.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "foundation/Log.h"
#include "llm/ContainerStore.h"
#include "llm/LocalClient.h"
#include "llm/LocalModelSelfTest.h"
#include "runtime/CpuRuntime.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

namespace {

// Whether something listens on the local X socket of that display number, Linux's abstract one
// first as xcb tries them.
bool localDisplayListens(int number)
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    for (const bool abstract : {true, false}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        const size_t size = std::min(path.size(), sizeof address.sun_path - 1 - offset);
        std::memcpy(address.sun_path + offset, path.data(), size);
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + size);
        // A full backlog still means a server is there.
        const bool listens = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 || errno == EAGAIN;
        ::close(fd);
        if (listens)
            return true;
    }
    return false;
}

// Qt ends the process with an abort when the X server that DISPLAY names does not answer; we
// tell first. A local display is asked with a bare connect to its socket: a connection of our
// own would have the server set up a whole client (on Xvfb that includes a renderer, hundreds of
// milliseconds on a busy machine) just before Qt's connection makes it set up another. A
// display on another host gets the full connection.
bool displayOpens()
{
    char* host = nullptr;
    int number = 0;
    if (xcb_parse_display(nullptr, &host, &number, nullptr) == 0)
        return false;
    const bool local = host[0] == '\0' || std::strcmp(host, "unix") == 0;
    std::free(host);
    if (local)
        return localDisplayListens(number);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
}

QCoro::Task<void> selfTest(QString modelID)
{
    vorlex::LocalClient client;
    auto running = vorlex::runLocalModelSelfTest(modelID, client, [](const QString& text) {
        std::fputs(text.toUtf8().constData(), stdout);
    });
    const int code = co_await std::move(running);
    std::fflush(stdout);
    QCoreApplication::exit(code);
}

int runSelfTest(int argc, char** argv, const QString& modelID)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // No display is needed: the self-test runs without any window.
    QCoreApplication app(argc, argv);
    vorlex::LocalClient::ContainerStore::setSharedRuntime(std::make_shared<vorlex::runtime::CpuRuntime>());
    QTimer::singleShot(0, [modelID] { selfTest(modelID); });
    return app.exec();
}

int runApplication(int argc, char** argv, const vorlex::CommandLine& line)
{
    if (line.badRelaunchAfter)
        std::fputs("Vorlex: --relaunch-after needs the id of a process; starting without waiting.\n", stderr);
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && platform.isEmpty()) {
        std::fputs("Vorlex: no X display could be opened (DISPLAY is not set); start Vorlex in a desktop session.\n",
                   stderr);
        return 1;
    }
    if (!display.isEmpty() && (platform.isEmpty() || platform.startsWith("xcb")) && !displayOpens()) {
        std::fprintf(stderr,
                     "Vorlex: no X display could be opened (DISPLAY is \"%s\"); start Vorlex in a desktop session.\n",
                     display.constData());
        return 1;
    }
    // Qt Quick sizes its texture atlas after the window: 1024 pixels square (4 MiB, kept for the
    // window's life) for the island, whose atlas holds only the symbols' small glyphs. 256 square
    // holds them; an image that does not fit gets a texture of its own. A user's setting stands.
    if (qEnvironmentVariableIsEmpty("QSG_ATLAS_WIDTH") && qEnvironmentVariableIsEmpty("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "256");
        qputenv("QSG_ATLAS_HEIGHT", "256");
    }
    // A server that listens but turns us away (no cookie of ours, say) still makes Qt end with
    // an abort while the application is made: the same message and exit 1 instead.
    static QtMessageHandler qtHandler = nullptr;
    qtHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type != QtFatalMsg) {
            if (qtHandler)
                qtHandler(type, context, text);
            return;
        }
        std::fprintf(stderr, "Vorlex: no X display could be opened (DISPLAY is \"%s\"); start Vorlex in a desktop session.\n",
                     qgetenv("DISPLAY").constData());
        std::_Exit(1);
    });
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    QApplication::setApplicationName(QStringLiteral("Vorlex"));
    QApplication::setDesktopFileName(QStringLiteral("vorlex"));
    // Dialogs come and go; the island is the application's lasting window.
    QApplication::setQuitOnLastWindowClosed(false);

    if (line.relaunchAfter)
        QCoro::waitFor(vorlex::RelaunchWait::waitFor(*line.relaunchAfter));
    vorlex::SingleInstance instance;
    if (!instance.claim()) {
        if (vorlex::SingleInstance::forward(vorlex::CommandLine::parse(QCoreApplication::arguments()).arguments))
            return 0;
        std::fputs("Vorlex is already running but did not answer.\n", stderr);
        return 1;
    }

    // The delegate lives as long as the process: nothing destroys it.
    static vorlex::AppDelegate* const delegate = new vorlex::AppDelegate;
    vorlex::TerminationSignals termination;
    QObject::connect(&termination, &vorlex::TerminationSignals::received, delegate, &vorlex::AppDelegate::quit);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, delegate, &vorlex::AppDelegate::shutDown);
    // What later launches hand over: their "vorlex://" addresses, or a reopen.
    QObject::connect(&instance, &vorlex::SingleInstance::argumentsReceived, delegate,
                     &vorlex::AppDelegate::handleArguments);
    QObject::connect(&instance, &vorlex::SingleInstance::reopenRequested, delegate,
                     [] { delegate->handleReopen(); });
    // An address this launch was started for is handled once the start-up is done.
    QTimer::singleShot(0, delegate, [arguments = line.arguments] {
        vorlex::Job::start([arguments](vorlex::CancelToken) -> QCoro::Task<void> {
            co_await delegate->startUp();
            QList<QUrl> urls;
            for (const QString& argument : arguments)
                urls.append(QUrl(argument, QUrl::StrictMode));
            delegate->handleOpenURLs(urls);
        });
    });
    // Not QApplication::exec(): that makes the bridge to the desktop's screen readers first,
    // which waits on the session bus (where none runs yet, on its start) before the island has
    // even been built. The start-up makes it after the island's first frame.
    const int code = QCoreApplication::exec();
    vorlex::flushLog();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const vorlex::CommandLine line = vorlex::CommandLine::parse(arguments);
    if (line.selfTestModel)
        return runSelfTest(argc, argv, *line.selfTestModel);
    return runApplication(argc, argv, line);
}
