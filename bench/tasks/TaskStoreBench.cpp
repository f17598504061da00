// The task store with 100 tasks of 200 steps each: encoding and writing tasks.json beside an
// atomic write of the same bytes (target: within 1.5×), and decoding it beside parsing the file
// with the JSON parser alone (target: within 1.3×).
#include "foundation/AtomicFile.h"
#include "foundation/JSONValue.h"
#include "support/RatioReporter.h"
#include "tasks/TaskStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace vorlex;

namespace {

std::vector<AgentTask> tasks;
QByteArray stored;
QString path;

std::vector<AgentTask> bigList()
{
    std::vector<AgentTask> list;
    const QDateTime start(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    for (int t = 0; t < 100; ++t) {
        AgentTask task;
        task.id = QUuid::createUuid();
        task.prompt = QStringLiteral("Prepare the quarterly report from the files in ~/Reports/%1 and render it as PDF").arg(t);
        task.status = TaskStatus::done;
        task.createdAt = start.addSecs(t * 600);
        task.updatedAt = task.createdAt.addSecs(300);
        task.workspacePath = QStringLiteral("/home/user/Documents/Vorlex Tasks/report-%1").arg(t);
        for (int s = 0; s < 200; ++s)
            task.steps.push_back(TaskStep{QUuid::createUuid(), task.createdAt.addSecs(s),
                                          QStringLiteral("Ran: grep -n \"total\" data/q%1.csv | head -20 — özet hazır").arg(s)});
        task.resultText = QStringLiteral("## Report\n\nThe report is in report.pdf (12 pages).\n");
        task.tokenTotal = 48'000 + t;
        list.push_back(std::move(task));
    }
    return list;
}

void BM_AtomicWriteOnly(benchmark::State& state)
{
    for (auto _ : state)
        AtomicFile::write(path, stored);
}

void BM_EncodeAndWrite(benchmark::State& state)
{
    for (auto _ : state)
        AtomicFile::write(path, encodeTasks(tasks));
}

void BM_ParseOnly(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(JSONValue::parse(stored));
}

void BM_Decode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeTasks(stored));
}

} // namespace

BENCHMARK(BM_AtomicWriteOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EncodeAndWrite)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    path = home.filePath(QStringLiteral("tasks.json"));
    tasks = bigList();
    stored = encodeTasks(tasks);
    std::printf("tasks.json: %lld bytes\n", static_cast<long long>(stored.size()));

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double write = reporter.fastest("BM_AtomicWriteOnly");
    const double encode = reporter.fastest("BM_EncodeAndWrite");
    const double parse = reporter.fastest("BM_ParseOnly");
    const double decode = reporter.fastest("BM_Decode");
    if (write > 0 && encode > 0)
        std::printf("encode+write / atomic write: %.2f× (target ≤ 1.50×)\n", encode / write);
    if (parse > 0 && decode > 0)
        std::printf("decode / parse: %.2f× (target ≤ 1.30×)\n", decode / parse);
    return 0;
}
