/*
 * Carries out the tool calls of a background task: shell commands, file reading, file writing and
 * PDF rendering. A command runs in its own process group, and runShell waits on a OneShot that the
 * first of exit, failed start, output limit, timeout or cancellation resolves through ShellRun.
 * Reading picks a reader by extension and file content on a separate thread. Writing goes through
 * resolvePath and confinedPath, then ConfinedWriter, while makePDF renders into a temporary folder
 * before it writes. They share the cleaned workspace path, and failures meant for the model are
 * thrown as AppError.
 */
#include "tasks/TaskToolExecutor.h"

#include "foundation/AppError.h"
#include "foundation/Graphemes.h"
#include "foundation/Localization.h"
#include "foundation/OneShot.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/process/ProcessGroup.h"
#include "tasks/ConfinedWriter.h"
#include "tasks/DocumentText.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <csignal>
#include <memory>
#include <optional>
#include <thread>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

namespace vorlex {

namespace {

QString toolText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// The pipe bwrap tells the command's exit status on; the write end is inherited by bwrap only
// for as long as it starts.
struct StatusPipe {
    int readEnd = -1;
    int writeEnd = -1;
    // Both ends stay -1 when the pipe cannot be made, which runShell checks before a sandboxed
    // start. O_NONBLOCK keeps a later read from waiting when nothing was written, and O_CLOEXEC
    // keeps both ends out of other child processes.
    StatusPipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            readEnd = fds[0];
            writeEnd = fds[1];
        }
    }
    ~StatusPipe()
    {
        closeWriteEnd();
        if (readEnd >= 0)
            ::close(readEnd);
    }
    // Swaps in -1 before closing, so the destructor can call this again without closing a
    // descriptor number that has since been reused.
    void closeWriteEnd()
    {
        if (writeEnd >= 0)
            ::close(std::exchange(writeEnd, -1));
    }
    // The command's exit code, when bwrap reported one.
    std::optional<int> exitCode() const { return CommandSandbox::reportedExitCode(readEnd); }
};

// One command's process and what it wrote. The group's signals reach it only while the group
// runs, since stopping disconnects them.
struct ShellRun {
    std::unique_ptr<ProcessGroup> group;
    QByteArray output;
    bool cut = false;
    bool stoppedByWatchdog = false;
    std::optional<OneShot<bool>> ended;

    // Called for new output and once more at the exit, for what is still unread. Exactly 40000
    // bytes pass whole; one byte more cuts the output and stops the command, so an endless writer
    // cannot fill memory.
    void take(QProcess& process)
    {
        output.append(process.readAll());
        if (output.size() > TaskToolExecutor::outputByteLimit) {
            output.truncate(TaskToolExecutor::outputByteLimit);
            cut = true;
            stop();
        }
    }
    // The first outcome wins. ended is emptied before the resume, so a second call, also one made
    // from within the resumed code, does nothing. When the last read at the exit goes over the
    // limit, stop has already reported false and the finish(true) after it has no effect.
    void finish(bool normally)
    {
        if (ended)
            std::exchange(ended, std::nullopt)->resume(normally);
    }
    // May run inside a signal of the very process the group owns, so the group is released to
    // deleteLater and not destroyed on the spot. Calling it again is harmless: the group is null
    // and finish has nothing left to resume.
    void stop()
    {
        if (group) {
            group->stop();
            group.release()->deleteLater();
        }
        finish(false);
    }
};

// U+FFFD for what is not UTF-8, so a stray byte hides nothing; a character the cut split is
// dropped rather than shown broken.
QString decodedOutput(const QByteArray& bytes, bool cut)
{
    // The stateful default holds back an incomplete sequence at the end, while Stateless turns it
    // into U+FFFD. If the bytes end in C3, the first half of "é", a cut output loses that byte
    // silently and a complete one shows the replacement character.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           cut ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
    QString output = decoder(bytes);
    if (output.size() > TaskToolExecutor::outputCharacterLimit)
        output = output.left(TaskToolExecutor::outputCharacterLimit) + QLatin1Char('\n') + toolText("tasks.tool.outputTruncated");
    return output;
}

} // namespace

// cleanPath takes off a trailing slash and any dot segments. The prefix tests and the mid() in
// confinedPath count on the path having this form.
TaskToolExecutor::TaskToolExecutor(QString workspace, CommandSandbox& sandbox)
    : m_workspace(QDir::cleanPath(workspace)), m_sandbox(sandbox), m_renderer(std::make_unique<HTMLRenderer>())
{
}

