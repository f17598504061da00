/*
 * Runs a local server as a child process and trades JSON-RPC messages with it, one a line.
 * request() files a Pending under its id, writes the message and waits; consume() cuts the output
 * into lines and handleMessage() completes the entry with that id. Entries leave m_pending through
 * take() or failAll(), so of a reply, a timeout, a failed write and an exit only the first
 * completes a request. m_group is set while there is a child, and dropProcess() empties it, which
 * the other methods read as not running.
 */
#include "mcp/MCPStdioTransport.h"

#include "foundation/Graphemes.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/SecretMask.h"
#include "mcp/JSONRPC.h"
#include "mcp/LoginShellPath.h"
#include "mcp/MCPError.h"
#include "mcp/MCPSecrets.h"
#include "platform/process/ProcessGroup.h"

#include <QtCore/QPointer>
#include <QtCore/QStringDecoder>

#include <cstring>
#include <string.h>
#include <vector>

namespace vorlex {
namespace {

constexpr qsizetype kStandardErrorLimit = 300;
// A standard error line is cut here; the rest up to its line feed is dropped.
constexpr qsizetype kStandardErrorLineLimit = 8 * 1024;

// What a local server is given of the application's environment, as other MCP clients do: the
// session's basics, not every key and token the application was started with.
constexpr const char* kInheritedVariables[] = {
    "HOME", "LOGNAME", "PATH", "SHELL", "TERM", "USER", "LANG", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
    "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "DISPLAY",
};

// The name of the signal that ended a child ("SIGSEGV"), else its number.
QString signalName(int signal)
{
    // The C library's name comes without its prefix, "SEGV" for signal 11 on Linux, and is null
    // for a number it does not know.
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation) : QString::number(signal);
}

} // namespace

MCPStdioTransport::MCPStdioTransport(const MCPServerConfig& config) : m_config(config) {}

MCPStdioTransport::~MCPStdioTransport() { close(); }

pid_t MCPStdioTransport::processGroup() const { return m_group ? m_group->groupID() : 0; }

// False while the child is still starting, although m_group is already set by then.
bool MCPStdioTransport::isOpen() const { return m_group && m_group->process().state() == QProcess::Running; }

QCoro::Task<void> MCPStdioTransport::start()
{
    // With a child already there this returns at once, without waiting for a launch still under
    // way.
    if (m_group)
        co_return;
    m_closed = false;
    QPointer<MCPStdioTransport> self(this);
    const QProcessEnvironment environment = co_await buildEnvironment();
    // A close() while the environment was being built: nothing is launched.
    if (!self || m_closed || m_group)
        co_return;

    auto group = std::make_unique<ProcessGroup>();
    QProcess& process = group->process();
    // env looks the command up in the PATH of the environment set below. As env itself does start,
    // a command it can't find shows up as an exit with code 127 in handleExit(), not as
    // FailedToStart.
    process.setProgram(QStringLiteral("/usr/bin/env"));
    process.setArguments(QStringList{m_config.command} + m_config.arguments);
    process.setProcessEnvironment(environment);
    connect(&process, &QProcess::readyReadStandardOutput, this, [this, &process] { consume(process.readAllStandardOutput()); });
    watchStandardError(process);
    connect(&process, &QProcess::finished, this,
            [this, &process](int status, QProcess::ExitStatus how) { handleExit(status, how, process); });
    OneShot<> launched;
    connect(&process, &QProcess::started, this, [launched]() mutable { launched.resume(); });
    connect(&process, &QProcess::errorOccurred, this, [this, launched, &process](QProcess::ProcessError error) mutable {
        // The other errors concern a child that has already started; its end is reported through
        // finished, so they must not fail the launch.
        if (error != QProcess::FailedToStart)
            return;
        launched.fail(std::make_exception_ptr(MCPError(
            MCPError::Case::launchFailed,
            Localization::shared().format(QStringLiteral("mcp.error.execFailed"), {m_config.command, process.errorString()}))));
    });
    group->start();
    std::unique_ptr<ProcessGroup> held = std::move(group);
    ProcessGroup* launching = held.get();
    m_group = std::move(held);
    // Lets dropProcess() end the wait below when close() comes before the child has started;
    // otherwise start() would stay suspended.
    m_launching = launched;
    try {
        co_await launched;
        if (self)
            m_launching.reset();
    } catch (...) {
        // While this was waiting, a close() and a new start() may have put another child in
        // m_group. The pointer is only compared, so just the child of this launch is dropped.
        if (self && m_group.get() == launching)
            dropProcess();
        throw;
    }
}

