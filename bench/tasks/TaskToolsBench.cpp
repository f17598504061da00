// The task tools beside what they are built on, in one run: run_shell on 1 MB of output beside a
// bare QProcess reading the same command's output to 40,000 bytes (target at most 1.2×); a
// sandboxed `true` beside the same command run bare; and read_file on a 200-slide pptx beside
// libarchive extracting its entries alone (target at most 2×, also in CPU time). Medians of 9.
#include "foundation/CancelToken.h"
#include "platform/process/ProcessGroup.h"
#include "support/RunBenchmarks.h"
#include "tasks/TaskToolExecutor.h"
#include "tasks/policy/CommandSandbox.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace vorlex;

namespace {

QTemporaryDir* g_folder = nullptr;
QString g_deck;

const QString kMegabyte = QStringLiteral("head -c 1000000 /dev/zero | tr '\\0' x");

// Runs the call on the event loop to its end; false when it failed.
bool finish(QCoro::Task<QString> call)
{
    QEventLoop loop;
    bool ok = false;
    bool done = false;
    auto wait = [&](QCoro::Task<QString> task) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
            ok = true;
        } catch (...) {
        }
        done = true;
        loop.quit();
    };
    auto waiting = wait(std::move(call));
    if (!done)
        loop.exec();
    return ok;
}

void BM_RunShellMegabyte(benchmark::State& state)
{
    TaskToolExecutor executor(g_folder->path());
    for (auto _ : state)
        if (!finish(executor.runShell(kMegabyte, false))) {
            state.SkipWithError("run_shell failed");
            return;
        }
}

// A QProcess of bash reading the merged output until 40,000 bytes, then killing it.
void BM_BareQProcessMegabyte(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(g_folder->path());
        QByteArray output;
        QEventLoop loop;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
            output.append(process.readAll());
            if (output.size() >= TaskToolExecutor::outputByteLimit) {
                output.truncate(TaskToolExecutor::outputByteLimit);
                process.kill();
            }
        });
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        process.start(QStringLiteral("/bin/bash"), {QStringLiteral("--noprofile"), QStringLiteral("--norc"),
                                                    QStringLiteral("-c"), kMegabyte});
        loop.exec();
        benchmark::DoNotOptimize(QString::fromUtf8(output));
    }
}

void BM_RunShellTrueSandboxed(benchmark::State& state)
{
    if (!CommandSandbox::shared().available()) {
        state.SkipWithError(CommandSandbox::shared().unavailableReason().toStdString().c_str());
        return;
    }
    TaskToolExecutor executor(g_folder->path());
    for (auto _ : state)
        if (!finish(executor.runShell(QStringLiteral("true"), true))) {
            state.SkipWithError("the sandboxed run failed");
            return;
        }
}

void BM_RunShellTrueBare(benchmark::State& state)
{
    TaskToolExecutor executor(g_folder->path());
    for (auto _ : state)
        if (!finish(executor.runShell(QStringLiteral("true"), false))) {
            state.SkipWithError("the bare run failed");
            return;
        }
}

void BM_ReadPptx(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TaskToolExecutor::readFileNow(g_deck));
}

// Every entry of the same file inflated into memory, nothing parsed.
void BM_LibarchiveEntriesOnly(benchmark::State& state)
{
    for (auto _ : state) {
        archive* reader = archive_read_new();
        archive_read_support_format_zip(reader);
        archive_read_open_filename(reader, QFile::encodeName(g_deck).constData(), 1 << 16);
        archive_entry* entry = nullptr;
        QByteArray data;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            data.resize(qsizetype(archive_entry_size(entry)));
            benchmark::DoNotOptimize(archive_read_data(reader, data.data(), size_t(data.size())));
        }
        archive_read_free(reader);
    }
}

