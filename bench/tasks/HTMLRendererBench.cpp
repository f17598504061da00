// A 10-page report to PDF through HTMLRenderer and its helper, beside the same file printed by
// a bare QtWebEngine program started the same way; and the helper's peak memory. Medians of 5.
#include "foundation/Clock.h"
#include "platform/process/ProcessGroup.h"
#include "support/BenchSupport.h"
#include "support/RunBenchmarks.h"
#include "tasks/HTMLRenderer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <cstdio>

using namespace vorlex;

namespace {

QTemporaryDir* g_folder = nullptr;
double g_peakMegabytes = 0;

QString reportHTML()
{
    QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
        "body{margin:0;font-family:sans-serif}"
        ".page{width:794px;height:1123px;overflow:hidden;box-sizing:border-box;padding:60px}"
        "table{border-collapse:collapse;width:100%}td,th{border:1px solid #999;padding:4px}"
        "</style></head><body>");
    for (int page = 1; page <= 10; ++page) {
        html += QStringLiteral("<div class=\"page\"><h1>Quarterly report, part %1</h1>").arg(page);
        for (int p = 0; p < 4; ++p)
            html += QStringLiteral("<p>Revenue grew in every region this quarter; the figures below compare "
                                   "each month with the same month a year ago, by product line and by channel.</p>");
        html += QStringLiteral("<table><tr><th>Line</th><th>Jan</th><th>Feb</th><th>Mar</th></tr>");
        for (int row = 0; row < 12; ++row)
            html += QStringLiteral("<tr><td>Product %1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                        .arg(row + 1)
                        .arg(1000 + row * 37)
                        .arg(1100 + row * 41)
                        .arg(1200 + row * 43);
        html += QStringLiteral("</table></div>");
    }
    return html + QStringLiteral("</body></html>");
}

// The resident memory of every process of the group, in MB.
double groupMegabytes(pid_t group)
{
    double kilobytes = 0;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + name + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.read(1024);
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 3 || fields[2].toLongLong() != group)
            continue;
        QFile status(QStringLiteral("/proc/") + name + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& entry : status.readAll().split('\n'))
            if (entry.startsWith("VmRSS:"))
                kilobytes += entry.mid(6).trimmed().split(' ').first().toDouble();
    }
    return kilobytes / 1024;
}

QString writeReport()
{
    const QString htmlFile = g_folder->filePath(QStringLiteral("report.html"));
    QFile file(htmlFile);
    file.open(QIODevice::WriteOnly);
    file.write(reportHTML().toUtf8());
    return htmlFile;
}

// One render of the report; its seconds, or a negative number when it failed. With sample,
// the helper's group's memory is read every 20 ms meanwhile (which costs time of its own).
double renderReport(bool sample)
{
    const QString htmlFile = g_folder->filePath(QStringLiteral("report.html"));
    QFile file(htmlFile);
    file.open(QIODevice::ReadOnly);
    const QString html = QString::fromUtf8(file.readAll());
    HTMLRenderer renderer;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (const pid_t group = renderer.processGroup())
            g_peakMegabytes = std::max(g_peakMegabytes, groupMegabytes(group));
    });
    if (sample)
        sampler.start(20);
    QEventLoop loop;
    bool failed = false;
    QElapsedTimer timer;
    timer.start();
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await renderer.renderPDF(html, QUrl::fromLocalFile(g_folder->path()),
                                        QUrl::fromLocalFile(g_folder->filePath(QStringLiteral("renderer.pdf"))), false, {},
                                        htmlFile);
        } catch (...) {
            failed = true;
        }
        loop.quit();
    };
    run();
    loop.exec();
    return failed ? -1 : double(timer.nsecsElapsed()) / 1e9;
}

void BM_HTMLRenderer(benchmark::State& state)
{
    for (auto _ : state) {
        const double seconds = renderReport(false);
        if (seconds < 0) {
            state.SkipWithError("the render failed");
            return;
        }
        state.SetIterationTime(seconds - std::chrono::duration<double>(HTMLRenderer::settleDelay).count());
    }
}

void BM_BareWebEngine(benchmark::State& state)
{
    const QString htmlFile = writeReport();
    for (auto _ : state) {
        ProcessGroup group;
        group.process().setProgram(QStringLiteral(VORLEX_BARE_PDF_PRINTER));
        group.process().setArguments({htmlFile, g_folder->filePath(QStringLiteral("bare.pdf"))});
        QEventLoop loop;
        bool done = false;
        QObject::connect(&group.process(), &QProcess::readyReadStandardOutput, [&] {
            if (group.process().readAllStandardOutput().contains("done")) {
                done = true;
                loop.quit();
            }
        });
        QObject::connect(&group.process(), &QProcess::finished, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        group.start();
        loop.exec();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!done) {
            state.SkipWithError("the bare program failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(BM_HTMLRenderer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWebEngine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void printFigures(const bench::RatioReporter& reporter)
{
    renderReport(true);
    const double renderer = reporter.median("BM_HTMLRenderer");
    const double bare = reporter.median("BM_BareWebEngine");
    std::printf("\n10-page report to PDF, medians: through HTMLRenderer %.0f ms (beyond its %lld ms wait), "
                "bare QtWebEngine program %.0f ms: %.2fx (target at most 1.3x)\n",
                renderer * 1000, static_cast<long long>(HTMLRenderer::settleDelay.count()), bare * 1000,
                bare > 0 ? renderer / bare : 0.0);
    std::printf("helper's peak memory (its process group's resident memory, sampled every 20 ms in one more render): %.0f MB\n",
                g_peakMegabytes);
}

} // namespace

int main(int argc, char** argv)
{
    bench::ScratchHome home;
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    g_folder = &folder;
    writeReport();
    bench::runBenchmarks(argc, argv, 5, printFigures);
    g_folder = nullptr;
    // The helpers' grace periods end before the program does.
    QEventLoop loop;
    auto stopAll = [&]() -> QCoro::Task<void> {
        co_await ProcessGroup::stopAll();
        loop.quit();
    };
    stopAll();
    loop.exec();
    return 0;
}