QProcessEnvironment TaskToolExecutor::shellEnvironment(QProcessEnvironment base)
{
    base.remove(QStringLiteral("BASH_ENV"));
    base.remove(QStringLiteral("ENV"));
    // keys() returns a list of its own, so removing from base inside the loop is fine.
    for (const QString& name : base.keys())
        if (name.startsWith(QLatin1String("BASH_FUNC_")))
            base.remove(name);
    // An empty PATH entry means the current folder to bash, so it is dropped together with
    // relative ones: ".:/usr/bin::bin" becomes "/usr/bin". If nothing is left, a fixed default
    // stands in, since the basic commands must still be found.
    QStringList path;
    for (const QString& folder : base.value(QStringLiteral("PATH")).split(QLatin1Char(':')))
        if (folder.startsWith(QLatin1Char('/')))
            path.append(folder);
    base.insert(QStringLiteral("PATH"), path.isEmpty() ? QStringLiteral("/usr/local/bin:/usr/bin:/bin") : path.join(QLatin1Char(':')));
    return base;
}

// The parameters are taken by value because the coroutine goes on after the caller's own strings
// may be gone. Beyond the wait, the order of the checks decides what the caller sees: cancellation
// first, then a failed start, a sandbox failure, and last the command's own exit code.
QCoro::Task<QString> TaskToolExecutor::runShell(QString command, bool sandboxed, CancelToken token)
{
    token.throwIfCancelled();
    const QStringList bash{QStringLiteral("/bin/bash"), QStringLiteral("--noprofile"), QStringLiteral("--norc"),
                           QStringLiteral("-c"), command};
    auto run = std::make_shared<ShellRun>();
    StatusPipe status;
    // A sandboxed command is refused, not run unconfined, when there is no sandbox or no pipe to
    // learn its exit status from.
    if (sandboxed && (!m_sandbox.available() || status.readEnd < 0))
        throw AppError(toolText("tasks.tool.error.noSandbox"));

    run->group = std::make_unique<ProcessGroup>();
    // This reference is good only while the group exists. ShellRun::stop gives the group up, so
    // the code after the wait goes through run->group and tests it.
    QProcess& process = run->group->process();
    QProcessEnvironment environment = shellEnvironment();
    if (sandboxed) {
        environment = CommandSandbox::environment(environment);
        process.setProgram(m_sandbox.program());
        process.setArguments(m_sandbox.arguments(bash, m_workspace, m_workspace, status.writeEnd));
        // bwrap alone inherits the status pipe's write end: set inheritable just for the start.
        ::fcntl(status.writeEnd, F_SETFD, 0);
    } else {
        process.setProgram(bash.first());
        process.setArguments(bash.mid(1));
    }
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_workspace);
    // Standard error arrives through the standard output channel, so one signal handler collects
    // both in the order they were written.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A command that reads its input gets end of file at once instead of waiting for someone to
    // type.
    process.setStandardInputFile(QProcess::nullDevice());

    ShellRun* r = run.get();
    QString startError;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [r, &process] { r->take(process); });
    QObject::connect(&process, &QProcess::finished, &process, [r, &process] {
        r->take(process);
        r->finish(true);
    });
    // Other errors, such as a crash, are followed by finished, which ends the wait. A process that
    // failed to start sends no finished, so the wait has to be ended here.
    QObject::connect(&process, &QProcess::errorOccurred, &process, [r, &process, &startError](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        startError = process.errorString();
        r->finish(false);
    });

    OneShot<bool> ended;
    // Set before the start, because finish drops an outcome that comes while ended is empty, and
    // the wait below would then never end. The copy in run and the local one stand for the same
    // result.
    run->ended = ended;
    run->group->start();
    // The child has its copy by now. Closing ours keeps processes started later from inheriting
    // the write end, which is no longer close-on-exec after a sandboxed start.
    status.closeWriteEnd();

    bool normally = false;
    {
        // The raw pointer is enough for the timers, as run lives in this coroutine's frame for the
        // whole wait. The inner block limits the timer handles and the cancel registration to that
        // wait.
        const auto stopByWatchdog = [r] {
            r->stoppedByWatchdog = true;
            r->stop();
        };
        const auto watchdog = Clock::shared().schedule(watchdogLimit, stopByWatchdog);
        const auto collectGuard = Clock::shared().schedule(collectLimit, stopByWatchdog);
        // The cancelling thread may be any: the stop runs on this one.
        const std::weak_ptr<ShellRun> weak = run;
        // The queued call may come after runShell has returned, so it holds a weak pointer and
        // does nothing once the run is gone.
        const CancelRegistration cancelled = token.onCancel([weak] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [weak] {
                    if (const auto r = weak.lock())
                        r->stop();
                },
                Qt::QueuedConnection);
        });
        normally = co_await ended;
    }
    // A signal's number stands as the status of a process it ended, as bash reports it.
    int exitCode = SIGTERM;
    // Read before the stop below, which gives up the group and the process with it. Without a
    // normal end the status stays SIGTERM, 15.
    if (normally && run->group)
        exitCode = run->group->process().exitCode();
    // Also needed after a normal exit: the shell may have left background processes in its group.
    run->stop();
    // A cancelled run wakes the wait just like a timeout does, with false. Asking the token first
    // makes it end as a cancellation and not as a failed command.
    token.throwIfCancelled();
    if (!startError.isEmpty())
        throw AppError(startError);
    // In the sandbox the process that ended is bwrap, so its exit code is replaced by the one the
    // command reported on the pipe.
    if (sandboxed && normally) {
        const std::optional<int> commandCode = status.exitCode();
        // bwrap itself failed before the command ran; what it said is in the output.
        if (!commandCode)
            throw AppError(Localization::shared().format(QStringLiteral("tasks.tool.error.sandboxFailed"),
                                                         {QString::fromUtf8(run->output).trimmed().left(2000)}));
        exitCode = *commandCode;
    }
    const QString output = decodedOutput(run->output, run->cut);
    // A cut output counts as success although the command was stopped: one that prints 50000 ASCII
    // bytes is stopped at 40000 and returns its first 20000 characters with a note. Otherwise a
    // status other than 0 is an error that carries the output, so a grep without a match, status
    // 1, throws with the "no output" text.
    if (!run->cut && exitCode != 0)
        throw AppError(Localization::shared().format(QStringLiteral("tasks.tool.error.exitCode"),
                                                     {qint64(exitCode), output.isEmpty() ? toolText("tasks.tool.noOutput") : output}));
    co_return output.isEmpty() ? toolText("tasks.tool.ranWithoutOutput") : output;
}