QCoro::Task<QProcessEnvironment> MCPStdioTransport::buildEnvironment() const
{
    // Copied before the first wait: the transport may be destroyed while this is suspended, so no
    // member is read after it.
    const QString name = m_config.name;
    const QStringList keys = m_config.environmentKeys;
    const QMap<QString, QString> plain = m_config.plainEnvironment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const char* name : kInheritedVariables)
        if (const QString key = QString::fromLatin1(name); system.contains(key))
            environment.insert(key, system.value(key));
    // Later inserts replace earlier ones: this PATH wins over the inherited one, a plain value
    // wins over both, and a stored value wins over a plain one of the same name.
    environment.insert(QStringLiteral("PATH"), co_await LoginShellPath::cached());
    for (auto value = plain.constBegin(); value != plain.constEnd(); ++value)
        environment.insert(value.key(), value.value());
    if (keys.isEmpty())
        co_return environment;
    QStringList accounts;
    for (const QString& key : keys)
        accounts.append(MCPSecrets::environmentAccount(name, key));
    const std::vector<std::optional<QString>> values = co_await MCPSecrets::read(accounts);
    // The values are matched to the keys by position. A key without a stored value is skipped,
    // which leaves an earlier value of that name in place.
    for (qsizetype i = 0; i < keys.size(); ++i)
        if (values[size_t(i)])
            environment.insert(keys[i], *values[size_t(i)]);
    co_return environment;
}

QCoro::Task<JSONValue> MCPStdioTransport::request(const QString& method, const JSONValue& params, Clock::Duration timeout)
{
    const int64_t id = m_nextRequestID++;
    auto pending = std::make_unique<Pending>();
    // A copy that shares its completion with the entry, since take() hands the Pending to whoever
    // completes it and it is destroyed there while this coroutine still waits.
    OneShot<JSONValue> reply = pending->reply;
    QPointer<MCPStdioTransport> self(this);
    // The callback only posts: completing the request destroys the timer that fired.
    pending->timer = Clock::shared().schedule(timeout, [self, id, method] {
        postTo(self, [self, id, method] {
            if (!self)
                return;
            if (const std::unique_ptr<Pending> timedOut = self->take(id))
                timedOut->reply.fail(std::make_exception_ptr(MCPError(MCPError::Case::timeout, method)));
        });
    });
    // Filed before the write, so that a reply or a failure finds the entry.
    m_pending.emplace(id, std::move(pending));
    try {
        write(jsonRPCRequest(id, method, params));
    } catch (...) {
        // A failed write goes through the reply, so the caller meets it at the wait below like any
        // other failure. If the entry is already gone, it has been completed elsewhere.
        if (const std::unique_ptr<Pending> failed = take(id))
            failed->reply.fail(std::current_exception());
    }
    // Nothing of this transport is touched after the wait: it may be gone by then.
    const JSONValue message = co_await reply;
    co_return jsonRPCResult(message);
}

QCoro::Task<void> MCPStdioTransport::notify(const QString& method, const JSONValue& params)
{
    write(jsonRPCNotification(method, params));
    // Makes this a coroutine: an exception from write() is kept in the task and thrown where the
    // caller awaits it.
    co_return;
}

void MCPStdioTransport::write(const JSONValue& message)
{
    if (!m_group)
        throw MCPError(MCPError::Case::notRunning);
    QByteArray bytes = message.jsonBytes();
    // The line feed is what ends a message for the peer, so the JSON before it must not contain a
    // raw one.
    bytes += '\n';
    // QProcess keeps what the pipe cannot take yet and writes it in order.
    if (m_group->process().write(bytes) != bytes.size())
        throw MCPError(MCPError::Case::launchFailed, Localization::shared().string(QStringLiteral("mcp.error.writeFailed")));
}

