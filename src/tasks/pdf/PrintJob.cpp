/*
 * Prints one HTML file to PDF, steered by lines on standard input and answering with lines on
 * standard output. readInput cuts the input into lines, handleLine accepts "render" and then
 * "print", and the page's signals bring the results. m_stage ties this together: it moves from
 * waitingForJob through loading, loaded and printing to finished, and an input line or signal that
 * does not fit the stage does not move it. Progress messages go to standard error, so they do not
 * mix with the answers.
 */
#include "PrintJob.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtGui/QPageLayout>
#include <QtGui/QPageRanges>
#include <QtGui/QPageSize>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineSettings>

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace {

// A document is cut after this many pages.
constexpr int kPageLimit = 80;
// Two percent-encoded paths and a word: anything longer is no job of ours.
constexpr qsizetype kLineLimit = 64 * 1024;

} // namespace

// The page is a child of this object and uses the profile, so the profile must outlive the job.
PrintJob::PrintJob(QWebEngineProfile& profile, QObject* parent)
    : QObject(parent), m_page(new QWebEnginePage(&profile, this)), m_input(STDIN_FILENO, QSocketNotifier::Read)
{
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    settings->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
    connect(&m_input, &QSocketNotifier::activated, this, &PrintJob::readInput);
    connect(m_page, &QWebEnginePage::loadStarted, this, [] { std::fprintf(stderr, "vorlex-pdf: loading\n"); });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // A page can finish loading more than once, for instance when its script navigates. Only
        // the load that was asked for is answered.
        if (m_stage != Stage::loading)
            return;
        m_stage = ok ? Stage::loaded : Stage::finished;
        answer(ok ? QByteArrayLiteral("loaded") : QByteArrayLiteral("failed the page did not load"));
    });
    connect(m_page, &QWebEnginePage::pdfPrintingFinished, this, [this](const QString&, bool ok) {
        if (m_stage != Stage::printing)
            return;
        m_stage = Stage::finished;
        answer(ok ? QByteArrayLiteral("done") : QByteArrayLiteral("failed printing reported failure"));
    });
}

void PrintJob::readInput()
{
    char chunk[4096];
    // One read for each activation: the notifier fires again while input is left, so the event
    // loop is not held up.
    const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // The renderer is gone or done with us.
    if (count <= 0) {
        m_input.setEnabled(false);
        QCoreApplication::exit(0);
        return;
    }
    m_buffer.append(chunk, count);
    // One read may bring several lines or part of one. "pr" stays in the buffer until "int" and
    // the line break arrive.
    for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        handleLine(line);
    }
    // What is left here is an unfinished line, so this bounds the buffer when no line break comes.
    if (m_buffer.size() > kLineLimit) {
        answer(QByteArrayLiteral("failed the job line is too long"));
        QCoreApplication::exit(2);
    }
}

// A line that does not fit is refused without changing the stage: "print" sent during loading gets
// a "failed" answer, and "loaded" still follows later.
void PrintJob::handleLine(const QByteArray& line)
{
    if (line.startsWith("render ") && m_stage == Stage::waitingForJob)
        startLoad(line);
    else if (line == "print" && m_stage == Stage::loaded)
        print();
    else
        answer(QByteArrayLiteral("failed unexpected line"));
}

void PrintJob::startLoad(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split(' ');
    // With a wrong number of fields both URLs stay empty and fail the test below before fields[3]
    // is touched.
    const QUrl html = fields.size() == 4 ? QUrl::fromEncoded(fields[1], QUrl::StrictMode) : QUrl();
    const QUrl pdf = fields.size() == 4 ? QUrl::fromEncoded(fields[2], QUrl::StrictMode) : QUrl();
    if (!html.isLocalFile() || !pdf.isLocalFile() || (fields[3] != "portrait" && fields[3] != "landscape")) {
        m_stage = Stage::finished;
        answer(QByteArrayLiteral("failed malformed job"));
        return;
    }
    m_pdfPath = pdf.toLocalFile();
    m_landscape = fields[3] == "landscape";
    // Set before the load begins, because the loadFinished handler ignores results in another
    // stage.
    m_stage = Stage::loading;
    m_page->load(html);
}

void PrintJob::print()
{
    m_stage = Stage::printing;
    std::fprintf(stderr, "vorlex-pdf: printing\n");
    // Chromium snaps the page to its own A4 whatever size is asked, and lays the document out
    // for it, so there is nothing to measure here.
    QPageLayout layout(QPageSize(QPageSize::A4), m_landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
    layout.setMode(QPageLayout::FullPageMode);
    // Pages 1 to 80 are asked for, so a 95-page document loses its last 15.
    QPageRanges ranges;
    ranges.addRange(1, kPageLimit);
    // Returns before the file is written; the outcome comes with pdfPrintingFinished.
    m_page->printToPdf(m_pdfPath, layout, ranges);
}

void PrintJob::answer(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    // Standard output is buffered when it is a pipe, so without the flush the other side could
    // wait for an answer that is still held here.
    std::fflush(stdout);
}