namespace {

QString formatted(const char* key, const QVariantList& arguments)
{
    return Localization::shared().format(QString::fromLatin1(key), arguments);
}

// A plain file's text, streamed: the first fileCharacterLimit characters and the total count.
// UTF-8 where every byte is, else Latin-1.
std::optional<std::pair<QString, qint64>> plainText(const QString& path)
{
    // Each encoding reads the file from the start. A Latin-1 "é" is the lone byte E9, which fails
    // as UTF-8, so what was decoded until then is thrown away and the second pass takes over.
    for (const auto encoding : {QStringDecoder::Utf8, QStringDecoder::Latin1}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QString kept;
        qint64 total = 0;
        bool failed = false;
        // Keeps its state between chunks, so a character split at a 64 KiB boundary is put
        // together again.
        QStringDecoder stateful(encoding);
        while (!file.atEnd()) {
            const QByteArray chunk = file.read(1 << 16);
            // A read error ends the whole attempt, as another encoding would not help.
            if (chunk.isEmpty() && file.error() != QFile::NoError)
                return std::nullopt;
            const QString piece = stateful(chunk);
            if (stateful.hasError()) {
                failed = true;
                break;
            }
            // Counting goes on after kept is full, so the note can give the full length without
            // the whole text being held in memory.
            total += piece.size();
            if (kept.size() < TaskToolExecutor::fileCharacterLimit)
                kept += piece.left(TaskToolExecutor::fileCharacterLimit + 1 - kept.size());
        }
        // A character the file ends inside of shows once one more byte comes.
        if (!failed && QString(stateful(QByteArrayView("\n", 1))) == u"\n" && !stateful.hasError())
            return std::pair{kept, total};
    }
    return std::nullopt;
}

// total is passed separately because plainText hands over only the beginning of a long file. With
// 75000 characters the result is the first 60000, a line break and a note naming both numbers.
QString limited(QString text, qint64 total)
{
    if (total > TaskToolExecutor::fileCharacterLimit)
        return text.left(TaskToolExecutor::fileCharacterLimit) + QLatin1Char('\n')
               + formatted("tasks.tool.fileTruncated", {total, qint64(TaskToolExecutor::fileCharacterLimit)});
    if (text.isEmpty())
        return toolText("tasks.tool.fileEmpty");
    return text;
}

// Returns nothing when the file cannot be opened, so no signature matches and readFileNow reports
// the document as unreadable.
QByteArray head(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(size) : QByteArray();
}

// A readable RTF, read whole up to the entry limit.
std::optional<QString> rtfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > DocumentText::entryLimit)
        return std::nullopt;
    return DocumentText::rtfText(file.readAll());
}

} // namespace

