/*
 * Prints HTML to PDF through a helper process that speaks in lines: a "render" job goes in,
 * "loaded" or "failed" comes back, then after a pause "print" is answered by "done" or "failed".
 * renderPDF() runs that exchange as a coroutine, while the process signals feed the state in
 * Render. nextLine() joins the two, taking a queued line or leaving a OneShot for the next one.
 * Crash, replacement, destruction and normal completion all pass through Render::end(), which can
 * be called repeatedly.
 */
#include "tasks/HTMLRenderer.h"

#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "foundation/TextKey.h"
#include "foundation/Log.h"
#include "foundation/OneShot.h"
#include "platform/process/ProcessGroup.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QStringDecoder>
#include <QtCore/QTemporaryFile>

#include <deque>
#include <optional>

namespace vorlex {
namespace {

// The helper answers in short lines; a longer one is no answer of it.
constexpr qsizetype kAnswerLimit = 4096;
// Chromium's own diagnostics go to the log too, but a render logs only so many of them.
constexpr int kLoggedLineLimit = 40;
constexpr qsizetype kLoggedLineLength = 300;

QString pdfText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

std::exception_ptr stoppedError() { return std::make_exception_ptr(AppError(pdfText(textKey("tasks.pdf.error.stopped")))); }

// For the log: at most 300 characters, trimmed, with invalid UTF-8 replaced rather than refused.
QString decoded(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    return QString(decoder(bytes)).trimmed().left(kLoggedLineLength);
}

// The HTML in a new file of its own. Beside the base folder's files first, so that relative
// references still resolve; in the temporary folder when that one takes no file.
std::unique_ptr<QTemporaryFile> writeTemporary(const QString& html, const QUrl& baseURL)
{
    QStringList folders;
    if (baseURL.isLocalFile())
        folders.append(baseURL.toLocalFile());
    folders.append(QDir::tempPath());
    const QByteArray bytes = html.toUtf8();
    for (const QString& folder : folders) {
        auto file = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral(".vorlex-pdf-XXXXXX.html")));
        // The helper opens the file by name, so the bytes must have left this process's buffer. A
        // short write, as on a full disk, moves on to the next folder, and the unfinished file is
        // deleted with its object.
        if (file->open() && file->write(bytes) == bytes.size() && file->flush())
            return file;
    }
    return nullptr;
}

} // namespace

// One render's helper and what it said. Owned by the render's coroutine and the renderer; the
// helper's signals reach it only while the group runs, since stopping disconnects them.
struct HTMLRenderer::Render {
    std::unique_ptr<ProcessGroup> group;
    // Keeps the HTML on disk as long as the render lives; destroying it deletes the file.
    std::unique_ptr<QTemporaryFile> temporaryHTML;
    QByteArray answers;
    QByteArray diagnostics;
    int loggedLines = 0;
    // Answers that arrived while nobody waited, oldest first.
    std::deque<QByteArray> lines;
    // Set while nextLine() waits. It is emptied before being resumed or failed, so that no wait is
    // answered twice from here and a new one can be set at once.
    std::optional<OneShot<QByteArray>> waiting;
    std::exception_ptr ended;

    void takeAnswers(const QByteArray& bytes)
    {
        answers.append(bytes);
        // Output comes in arbitrary pieces: "loa" stays in answers until "ded" and a line break
        // complete the line.
        for (qsizetype end = answers.indexOf('\n'); end >= 0; end = answers.indexOf('\n')) {
            QByteArray line = answers.left(end);
            answers.remove(0, end + 1);
            if (waiting)
                std::exchange(waiting, std::nullopt)->resume(std::move(line));
            else
                lines.push_back(std::move(line));
        }
        // Whole lines are gone by now, so this measures only the unfinished one.
        if (answers.size() > kAnswerLimit) {
            logError(QStringLiteral("PDF yardımcısı anlaşılmayan bir yanıt verdi; durduruldu."));
            end(stoppedError());
        }
    }

    void takeDiagnostics(const QByteArray& bytes)
    {
        diagnostics.append(bytes);
        for (qsizetype end = diagnostics.indexOf('\n'); end >= 0; end = diagnostics.indexOf('\n')) {
            logDiagnostic(QByteArrayView(diagnostics).first(end));
            diagnostics.remove(0, end + 1);
        }
        // A line without end is logged at its cut.
        if (diagnostics.size() > kAnswerLimit) {
            logDiagnostic(diagnostics);
            diagnostics.clear();
        }
    }

