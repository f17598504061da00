// The program's entry. For now it only runs the on-device model self-test.
#include "llm/ContainerStore.h"
#include "llm/LocalClient.h"
#include "llm/LocalModelSelfTest.h"
#include "runtime/CpuRuntime.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <cstdio>

namespace {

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

} // namespace

int main(int argc, char** argv)
{
    QString modelID;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--test-local-model") {
            if (i + 1 < argc)
                modelID = QString::fromLocal8Bit(argv[i + 1]);
            break;
        }
    }
    if (modelID.isNull()) {
        std::fputs("Vorlex: the application itself is not built yet; only --test-local-model <id> runs.\n", stdout);
        return 2;
    }

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    vorlex::LocalClient::ContainerStore::setSharedRuntime(std::make_shared<vorlex::runtime::CpuRuntime>());
    QTimer::singleShot(0, [modelID] { selfTest(modelID); });
    return app.exec();
}