// "~/a" becomes the home folder plus "/a", but "~bob/a" is not expanded and counts as relative to
// the working folder. The result may lie outside that folder, as with "../a"; writeFile has
// confinedPath turn such a path away, while readFile accepts it.
QString TaskToolExecutor::resolvePath(const QString& path) const
{
    QString expanded = path;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + path.mid(1);
    if (!expanded.startsWith(QLatin1Char('/')))
        expanded = m_workspace + QLatin1Char('/') + path;
    return QDir::cleanPath(expanded);
}

QCoro::Task<QString> TaskToolExecutor::readFile(QString path)
{
    OneShot<QString> read;
    // The path is resolved here, on the calling thread, and the lambda owns its copies, so the
    // detached thread does not touch the executor. An exception leaving a std::thread would end
    // the program, so it is handed to the waiting coroutine.
    std::thread([read, resolved = resolvePath(path)]() mutable {
        try {
            read.resume(readFileNow(resolved));
        } catch (...) {
            read.fail(std::current_exception());
        }
    }).detach();
    co_return co_await read;
}

QString TaskToolExecutor::readFileNow(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    struct stat status {};
    // stat follows links, so a link to a regular file passes the type check below. The check comes
    // before anything is opened.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        throw AppError(formatted("tasks.tool.error.notFound", {path}));
    const QString extension = info.suffix().toLower();
    // A FIFO or a device could block the reader forever or never end.
    const bool rtfd = extension == u"rtfd" && S_ISDIR(status.st_mode);
    if (!S_ISREG(status.st_mode) && !rtfd)
        throw AppError(formatted("tasks.tool.error.notRegularFile", {name}));

    static const QStringList images{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                    QStringLiteral("gif"), QStringLiteral("heic"), QStringLiteral("webp"),
                                    QStringLiteral("tiff")};
    if (images.contains(extension))
        throw AppError(toolText("tasks.tool.error.image"));
    if (extension == u"key")
        throw AppError(toolText("tasks.tool.error.keynote"));

    // Stays empty when no reader applies or the reader fails; the branches turn that into an
    // error. An empty text from a word-processing document is no failure, and limited answers it
    // with the "empty file" note.
    std::optional<QString> text;
    if (extension == u"pdf") {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.size() <= DocumentText::entryLimit)
            if (const auto document = PdfDocument::fromData(file.readAll()))
                text = document->labelledText();
        // A file that cannot be opened, is over the size limit, is no PDF or holds no text gets
        // the same answer.
        if (!text || text->isEmpty())
            throw AppError(formatted("tasks.tool.error.pdfUnreadable", {name}));
    } else if (extension == u"pptx") {
        text = DocumentText::presentationText(path);
        if (!text)
            throw AppError(formatted("tasks.tool.error.documentUnreadable", {name}));
        if (text->isEmpty())
            throw AppError(formatted("tasks.tool.error.noSlides", {name}));
    } else if (extension == u"docx" || extension == u"odt" || extension == u"rtf" || extension == u"rtfd"
               || extension == u"doc") {
        // docx and odt go by their extension, the older formats by their first bytes: a .doc that
        // begins with "{\rtf" is read as RTF. An rtfd folder keeps its text in TXT.rtf.
        if (extension == u"docx")
            text = DocumentText::wordProcessingText(path);
        else if (extension == u"odt")
            text = DocumentText::openDocumentText(path);
        else if (rtfd)
            text = rtfFile(path + QStringLiteral("/TXT.rtf"));
        else if (head(path, 5) == "{\\rtf")
            text = rtfFile(path);
        else if (head(path, 8) == QByteArray::fromHex("d0cf11e0a1b11ae1"))
            text = DocumentText::msWordText(path);
        if (!text)
            throw AppError(formatted("tasks.tool.error.documentUnreadable", {name}));
    } else {
        const auto plain = plainText(path);
        if (!plain)
            throw AppError(formatted("tasks.tool.error.notText", {name}));
        return limited(plain->first, plain->second);
    }
    return limited(*text, text->size());
}

bool TaskToolExecutor::isInsideWorkspace(const QString& path) const
{
    // The slash added on both sides makes the comparison stop at a folder name: for /w/run,
    // "/w/run/" passes and "/w/run2/" does not.
    return (QDir::cleanPath(path) + QLatin1Char('/')).startsWith(m_workspace + QLatin1Char('/'));
}