// Chunks may end anywhere in a message. With {"a":1}, a line feed and {"b" in the first chunk, the
// line of 7 bytes is handled, 8 bytes are removed and 4 stay, with m_scanned at 4. When :2} and a
// line feed follow, the search starts at 4, finds the end at 7 and the line is taken from 0 as
// {"b":2}.
void MCPStdioTransport::consume(const QByteArray& chunk)
{
    m_buffer.append(chunk);
    const char* data = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    qsizetype lineStart = 0;
    // Only bytes not searched before are searched, so a long line costs one pass.
    while (const void* found = std::memchr(data + m_scanned, '\n', size_t(size - m_scanned))) {
        const qsizetype end = static_cast<const char*>(found) - data;
        const std::string_view line(data + lineStart, size_t(end - lineStart));
        lineStart = end + 1;
        m_scanned = lineStart;
        // Not JSON, not UTF-8 or empty: null, which is ignored.
        if (!line.empty())
            handleMessage(JSONValue::parse(line));
    }
    m_buffer.remove(0, lineStart);
    m_scanned = m_buffer.size();
    // Only the unfinished rest is measured here. Its id can't be read, so there is no telling
    // which request it answers, and all pending ones fail.
    if (m_buffer.size() > messageLimit) {
        m_buffer.clear();
        m_scanned = 0;
        logError(QStringLiteral("MCP yanıtı 64 MiB sınırını aştı — istek reddedildi (") + m_config.command + QStringLiteral(")."));
        failAll(std::make_exception_ptr(MCPError::tooLarge()));
    }
}

void MCPStdioTransport::handleMessage(const JSONValue& message)
{
    const JSONValue::Object* members = message.objectValue();
    if (!members || members->empty())
        return;
    // A method with an id is a request from the server, a method without one is a notification and
    // is ignored, and anything else is treated as a reply.
    if (members->find("method")) {
        // The server's own requests: pings are answered, every other one (sampling, roots) is
        // one this client does not offer, which the server is told rather than left waiting.
        if (!members->find("id"))
            return;
        try {
            // No caller waits for this answer, so a failed write is swallowed; a child that has
            // ended is reported by handleExit().
            write(jsonRPCAnswerToPeer(message));
        } catch (const MCPError&) {
        }
        return;
    }
    const JSONValue* id = members->find("id");
    // The ids sent are integers, so a reply whose id is missing or not an integer can't belong to
    // a request. An id no longer in m_pending, as after a timeout, is ignored as well.
    const std::optional<int64_t> number = id ? id->intValue() : std::nullopt;
    if (!number)
        return;
    if (const std::unique_ptr<Pending> answered = take(*number))
        answered->reply.resume(message);
}

void MCPStdioTransport::watchStandardError(QProcess& process)
{
    m_errorLine.clear();
    m_errorLineCut = false;
    connect(&process, &QProcess::readyReadStandardError, this,
            [this, &process] { takeStandardError(process.readAllStandardError()); });
}

void MCPStdioTransport::takeStandardError(const QByteArray& bytes)
{
    qsizetype start = 0;
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
        // This line feed ends a line that was already logged at its cut, so the bytes before it
        // are skipped and the next line starts afresh.
        if (m_errorLineCut) {
            m_errorLineCut = false;
            continue;
        }
        m_errorLine.append(QByteArrayView(bytes).sliced(start, end - start));
        logStandardErrorLine(m_errorLine);
        m_errorLine.clear();
    }
    // Still inside the cut line and no line feed in sight: the rest of this chunk belongs to it
    // and is dropped.
    if (m_errorLineCut)
        return;
    m_errorLine.append(QByteArrayView(bytes).sliced(start));
    // A line without end is logged at its cut; the rest of it is dropped.
    if (m_errorLine.size() > kStandardErrorLineLimit) {
        m_errorLine.truncate(kStandardErrorLineLimit);
        logStandardErrorLine(m_errorLine);
        m_errorLine.clear();
        m_errorLineCut = true;
    }
}