    void logDiagnostic(QByteArrayView line)
    {
        const QString text = decoded(line);
        if (text.isEmpty() || loggedLines > kLoggedLineLimit)
            return;
        if (++loggedLines > kLoggedLineLimit)
            logInfo(QStringLiteral("PDF yardımcısının kalan satırları atlanıyor."));
        else
            logInfo(QStringLiteral("PDF yardımcısı: ") + text);
    }

    // Stops the helper's whole group; a wait for its answer fails with error. The first ending
    // counts; later ones only stop what is left.
    void end(std::exception_ptr error)
    {
        if (!ended)
            ended = std::move(error);
        if (waiting)
            std::exchange(waiting, std::nullopt)->fail(ended);
        // The group is null afterwards, so a second end() has nothing to stop, and code that runs
        // after a possible ending must test it before use.
        if (group) {
            group->stop();
            // Later: this may run inside one of the helper's own signals.
            group.release()->deleteLater();
        }
    }
};

HTMLRenderer::HTMLRenderer(QString helperPath, QObject* parent) : QObject(parent), m_helperPath(std::move(helperPath)) {}

HTMLRenderer::~HTMLRenderer()
{
    // A coroutine still waiting gets the error; its own shared pointer keeps the Render alive
    // while it unwinds.
    if (m_render)
        m_render->end(stoppedError());
}

pid_t HTMLRenderer::processGroup() const { return m_render && m_render->group ? m_render->group->groupID() : 0; }

QString HTMLRenderer::defaultHelperPath()
{
    // A program in /usr/bin looks for /usr/libexec/vorlex/vorlex-pdf; if that can't be run, the
    // path set at build time is used.
    const QString installed =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/vorlex/vorlex-pdf"));
    if (QFileInfo(installed).isExecutable())
        return installed;
    return QStringLiteral(VORLEX_PDF_HELPER_IN_BUILD);
}

void HTMLRenderer::startHelper(Render& render)
{
    render.group = std::make_unique<ProcessGroup>();
    QProcess& process = render.group->process();
    process.setProgram(m_helperPath);
    // A plain pointer, because a shared one held by the connections would make the Render own
    // itself through its group and process.
    Render* r = &render;
    connect(&process, &QProcess::readyReadStandardOutput, &process, [r, &process] { r->takeAnswers(process.readAllStandardOutput()); });
    connect(&process, &QProcess::readyReadStandardError, &process,
            [r, &process] { r->takeDiagnostics(process.readAllStandardError()); });
    connect(&process, &QProcess::finished, &process, [r, &process](int status, QProcess::ExitStatus how) {
        // What it said last comes before the news of its end.
        r->takeAnswers(process.readAllStandardOutput());
        r->takeDiagnostics(process.readAllStandardError());
        logError(how == QProcess::CrashExit ? QStringLiteral("PDF yardımcısı sinyalle sonlandı (") + QString::number(status) + QStringLiteral(").")
                                           : QStringLiteral("PDF yardımcısı kapandı (çıkış kodu ") + QString::number(status) + QStringLiteral(")."));
        r->end(stoppedError());
    });
    connect(&process, &QProcess::errorOccurred, &process, [r, &process](QProcess::ProcessError error) {
        // Other errors are left to the finished handler; a helper that never started sends no
        // finished signal, so this is its only ending.
        if (error != QProcess::FailedToStart)
            return;
        logError(QStringLiteral("PDF yardımcısı başlatılamadı: ") + process.program() + QStringLiteral(" (") + process.errorString() + QStringLiteral(")."));
        r->end(stoppedError());
    });
    // Connected first, started last, so that no early signal is missed. A failed start may already
    // have ended the render when this returns.
    render.group->start();
}

QCoro::Task<QByteArray> HTMLRenderer::nextLine(std::shared_ptr<Render> render, Clock::Duration limit, QString timeoutText,
                                               CancelToken token)
{
    // Queued lines come before the ending: an answer sent just before the helper exited still
    // counts.
    if (!render->lines.empty()) {
        QByteArray line = std::move(render->lines.front());
        render->lines.pop_front();
        co_return line;
    }
    if (render->ended)
        std::rethrow_exception(render->ended);
    // The copies share one result: takeAnswers() or end() reaches it through waiting, the timer
    // fails it with the timeout text, and the token with CancelledError.
    OneShot<QByteArray> line;
    render->waiting = line;
    const std::unique_ptr<ClockTimer> timer = Clock::shared().schedule(
        limit, [line, timeoutText]() mutable { line.fail(std::make_exception_ptr(AppError(timeoutText))); });
    // This registration and the timer are locals of the coroutine, so both last until the wait is
    // over.
    const CancelRegistration cancelled =
        token.onCancel([line]() mutable { line.fail(std::make_exception_ptr(CancelledError())); });
    co_return co_await line;
}