// Expects a path from resolvePath. For the working folder itself the result is empty, which
// writeFile refuses.
QString TaskToolExecutor::confinedPath(const QString& resolved) const
{
    const QString outside = formatted("tasks.tool.error.outsideWorkspace", {m_workspace});
    if (!isInsideWorkspace(resolved))
        throw AppError(outside);
    // By the text alone a link inside could lead out: the nearest thing that exists on the way
    // must be inside the folder where the links are followed too.
    QString ancestor = resolved;
    // Climbs to the first thing that exists. A dangling link stops the climb too; its canonical
    // path is empty, so it is refused. In /w/run, a new out/a.txt climbs to /w/run and passes, but
    // if out links to /etc the climb stops at out, which resolves to /etc and is refused.
    while (!QFileInfo::exists(ancestor) && !QFileInfo(ancestor).isSymLink() && ancestor != m_workspace)
        ancestor = QFileInfo(ancestor).path();
    const QString canonicalRoot = QFileInfo(m_workspace).canonicalFilePath();
    const QString canonical = QFileInfo(ancestor).canonicalFilePath();
    if (canonicalRoot.isEmpty() || canonical.isEmpty()
        || !(canonical + QLatin1Char('/')).startsWith(canonicalRoot + QLatin1Char('/')))
        throw AppError(outside);
    return resolved.mid(m_workspace.size() + 1);
}

QString TaskToolExecutor::writeFile(const QString& path, const QString& content, bool overwrite)
{
    const QString resolved = resolvePath(path);
    const QString relative = confinedPath(resolved);
    const QFileInfo info(resolved);
    // exists() follows links and says false for a dangling one, so the link itself is asked about
    // as well.
    if (!overwrite && (info.exists() || info.isSymLink()))
        throw AppError(formatted("tasks.tool.error.exists", {info.fileName()}));
    if (relative.isEmpty())
        throw AppError(formatted("tasks.tool.error.outsideWorkspace", {m_workspace}));
    ConfinedWriter(m_workspace).write(relative, content.toUtf8());
    return formatted("tasks.tool.written", {resolved, qint64(Graphemes::count(content))});
}

QCoro::Task<QString> TaskToolExecutor::makePDF(QString html, QString fileName, bool landscape, CancelToken token)
{
    // Only the last part counts: "a/b/report" gives report.pdf and report.html, while "reports/"
    // leaves nothing and takes the fallback name.
    QString name = fileName.section(QLatin1Char('/'), -1);
    if (name.isEmpty() || name == u"." || name == u"..")
        name = QStringLiteral("cikti");
    if (!name.toLower().endsWith(QLatin1String(".pdf")))
        name += QStringLiteral(".pdf");
    // The name is sure to end in the four characters of ".pdf" here, in whatever case.
    const QString htmlName = name.chopped(4) + QStringLiteral(".html");
    const ConfinedWriter writer(m_workspace);
    // Stays empty when the copy cannot be written, and is passed to the renderer either way.
    QString htmlFile;
    try {
        writer.write(htmlName, html.toUtf8());
        htmlFile = QDir(m_workspace).filePath(htmlName);
    } catch (const AppError&) {
        // The copy is a convenience; the PDF is what was asked for.
    }
    // Rendered aside, then written in beneath the folder like any other file.
    QTemporaryDir aside;
    if (!aside.isValid())
        throw AppError(Localization::shared().string(QStringLiteral("tasks.pdf.error.writeFailed")));
    const QString rendered = aside.filePath(QStringLiteral("render.pdf"));
    // The base URL needs its trailing slash, otherwise relative references in the HTML would
    // resolve against the parent folder.
    co_await m_renderer->renderPDF(html, QUrl::fromLocalFile(m_workspace + QLatin1Char('/')), QUrl::fromLocalFile(rendered),
                                   landscape, token, htmlFile);
    QFile file(rendered);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(Localization::shared().string(QStringLiteral("tasks.pdf.error.writeFailed")));
    // Read into memory while aside still exists, since the temporary folder is deleted with that
    // object.
    const QByteArray pdf = file.readAll();
    writer.write(name, pdf);
    // Whole kilobytes, rounded down: 1536 bytes are reported as 1.
    co_return formatted("tasks.tool.pdfProduced", {QDir(m_workspace).filePath(name), qint64(pdf.size() / 1024)});
}

} // namespace vorlex
