// The memory store with 300 entries: the main thread's time to apply an extraction reply of 50
// adds and 50 removes, beside 100 passes computing the 300 entries' normalised keys, which is
// what the store's scans cannot go below (target: within 1.5×). The file writes run on the
// store's queue and are left out, as they leave the main thread.
#include "foundation/AtomicFile.h"
#include "foundation/SettingsStore.h"
#include "foundation/UuidSource.h"
#include "recall/memory/MemoryCenter.h"
#include "support/RatioReporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace vorlex;

namespace {

// Times one extraction reply applied to a full memory store against the bare cost of computing its
// entries' keys. main builds the entries, their encoded file and the lists of adds and removes in
// these globals, which the benchmarks then only read. Each timed apply gets a store of its own,
// loaded from the same bytes, because applying a reply changes the store.
QString path;
QByteArray stored;
std::vector<MemoryItem> items;
QStringList adds;
QStringList removes;

const char* const kTopics[]
    = { "coffee", "the piano", "Rust", "hiking", "Berlin", "cats", "jazz", "tennis", "Kotlin", "sailing" };

std::vector<MemoryItem> fullStore()
{
    std::vector<MemoryItem> list;
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < MemoryStore::maxItems; ++i) {
        const QDateTime when = start.addSecs(i * 3600);
        // The year keeps the texts distinct although topics repeat every ten entries: entry 0 is
        // coffee in 1990, entry 10 coffee in 2000.
        list.push_back(MemoryItem { UuidSource::next(),
            QStringLiteral("The user has liked %1 since year %2 and talks about it often.")
                .arg(QString::fromLatin1(kTopics[i % 10]))
                .arg(1990 + i),
            when, when, i % 4 == 0 ? MemorySource::user : MemorySource::assistant, 1 + i % 3 });
    }
    return list;
}

void BM_ComputeKeys(benchmark::State& state)
{
    // With 300 entries this makes 30,000 keys, as many as 100 changes that each scan the whole
    // store once.
    for (auto _ : state)
        for (int pass = 0; pass < 100; ++pass)
            for (const MemoryItem& item : items)
                benchmark::DoNotOptimize(item.normalizedKey());
}

void BM_ApplyReply(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        AtomicFile::write(path, stored);
        auto store = std::make_unique<MemoryStore>(path);
        auto center = std::make_unique<MemoryCenter>(*store);
        state.ResumeTiming();
        benchmark::DoNotOptimize(center->applyExtraction(adds, removes));
        state.PauseTiming();
        // Waits, untimed, for pending writes, so that none can land on the file after the next
        // round has put it back. The center goes before the store, as it was built on a reference
        // to it.
        store->flush();
        center.reset();
        store.reset();
        // The timer must be running when the loop comes round, because the next PauseTiming, or
        // the end of the loop, stops it again.
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_ComputeKeys)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ApplyReply)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_STATE_HOME", home.filePath(QStringLiteral("state")).toUtf8());
    // Comes after the XDG variables, so the user's own settings stay untouched, and before the
    // first store is made.
    SettingsStore::shared().set(QStringLiteral("memoryRetentionDays"), JSONValue(0));
    path = home.filePath(QStringLiteral("memory.json"));
    items = fullStore();
    stored = encodeMemory(items, std::nullopt, {});
    for (int i = 0; i < 50; ++i)
        adds.append(QStringLiteral("The user once visited city number %1 on a trip.").arg(i));
    // The assistant's own entries, as the store holds them, in another case and punctuation.
    for (int i = 1; removes.size() < 50; ++i)
        if (items[size_t(i)].source == MemorySource::assistant)
            removes.append(items[size_t(i)].text.toUpper());
    std::printf(
        "memory.json: %lld bytes, %zu entries\n", static_cast<long long>(stored.size()), items.size());

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Without MeasureProcessCPUTime this is the CPU time of the benchmark's thread alone, which
    // leaves out the store's queue.
    const double keys = reporter.fastest("BM_ComputeKeys", bench::RatioReporter::Measure::cpuTime);
    const double apply = reporter.fastest("BM_ApplyReply", bench::RatioReporter::Measure::cpuTime);
    if (keys > 0 && apply > 0)
        std::printf("apply 50 adds + 50 removes / 100 key passes (main-thread CPU): %.2f× (target ≤ 1.50×)\n",
            apply / keys);
    return 0;
}