QCoro::Task<void> HTMLRenderer::renderPDF(QString html, QUrl baseURL, QUrl output, bool landscape, CancelToken token,
                                          QString htmlFile)
{
    token.throwIfCancelled();
    // One render at a time: the earlier one fails with the stopped error and its helper is stopped
    // before the new one takes its place.
    if (m_render)
        m_render->end(stoppedError());
    auto render = std::make_shared<Render>();
    m_render = render;
    // The renderer may be destroyed while the coroutine is suspended, so the cleanup reaches it
    // only through this pointer.
    QPointer<HTMLRenderer> self(this);
    const QString outputPath = output.toLocalFile();
    // Asked before the helper starts, since later the file could be its own.
    const bool outputExisted = QFileInfo::exists(outputPath);
    bool printing = false;
    // Every ending, success or not, leaves no helper behind and the renderer free.
    struct Cleanup {
        std::shared_ptr<Render> render;
        QPointer<HTMLRenderer> self;
        ~Cleanup()
        {
            render->end(stoppedError());
            // A newer render may have taken the place already and must not be cleared.
            if (self && self->m_render == render)
                self->m_render.reset();
        }
    } cleanup{render, self};
    try {
        if (!output.isLocalFile())
            throw AppError(pdfText(textKey("tasks.pdf.error.writeFailed")));
        // A given htmlFile is printed as it stands, and html and baseURL are then ignored.
        if (htmlFile.isEmpty()) {
            render->temporaryHTML = writeTemporary(html, baseURL);
            if (!render->temporaryHTML) {
                logError(QStringLiteral("PDF için HTML geçici dosyaya yazılamadı."));
                throw AppError(pdfText(textKey("tasks.pdf.error.loadFailed")));
            }
            htmlFile = render->temporaryHTML->fileName();
        }
        startHelper(*render);
        // Spaces separate the fields, so the URLs are sent encoded: "my page.html" travels as
        // "my%20page.html" and can't split the job.
        const QByteArray job = "render " + QUrl::fromLocalFile(htmlFile).toEncoded() + ' '
                               + QUrl::fromLocalFile(outputPath).toEncoded() + (landscape ? " landscape\n" : " portrait\n");
        // After a failed start there is no group; nextLine() then throws the stored error.
        if (render->group)
            render->group->process().write(job);

        const QByteArray loaded = co_await nextLine(render, loadLimit, pdfText(textKey("tasks.pdf.error.loadTimedOut")), token);
        if (loaded.startsWith("failed")) {
            logError(QStringLiteral("PDF için HTML yüklenemedi: ") + decoded(loaded));
            throw AppError(pdfText(textKey("tasks.pdf.error.loadFailed")));
        }
        if (loaded != "loaded") {
            logError(QStringLiteral("PDF yardımcısı anlaşılmayan bir yanıt verdi: ") + decoded(loaded));
            throw AppError(pdfText(textKey("tasks.pdf.error.stopped")));
        }

        co_await Clock::shared().sleep(settleDelay, token);
        // The helper may have ended during the pause, when no wait was there to fail; without this
        // check the next write would go through a null group.
        if (render->ended)
            std::rethrow_exception(render->ended);
        // Set before the command is sent, because from then on the helper may create the output.
        printing = true;
        render->group->process().write("print\n");
        const QByteArray printed = co_await nextLine(render, printLimit, pdfText(textKey("tasks.pdf.error.writeFailed")), token);
        // The helper's reason goes to the log only; the check below then throws the translated
        // error.
        if (printed.startsWith("failed"))
            logError(QStringLiteral("PDF yazılamadı: ") + decoded(printed));
        else if (printed != "done") {
            logError(QStringLiteral("PDF yardımcısı anlaşılmayan bir yanıt verdi: ") + decoded(printed));
            throw AppError(pdfText(textKey("tasks.pdf.error.stopped")));
        }
        // "done" alone is not enough: a missing or empty file has size 0 and fails too.
        if (printed != "done" || QFileInfo(outputPath).size() <= 0)
            throw AppError(pdfText(textKey("tasks.pdf.error.writeFailed")));
    } catch (...) {
        // A file the helper began is no PDF of this render.
        if (printing && !outputExisted)
            QFile::remove(outputPath);
        throw;
    }
}

} // namespace vorlex
