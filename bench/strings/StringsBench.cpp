// Text lookup against its floor: one million Localization::string calls beside one million
// look-ups of the same keys in a plain QHash, in the same run. Prints the ratio (target: 3 or
// less).
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "support/RatioReporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace vorlex;

namespace {

constexpr int kLookups = 1'000'000;

// The English table's keys and texts, read from the embedded resource.
const QHash<QString, QString>& plainTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> texts;
        QFile file(QStringLiteral(":/strings/en.json"));
        if (file.open(QIODevice::ReadOnly)) {
            const JSONValue root = JSONValue::parse(file.readAll());
            if (const JSONValue::Object* members = root.objectValue()) {
                for (const auto& [key, text] : *members)
                    texts.insert(QString::fromStdString(key), text.toQString());
            }
        }
        return texts;
    }();
    return table;
}

// The keys as callers hold them: texts of their own, not the tables' copies (which compare
// equal by pointer and so would flatter whichever table they came from).
const QStringList& keys()
{
    static const QStringList list = [] {
        QStringList copies;
        for (const QString& key : plainTable().keys())
            copies.append(QString(key.constData(), key.size()));
        return copies;
    }();
    return list;
}

void PlainHashLookup(benchmark::State& state)
{
    const QHash<QString, QString>& table = plainTable();
    const QStringList& all = keys();
    for (auto _ : state) {
        qsizetype total = 0;
        for (int i = 0; i < kLookups; ++i)
            total += table.value(all[i % all.size()]).size();
        benchmark::DoNotOptimize(total);
    }
}

void LocalizationLookup(benchmark::State& state)
{
    QTemporaryDir dir;
    SettingsStore store(dir.path() + QStringLiteral("/settings.json"));
    store.set(QStringLiteral("appLanguage"), JSONValue("en"));
    const Localization localization(store);
    const QStringList& all = keys();
    for (auto _ : state) {
        qsizetype total = 0;
        for (int i = 0; i < kLookups; ++i)
            total += localization.string(all[i % all.size()]).size();
        benchmark::DoNotOptimize(total);
    }
}

BENCHMARK(PlainHashLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(LocalizationLookup)->Unit(benchmark::kMillisecond);

// Remembers each benchmark's mean real time, to print the ratio after the table.
} // namespace

int main(int argc, char** argv)
{
    // The settings store's queue runs on Qt's event machinery.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (keys().isEmpty()) {
        std::fprintf(stderr, "the embedded English table is empty\n");
        return 1;
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.fastest("PlainHashLookup");
    const double lookup = reporter.fastest("LocalizationLookup");
    if (plain > 0 && lookup > 0)
        std::printf("Localization::string / QHash lookup: %.2fx (target: 3x or less)\n", lookup / plain);
    benchmark::Shutdown();
    return 0;
}
