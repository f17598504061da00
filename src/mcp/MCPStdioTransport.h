#pragma once

#include "foundation/OneShot.h"
#include "mcp/MCPServerConfig.h"
#include "mcp/MCPTransport.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <map>
#include <memory>
#include <optional>

namespace vorlex {

class ProcessGroup;

// The transport to a local MCP server: the configured command runs through /usr/bin/env in a
// process session of its own, one JSON-RPC message a line on its standard input and output.
// Its standard error goes to the log a whole line at a time, masked, at most 64 KB a minute;
// its pings are answered, its other requests refused as unknown methods; replies are matched
// by id; an unfinished output line past messageLimit is dropped. The child gets a minimal
// environment (the session's basics, the login shell's PATH) and its environment values
// (Keychain and plain). Main thread only.
class MCPStdioTransport : public QObject, public MCPTransport {
    Q_OBJECT
public:
    // What of the child's standard error reaches the log per minute on the Clock.
    static constexpr qsizetype standardErrorBudget = 64 * 1024;

    explicit MCPStdioTransport(const MCPServerConfig& config);
    // Stops the child as close() does.
    ~MCPStdioTransport() override;

    QCoro::Task<void> start() override;
    QCoro::Task<JSONValue> request(const QString& method, const JSONValue& params, Clock::Duration timeout) override;
    QCoro::Task<void> notify(const QString& method, const JSONValue& params) override;
    // Fails what is pending with notRunning and stops the child's whole process group
    // (SIGTERM, SIGKILL 2 s later to whatever is left); its exit is not reported.
    void close() override;
    bool isOpen() const override;
    void setProtocolVersion(const QString&) override {}

    // The child's process group while it runs; 0 otherwise.
    pid_t processGroup() const;

    // HOME, LOGNAME, SHELL, TERM, USER, LANG, the XDG folders and DISPLAY of the application's
    // environment, the login shell's PATH, then the Keychain values.
    QCoro::Task<QProcessEnvironment> buildEnvironment() const;

private:
    struct Pending {
        OneShot<JSONValue> reply;
        std::unique_ptr<ClockTimer> timer;
    };

    void consume(const QByteArray& chunk);
    void handleMessage(const JSONValue& message);
    void watchStandardError(QProcess& process);
    void takeStandardError(const QByteArray& bytes);
    void logStandardErrorLine(QByteArrayView line);
    void handleExit(int status, QProcess::ExitStatus how, QProcess& process);
    void write(const JSONValue& message);
    // Takes the request's entry out, so only one path completes it.
    std::unique_ptr<Pending> take(int64_t id);
    void failAll(const std::exception_ptr& error);
    void dropProcess();

    MCPServerConfig m_config;
    std::unique_ptr<ProcessGroup> m_group;
    std::map<int64_t, std::unique_ptr<Pending>> m_pending;
    int64_t m_nextRequestID = 1;
    QByteArray m_buffer;
    // Bytes of m_buffer already searched for a line feed.
    qsizetype m_scanned = 0;
    bool m_closed = false;
    // The child's standard error not yet ended by a line feed, and the minute's budget.
    QByteArray m_errorLine;
    bool m_errorLineCut = false;
    QDateTime m_errorMinute;
    qsizetype m_errorBytes = 0;
    // The wait for the launch, ended early by close().
    std::optional<OneShot<>> m_launching;
};

} // namespace vorlex
