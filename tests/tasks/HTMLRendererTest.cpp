// The HTML-to-PDF renderer against its real helper program, read back with poppler, and with
// poppler-utils' pdfinfo for a reader of other hands.
#include "tasks/HTMLRenderer.h"

#include "foundation/AppError.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/process/ProcessGroup.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>

#include <csignal>
#include <cstdlib>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// A body between margins of nothing, so that its height is the document's.
QString document(const QString& body, const QString& style = {})
{
    return QStringLiteral("<!DOCTYPE html><html><head><style>html,body{margin:0;padding:0}") + style
           + QStringLiteral("</style></head><body>") + body + QStringLiteral("</body></html>");
}

QString block(int height) { return QStringLiteral("<div style=\"height:%1px\"></div>").arg(height); }

// Within what smoothing and colour conversion may move a channel.
bool near(const QColor& seen, const QColor& expected)
{
    return std::abs(seen.red() - expected.red()) <= 40 && std::abs(seen.green() - expected.green()) <= 40
           && std::abs(seen.blue() - expected.blue()) <= 40;
}

QByteArray rendererLog()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Under the sanitizers and a loaded machine a helper takes some seconds to start; this is
// only a guard against a hang; the tests wait on the helper's answers.
constexpr auto kHelperDeadline = std::chrono::seconds(120);

class HTMLRendererTest : public testing::Test {
protected:
    QString path(const QString& name) const { return folder.filePath(name); }

    // Starts a render; the outcome fills in as it runs on the event loop.
    std::shared_ptr<test::detail::Outcome<void>> start(HTMLRenderer& on, const QString& html, const QString& output,
                                                       bool landscape = false, CancelToken token = {},
                                                       const QString& htmlFile = {})
    {
        auto outcome = std::make_shared<test::detail::Outcome<void>>();
        test::detail::drive(on.renderPDF(html, QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(output), landscape,
                                         token, htmlFile),
                            outcome);
        return outcome;
    }

    // Runs the render until it waits for the page to settle (the helper has loaded it) or ended.
    bool untilSettling(const test::detail::Outcome<void>& outcome)
    {
        return test::processEventsUntil(
            [&] { return outcome.done || clock.pendingTimers(HTMLRenderer::settleDelay) > 0; }, kHelperDeadline);
    }

    std::exception_ptr finish(const test::detail::Outcome<void>& outcome)
    {
        EXPECT_TRUE(test::processEventsUntil([&] { return outcome.done; }, kHelperDeadline));
        return outcome.error;
    }

    // A whole render with the settling wait passed on the clock; its error, if any. Helpers of
    // renders before it are ended first: a slow one's grace period can fall due just when the
    // settling wait would, and untilSettling would take it for this render's.
    std::exception_ptr render(const QString& html, const QString& output, bool landscape = false)
    {
        endStoppingHelpers();
        const auto outcome = start(renderer, html, output, landscape);
        EXPECT_TRUE(untilSettling(*outcome));
        if (!outcome->done)
            clock.advance(HTMLRenderer::settleDelay);
        return finish(*outcome);
    }

    static QString message(const std::exception_ptr& error) { return error ? errorDescription(error) : QString(); }

    // After an ending the renderer holds no helper, and nothing of the group is left once its
    // grace period is over.
    void expectNoHelper(pid_t group)
    {
        EXPECT_EQ(renderer.processGroup(), 0);
        ASSERT_GT(group, 0);
        endStoppingHelpers();
        // A killed helper's children are still exiting when the kill has been sent: wait for
        // them to be gone.
        EXPECT_TRUE(test::processEventsUntil([&] { return !ProcessGroup::hasMembers(group); }, kHelperDeadline));
    }

    // Every group still in its grace period is killed and gone.
    void endStoppingHelpers()
    {
        auto stopped = std::make_shared<test::detail::Outcome<void>>();
        test::detail::drive(ProcessGroup::stopAll(), stopped);
        if (!stopped->done)
            clock.advance(ProcessGroup::killDelay);
        EXPECT_TRUE(test::processEventsUntil([&] { return stopped->done; }, kHelperDeadline));
    }

    // The group of the render under way, once its helper runs.
    pid_t helperGroup()
    {
        EXPECT_TRUE(test::processEventsUntil([&] { return renderer.processGroup() > 0; }, kHelperDeadline));
        return renderer.processGroup();
    }

    test::ManualClock clock;
    QTemporaryDir folder;
    HTMLRenderer renderer;
};