void MCPStdioTransport::logStandardErrorLine(QByteArrayView line)
{
    const QDateTime now = Clock::shared().now();
    // The minute starts with the first line after the previous one has run out, not on the clock's
    // full minute.
    if (!m_errorMinute.isValid() || m_errorMinute.msecsTo(now) >= 60'000) {
        m_errorMinute = now;
        m_errorBytes = 0;
    }
    if (m_errorBytes > standardErrorBudget)
        return;
    m_errorBytes += line.size() + 1;
    // Crossed once a minute, so the notice appears once. With 65,500 bytes used, a line of 99
    // bytes counts 100 with its line feed and makes 65,600, over 65,536: the line is dropped and
    // the notice logged. Later lines already return at the test above.
    if (m_errorBytes > standardErrorBudget) {
        logInfo(QStringLiteral("MCP[stderr] (") + m_config.name
                + QStringLiteral(") dakikada 64 KB sınırına ulaşıldı — kalan satırlar atlanıyor."));
        return;
    }
    // Invalid UTF-8 becomes U+FFFD: the line is kept, not dropped.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = QString(decoder(line)).trimmed();
    if (text.isEmpty())
        return;
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // Masked before it is shortened, so that a secret is not cut in two and missed by the mask.
    text = maskSecrets(text);
    if (Graphemes::count(text) > kStandardErrorLimit)
        text = Graphemes::prefix(text, kStandardErrorLimit) + QStringLiteral("\u2026");
    logInfo(QStringLiteral("MCP[stderr] ") + text);
}

void MCPStdioTransport::handleExit(int status, QProcess::ExitStatus how, QProcess& process)
{
    // No child is held after close(), so the exit of one stopped on purpose ends here without a
    // log line or onClosed.
    if (!m_group)
        return;
    // What the child wrote last, with no line feed after it.
    takeStandardError(process.readAllStandardError());
    if (!m_errorLine.isEmpty() && !m_errorLineCut)
        logStandardErrorLine(std::exchange(m_errorLine, {}));
    const bool killed = how == QProcess::CrashExit;
    const QString signal = killed ? signalName(status) : QString();
    logError(killed ? QStringLiteral("MCP sunucusu sinyalle sonlandı (") + signal + QStringLiteral(").")
                    : QStringLiteral("MCP sunucusu kapandı (çıkış kodu ") + QString::number(status) + QStringLiteral(")."));
    failAll(std::make_exception_ptr(MCPError(
        MCPError::Case::launchFailed,
        killed ? Localization::shared().format(QStringLiteral("mcp.error.processKilled"), {signal})
               : Localization::shared().format(QStringLiteral("mcp.error.processExited"), {status}))));
    // Also ends what the server left running in its group.
    dropProcess();
    // Last, when m_group is already empty: a start() called from here is not turned away, and no
    // member is touched after it.
    if (onClosed)
        onClosed();
}

void MCPStdioTransport::close()
{
    // Set first, for a start() still waiting for its environment: it finds the flag when it
    // resumes and launches nothing.
    m_closed = true;
    failAll(std::make_exception_ptr(MCPError(MCPError::Case::notRunning)));
    dropProcess();
    m_buffer.clear();
    m_scanned = 0;
}

void MCPStdioTransport::dropProcess()
{
    if (!m_group)
        return;
    // Emptied before the wait is resumed, so the same launch is not resumed here twice.
    if (m_launching)
        std::exchange(m_launching, std::nullopt)->resume();
    m_group->stop();
    // Later: this may run inside one of the child's signals.
    m_group.release()->deleteLater();
}

std::unique_ptr<MCPStdioTransport::Pending> MCPStdioTransport::take(int64_t id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return nullptr;
    std::unique_ptr<Pending> pending = std::move(it->second);
    m_pending.erase(it);
    return pending;
}

void MCPStdioTransport::failAll(const std::exception_ptr& error)
{
    // The map is emptied before the first reply fails. A caller that wakes up and sends a new
    // request files it in the fresh map, not in the one being walked.
    for (auto& [id, pending] : std::exchange(m_pending, {}))
        pending->reply.fail(error);
}

} // namespace vorlex