BENCHMARK(BM_RunShellMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareQProcessMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunShellTrueSandboxed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunShellTrueBare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPptx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibarchiveEntriesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// 200 slides of a title and eight bullets each, with their relationship files, as a deck
// that a presentation program writes has them.
void writeDeck(const QString& path)
{
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_filename(writer, QFile::encodeName(path).constData());
    const auto add = [&](const QByteArray& name, const QByteArray& data) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, data.size());
        archive_write_header(writer, entry);
        archive_write_data(writer, data.constData(), size_t(data.size()));
        archive_entry_free(entry);
    };
    add("[Content_Types].xml", "<Types/>");
    add("ppt/presentation.xml", "<p:presentation/>");
    for (int n = 1; n <= 200; ++n) {
        QByteArray runs = "<p:sp><p:txBody><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>Quarter " + QByteArray::number(n)
            + " &amp; the year&#8217;s outlook</a:t></a:r></a:p></p:txBody></p:sp><p:sp><p:txBody>";
        for (int b = 0; b < 8; ++b)
            runs += "<a:p><a:pPr lvl=\"0\"/><a:r><a:rPr lang=\"en-US\" sz=\"2400\"/><a:t>Revenue in region "
                + QByteArray::number(b) + " grew by " + QByteArray::number(n % 17 + b) + " percent over the same "
                + "quarter a year ago, led by the new product line</a:t></a:r></a:p>";
        runs += "</p:txBody></p:sp>";
        add("ppt/slides/slide" + QByteArray::number(n) + ".xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><p:sld "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>"
                + runs + "</p:spTree></p:cSld></p:sld>");
        add("ppt/slides/_rels/slide" + QByteArray::number(n) + ".xml.rels", "<Relationships/>");
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

void printFigures(const bench::RatioReporter& reporter)
{
    const double shell = reporter.median("BM_RunShellMegabyte");
    const double bare = reporter.median("BM_BareQProcessMegabyte");
    const double sandboxed = reporter.median("BM_RunShellTrueSandboxed");
    const double unsandboxed = reporter.median("BM_RunShellTrueBare");
    const double pptx = reporter.median("BM_ReadPptx");
    const double entries = reporter.median("BM_LibarchiveEntriesOnly");
    std::printf("\nMedians of the same run:\n");
    std::printf("run_shell on 1 MB of output %.2f ms, bare QProcess to 40,000 bytes %.2f ms: %.2fx (target at most 1.2x)\n",
                shell * 1000, bare * 1000, ratio(shell, bare));
    std::printf("`true` in the sandbox %.2f ms, bare %.2f ms: %.2fx (%.2f ms for the sandbox)\n", sandboxed * 1000,
                unsandboxed * 1000, ratio(sandboxed, unsandboxed), (sandboxed - unsandboxed) * 1000);
    // Both read on this thread, so their CPU time holds on a machine busy with other work.
    using Measure = bench::RatioReporter::Measure;
    const double pptxCPU = reporter.median("BM_ReadPptx", Measure::cpuTime);
    const double entriesCPU = reporter.median("BM_LibarchiveEntriesOnly", Measure::cpuTime);
    std::printf("read_file on a 200-slide pptx %.2f ms, libarchive extracting its entries %.2f ms: %.2fx; "
                "in CPU time %.2f ms beside %.2f ms: %.2fx (target at most 2x)\n",
                pptx * 1000, entries * 1000, ratio(pptx, entries), pptxCPU * 1000, entriesCPU * 1000,
                ratio(pptxCPU, entriesCPU));
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.path().toUtf8());
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    g_folder = &folder;
    g_deck = folder.filePath(QStringLiteral("deck.pptx"));
    writeDeck(g_deck);
    CommandSandbox::shared().available();
    // Repetitions interleaved: a change of the machine's load meets each figure and its baseline alike.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.push_back(interleave.data());
    bench::runBenchmarks(int(arguments.size()), arguments.data(), 9, printFigures);
    // Stopped groups wait out their grace period, as at a quit, before the application goes.
    QEventLoop loop;
    auto stopping = [&]() -> QCoro::Task<void> {
        co_await ProcessGroup::stopAll();
        loop.quit();
    }();
    if (!stopping.isReady())
        loop.exec();
    g_folder = nullptr;
    return 0;
}
