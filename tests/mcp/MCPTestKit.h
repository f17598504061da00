#pragma once

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/AppError.h"
#include "mcp/MCPError.h"
#include "mcp/MCPServerConfig.h"
#include "support/RunTask.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace vorlex::test {

// The real MCP servers that scripts/fetch-test-data installs.
inline QString mcpServersDir()
{
    return QStringLiteral(VORLEX_TEST_DATA_DIR "/mcp-servers/node_modules/@modelcontextprotocol");
}

inline QString everythingScript() { return mcpServersDir() + QStringLiteral("/server-everything/dist/index.js"); }
inline QString filesystemScript() { return mcpServersDir() + QStringLiteral("/server-filesystem/dist/index.js"); }

inline QString nodeProgram() { return QStandardPaths::findExecutable(QStringLiteral("node")); }

// Fails the test when the servers or node are missing.
inline void requireServers()
{
    ASSERT_FALSE(nodeProgram().isEmpty()) << "node is not installed (scripts/install-deps)";
    ASSERT_TRUE(QFile::exists(everythingScript())) << "run scripts/fetch-test-data for the MCP servers";
}

inline MCPServerConfig localServer(const QString& name, const QString& command, const QStringList& arguments)
{
    MCPServerConfig config;
    config.name = name;
    config.command = command;
    config.arguments = arguments;
    return config;
}

inline MCPServerConfig everythingStdio()
{
    return localServer(QStringLiteral("everything"), nodeProgram(), {everythingScript(), QStringLiteral("stdio")});
}

inline MCPServerConfig scriptedPeer() { return localServer(QStringLiteral("scripted"), QStringLiteral(MCP_SCRIPTED_PEER), {}); }

inline QByteArray logContents()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the event loop until the log holds text: how a test learns that a local server took
// its request (the server says so on stderr, which the transport logs).
inline bool waitForLog(const QByteArray& text)
{
    return processEventsUntil([&] { return logContents().contains(text); });
}

// The MCP error a task failed with; a test failure (and notRunning) when it did not fail so.
template <typename T>
MCPError failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const MCPError& error) {
        return error;
    } catch (...) {
        ADD_FAILURE() << "failed with another error: " << errorDescription(std::current_exception()).toStdString();
        return MCPError(MCPError::Case::notRunning);
    }
    ADD_FAILURE() << "did not fail";
    return MCPError(MCPError::Case::notRunning);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

inline int countOf(const QByteArray& haystack, const QByteArray& needle) { return int(haystack.count(needle)); }

// The everything server in its Streamable HTTP mode on a free port of 127.0.0.1, up once it
// said it listens. Node 18 (Debian's) gives the server's SDK the Web Crypto API only on request.
class EverythingHTTP {
public:
    EverythingHTTP()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        m_port = probe.serverPort();
        probe.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PORT"), QString::number(m_port));
        m_process.setProcessEnvironment(environment);
        QStringList arguments{everythingScript(), QStringLiteral("streamableHttp")};
        if (nodeMajorVersion() < 19)
            arguments.prepend(QStringLiteral("--experimental-global-webcrypto"));
        m_process.start(nodeProgram(), arguments);
        m_ready = processEventsUntil([&] {
            m_errors += m_process.readAllStandardError();
            return m_errors.contains("listening on port") || m_process.state() == QProcess::NotRunning;
        }) && m_process.state() == QProcess::Running;
    }
    ~EverythingHTTP()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool isReady() const { return m_ready; }
    const QByteArray& errors() const { return m_errors; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port); }

    static int nodeMajorVersion()
    {
        QProcess node;
        node.start(nodeProgram(), {QStringLiteral("--version")});
        node.waitForFinished(10000);
        return node.readAllStandardOutput().trimmed().mid(1).split('.').value(0).toInt();
    }

private:
    quint16 m_port = 0;
    QProcess m_process;
    QByteArray m_errors;
    bool m_ready = false;
};

} // namespace vorlex::test
