// Text lookup against its floor: one million Localization::string calls beside one million
// look-ups of the same keys in a plain QHash, in the same run. Prints the ratio (target: 3 or
// less). Then Localization::format of a text with a name and a count in Arabic, whose text
// arguments are isolated, beside the same in English (target: 1.2 or less).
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

constexpr int kFormats = 100'000;

// One text in English and in Arabic, in tables of their own.
class FormatTables {
public:
    FormatTables()
    {
        write(QStringLiteral("en.json"), R"({"ready": "%@ is ready with %lld tools"})");
        write(QStringLiteral("ar.json"), R"({"ready": "%@ جاهز مع %lld أدوات"})");
    }
    QString path() const { return m_dir.path(); }

private:
    void write(const QString& name, const char* json)
    {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(json);
    }

    QTemporaryDir m_dir;
};

void formatIn(benchmark::State& state, AppLanguage language)
{
    const FormatTables tables;
    SettingsStore store(tables.path() + QStringLiteral("/settings.json"));
    Localization localization(store, tables.path());
    localization.setLanguage(language);
    const QVariantList arguments{QStringLiteral("OpenAI"), 3};
    const QString key = QStringLiteral("ready");
    for (auto _ : state) {
        qsizetype total = 0;
        for (int i = 0; i < kFormats; ++i)
            total += localization.format(key, arguments).size();
        benchmark::DoNotOptimize(total);
    }
}

void FormatEnglish(benchmark::State& state) { formatIn(state, AppLanguage::english); }
void FormatArabic(benchmark::State& state) { formatIn(state, AppLanguage::arabic); }

BENCHMARK(FormatEnglish)->Unit(benchmark::kMillisecond);
BENCHMARK(FormatArabic)->Unit(benchmark::kMillisecond);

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
    const double english = reporter.fastest("FormatEnglish");
    const double arabic = reporter.fastest("FormatArabic");
    if (english > 0 && arabic > 0)
        std::printf("Localization::format, Arabic / English: %.2fx (target: 1.2x or less)\n", arabic / english);
    benchmark::Shutdown();
    return 0;
}
