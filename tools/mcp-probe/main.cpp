// mcp-probe: connects to one MCP server as the program does, prints what it offers and calls
// the tools named on the command line.
//   mcp-probe [--sign-in [--fetch-browser]] [--call NAME JSON]... URL
//   mcp-probe [--call NAME JSON]... --stdio COMMAND [ARGS...]
// A remote server uses the tokens stored for "probe"; --sign-in allows the browser sign-in
// (xdg-open), --fetch-browser fetches the authorization page instead, for headless runs
// against a server that answers without asking anyone.
#include "foundation/AppError.h"
#include "foundation/Job.h"
#include "mcp/MCPConnection.h"
#include "mcp/MCPOAuth.h"
#include "mcp/MCPOAuthBrowser.h"
#include "platform/process/ProcessGroup.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QTimer>

#include <cstdio>
#include <utility>
#include <vector>

using namespace vorlex;

namespace {

void print(const QString& text) { std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout); }

void openWithXdgOpen(const QUrl& url)
{
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)}))
        std::fputs("could not start xdg-open\n", stderr);
}

int usage()
{
    std::fputs("usage: mcp-probe [--sign-in [--fetch-browser]] [--call NAME JSON]... URL\n"
               "       mcp-probe [--call NAME JSON]... --stdio COMMAND [ARGS...]\n",
               stderr);
    return 2;
}

QString describe(const ToolOutcome& outcome)
{
    if (const auto* text = std::get_if<ToolOutcome::Text>(&outcome.value()))
        return QStringLiteral("text\n  ") + text->text;
    if (const auto* image = std::get_if<ToolOutcome::Image>(&outcome.value()))
        return QStringLiteral("image %1, %2 base64 characters\n  %3").arg(image->mediaType).arg(image->base64.size()).arg(image->note);
    return QStringLiteral("failure\n  ") + std::get<ToolOutcome::Failure>(outcome.value()).text;
}

QCoro::Task<int> probe(MCPServerConfig config, std::vector<std::pair<QString, JSONValue>> calls, bool signIn)
{
    MCPConnection connection(config, signIn, MCPOAuth::shared());
    int status = 0;
    try {
        co_await connection.start();
        print(QStringLiteral("server: ") + connection.serverInfo().value_or(QString()));
        print(QStringLiteral("tools (%1):").arg(connection.tools().size()));
        for (const MCPTool& tool : connection.tools())
            print(QStringLiteral("  %1  %2  %3")
                      .arg(tool.name, tool.isMutating ? QStringLiteral("mutating") : QStringLiteral("read-only"),
                           tool.description.section(QLatin1Char('\n'), 0, 0)));
        for (const auto& [name, arguments] : calls) {
            try {
                const ToolOutcome outcome = co_await connection.callTool(name, arguments);
                print(QStringLiteral("call %1: ").arg(name) + describe(outcome));
            } catch (...) {
                print(QStringLiteral("call %1: error\n  ").arg(name) + errorDescription(std::current_exception()));
                status = 1;
            }
        }
    } catch (...) {
        print(QStringLiteral("error: ") + errorDescription(std::current_exception()));
        status = 1;
    }
    connection.transport().close();
    // The server's process group ends before the probe does.
    co_await ProcessGroup::stopAll();
    co_return status;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    std::vector<std::pair<QString, JSONValue>> calls;
    bool signIn = false;
    bool fetchBrowser = false;
    while (!args.isEmpty() && (args.front() == QLatin1String("--sign-in") || args.front() == QLatin1String("--fetch-browser"))) {
        (args.front() == QLatin1String("--sign-in") ? signIn : fetchBrowser) = true;
        args.removeFirst();
    }
    if (fetchBrowser && !signIn)
        return usage();
    MCPOAuth::shared()->openBrowser = [fetchBrowser](const QUrl& url) {
        if (fetchBrowser)
            fetchInsteadOfBrowser(url);
        else
            Job::start([url](CancelToken) { return MCPOAuthBrowser::open(url, openWithXdgOpen); });
    };
    while (args.size() >= 3 && args.front() == QLatin1String("--call")) {
        const JSONValue arguments = JSONValue::parse(args[2]);
        if (!arguments.isObject()) {
            std::fprintf(stderr, "the arguments of %s are not a JSON object\n", qPrintable(args[1]));
            return 2;
        }
        calls.emplace_back(args[1], arguments);
        args = args.mid(3);
    }
    MCPServerConfig config;
    config.name = QStringLiteral("probe");
    if (args.size() >= 2 && args.front() == QLatin1String("--stdio")) {
        config.command = args[1];
        config.arguments = args.mid(2);
    } else if (args.size() == 1 && !args.front().startsWith(QLatin1String("--"))) {
        config.url = args.front();
        if (!remoteEndpoint(config)) {
            std::fprintf(stderr, "not a URL: %s\n", qPrintable(args.front()));
            return 2;
        }
    } else {
        return usage();
    }
    int status = 0;
    Job job = Job::start([&](CancelToken) -> QCoro::Task<void> {
        status = co_await probe(config, calls, signIn);
        QCoreApplication::exit(status);
    });
    if (!job.isFinished())
        app.exec();
    return status;
}