TEST_F(HTMLRendererTest, ChromiumsA4PagesFollowTheBodysHeightUpToEighty)
{
    struct Case {
        const char* name;
        QString html;
        int pages;
        bool landscape = false;
    };
    QString pages;
    for (int n = 1; n <= 10; ++n)
        pages += QStringLiteral("<div class=\"page\">Page %1</div>").arg(n);
    const Case cases[] = {
        {"empty", document({}), 1},
        // Chromium's A4 page is 841.92 pt, 1122.56 CSS px, high.
        {"one page high", document(block(1122)), 1},
        {"one pixel more", document(block(1123)), 2},
        {"200 pages high", document(block(200 * 1123)), 80},
        {"ten page divs", document(pages, QStringLiteral(".page{width:794px;height:1123px;overflow:hidden}")), 10},
        {"landscape", document(block(10)), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = path(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        ASSERT_EQ(message(render(c.html, output, c.landscape)), QString());
        EXPECT_EQ(renderer.processGroup(), 0);
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::optional<PdfDocument> pdf = PdfDocument::fromData(file.readAll());
        ASSERT_TRUE(pdf);
        EXPECT_EQ(pdf->pageCount(), c.pages);
        // Chromium's A4, whatever size is asked for.
        const QSizeF size = pdf->pageSize(0);
        EXPECT_NEAR(size.width(), c.landscape ? 841.92 : 594.96, 0.01);
        EXPECT_NEAR(size.height(), c.landscape ? 594.96 : 841.92, 0.01);
    }

    // Page N holds the Nth div and only it.
    QFile file(path(QStringLiteral("ten page divs.pdf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<PdfDocument> pdf = PdfDocument::fromData(file.readAll());
    ASSERT_TRUE(pdf);
    for (int n = 1; n <= pdf->pageCount(); ++n)
        EXPECT_EQ(pdf->pageText(n - 1).trimmed(), QStringLiteral("Page %1").arg(n));

    // Another reader sees the same file.
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {file.fileName()});
    ASSERT_TRUE(info.waitForFinished(60'000));
    const QByteArray report = info.readAllStandardOutput();
    EXPECT_EQ(info.exitCode(), 0) << info.readAllStandardError().toStdString();
    EXPECT_TRUE(report.contains("Pages:           10")) << report.toStdString();
    EXPECT_TRUE(report.contains("594.96 x 841.92 pts (A4)")) << report.toStdString();
}

TEST_F(HTMLRendererTest, ALoadThatNeverEndsTimesOutAndTheNextRenderGetsItsOwnTwentySeconds)
{
    const QString output = path(QStringLiteral("hang.pdf"));
    const auto outcome = start(renderer, document(QStringLiteral("<script>for(;;){}</script>")), output);
    const pid_t group = helperGroup();
    ASSERT_TRUE(test::processEventsUntil([] { return rendererLog().contains("PDF yardımcısı: vorlex-pdf: loading"); },
                                         kHelperDeadline));
    clock.advance(HTMLRenderer::loadLimit - 1ms);
    test::processEventsUntil([] { return false; }, 50ms);
    EXPECT_FALSE(outcome->done);
    clock.advance(1ms);
    EXPECT_EQ(message(finish(*outcome)), QStringLiteral("Loading the HTML timed out."));
    EXPECT_FALSE(QFile::exists(output));
    expectNoHelper(group);

    EXPECT_EQ(message(render(document(QStringLiteral("<p>again</p>")), output)), QString());
    EXPECT_TRUE(QFile::exists(output));
}

TEST_F(HTMLRendererTest, ADocumentReachesNoNetworkButItsOwnImagesShow)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString remote = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    // One red pixel as a data: URL, and a blue picture beside the document.
    const QString red = QStringLiteral(
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");
    QImage blue(4, 4, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(path(QStringLiteral("blue.png"))));
    const QString html = QStringLiteral("<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"%1style.css\">"
                                        "<style>html,body{margin:0}img{display:block;width:200px;height:200px}</style>"
                                        "</head><body><img src=\"%2\"><img src=\"blue.png\">"
                                        "<img src=\"%1picture.png\"><iframe src=\"%1frame\"></iframe>"
                                        "<script>fetch('%1fetch').catch(() => {})</script></body></html>")
                             .arg(remote, red);

    // The HTML as render_pdf leaves it beside the PDF, and without that copy.
    const QString copy = path(QStringLiteral("report.html"));
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html.toUtf8());
    file.close();
    for (const bool withCopy : {true, false}) {
        SCOPED_TRACE(withCopy ? "copy" : "no copy");
        const QString output = path(QStringLiteral("local.pdf"));
        const auto outcome = start(renderer, html, output, false, {}, withCopy ? copy : QString());
        ASSERT_TRUE(untilSettling(*outcome));
        clock.advance(HTMLRenderer::settleDelay);
        ASSERT_EQ(message(finish(*outcome)), QString());
        EXPECT_FALSE(server.hasPendingConnections());
        EXPECT_FALSE(server.waitForNewConnection(0));

        QFile pdfFile(output);
        ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
        const std::optional<PdfDocument> pdf = PdfDocument::fromData(pdfFile.readAll());
        ASSERT_TRUE(pdf);
        const QImage page = pdf->renderPage(0, 1.0);
        ASSERT_FALSE(page.isNull());
        // 200 CSS px are 150 pt: the middle of each picture at 72 dpi.
        EXPECT_TRUE(near(page.pixelColor(75, 75), Qt::red)) << page.pixelColor(75, 75).name().toStdString();
        EXPECT_TRUE(near(page.pixelColor(75, 225), Qt::blue)) << page.pixelColor(75, 225).name().toStdString();
        // The temporary file went with the render.
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral(".vorlex-pdf-*")}, QDir::Files | QDir::Hidden),
                  QStringList());
    }
    EXPECT_FALSE(rendererLog().contains("blocked a data"));
}

TEST_F(HTMLRendererTest, EveryFailureLeavesNoHelperAndNoFile)
{
    // The output folder is missing: the helper's print reports failure.
    const QString missing = path(QStringLiteral("absent/out.pdf"));
    auto outcome = start(renderer, document(QStringLiteral("<p>x</p>")), missing);
    pid_t group = helperGroup();
    ASSERT_TRUE(untilSettling(*outcome));
    clock.advance(HTMLRenderer::settleDelay);
    EXPECT_EQ(message(finish(*outcome)), QStringLiteral("The PDF could not be written to disk."));
    expectNoHelper(group);

    // Cancelled while the page settles.
    const QString output = path(QStringLiteral("out.pdf"));
    CancelSource cancel;
    outcome = start(renderer, document(QStringLiteral("<p>x</p>")), output, false, cancel.token());
    group = helperGroup();
    ASSERT_TRUE(untilSettling(*outcome));
    ASSERT_FALSE(outcome->done);
    cancel.cancel();
    EXPECT_TRUE(isCancellation(finish(*outcome)));
    EXPECT_FALSE(QFile::exists(output));
    expectNoHelper(group);

    // The helper is killed after it loaded the page: the next step finds it gone.
    outcome = start(renderer, document(QStringLiteral("<p>x</p>")), output);
    group = helperGroup();
    ASSERT_TRUE(untilSettling(*outcome));
    ASSERT_FALSE(outcome->done);
    ASSERT_EQ(::kill(-group, SIGKILL), 0);
    ASSERT_TRUE(test::processEventsUntil([&] { return renderer.processGroup() == 0; }, kHelperDeadline));
    clock.advance(HTMLRenderer::settleDelay);
    EXPECT_EQ(message(finish(*outcome)), QStringLiteral("The PDF renderer stopped unexpectedly."));
    EXPECT_FALSE(QFile::exists(output));
    expectNoHelper(group);
}

TEST_F(HTMLRendererTest, AHelperThatDiesOrBabblesEndsTheRenderWithTheStopText)
{
    // Stand-ins for a helper that crashes while it prints, one that answers nonsense and one
    // that is not there.
    struct Case {
        const char* name;
        QByteArray script;
    };
    const Case cases[] = {
        {"dies while printing", "read job; echo loaded; read print; touch \"$0.started\"; kill -9 $$\n"},
        {"answers nonsense", "read job; echo welcome\n"},
        {"is missing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = path(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        if (!c.script.isEmpty()) {
            QFile file(program);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n" + c.script);
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        HTMLRenderer stranger(program);
        const QString output = path(QStringLiteral("stranger.pdf"));
        auto outcome = start(stranger, document({}), output);
        ASSERT_TRUE(untilSettling(*outcome));
        if (!outcome->done)
            clock.advance(HTMLRenderer::settleDelay);
        EXPECT_EQ(message(finish(*outcome)), QStringLiteral("The PDF renderer stopped unexpectedly."));
        EXPECT_EQ(stranger.processGroup(), 0);
        EXPECT_FALSE(QFile::exists(output));
    }
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("dies-while-printing.started"))));
}

TEST_F(HTMLRendererTest, ASecondRenderStopsTheFirst)
{
    const auto first = start(renderer, document(QStringLiteral("<script>for(;;){}</script>")), path(QStringLiteral("a.pdf")));
    const pid_t group = helperGroup();
    const auto second = start(renderer, document(QStringLiteral("<p>b</p>")), path(QStringLiteral("b.pdf")));
    EXPECT_EQ(message(finish(*first)), QStringLiteral("The PDF renderer stopped unexpectedly."));
    EXPECT_NE(renderer.processGroup(), group);
    ASSERT_TRUE(untilSettling(*second));
    clock.advance(HTMLRenderer::settleDelay);
    EXPECT_EQ(message(finish(*second)), QString());
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("b.pdf"))));
    expectNoHelper(group);
}

} // namespace
