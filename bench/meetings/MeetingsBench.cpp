// The meetings store with 500 one-hour meetings of 900 transcript lines each: saving it (the
// list copied, encoded and written on the store's queue, waited for) beside JSONWriter and
// AtomicFile writing the same data as a plain JSONValue tree (target: within 1.3×; also in the
// process's CPU time, as the save runs on another thread); and the
// agent's meeting search for two words with transcript lines, which scans every meeting, beside
// a bare lower-case substring scan of the same texts (target: within 2×).
#include "foundation/AtomicFile.h"
#include "foundation/JSONValue.h"
#include "foundation/JSONWriter.h"
#include "meetings/MeetingCenter.h"
#include "support/RunBenchmarks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace vorlex;

namespace {

// Times saving and searching a generated list of meetings against plainer versions of the same
// work. bigList makes the meetings and main encodes them once; those bytes become both the store's
// file and the parsed tree, so the two write benchmarks handle the same data. The benchmarks read
// their input from these globals, so main must fill them before it runs anything. The center is
// built only once the file is on disk.
std::unique_ptr<MeetingCenter> center;
JSONValue tree;
QString treePath;
JSONValue searchArguments;
// Both words must stay in lower case, as the bare scan looks for them in texts it has already
// lowered; a capital letter here would match nothing.
const QString firstWord = QStringLiteral("kargo");
const QString secondWord = QStringLiteral("sözleşme");

// None of these lines holds a search word, and neither do the titles and summaries, so only the
// planted line matches.
const char* const kLines[] = {
    "Bence bu çeyreğin rakamlarını bir kez daha gözden geçirmeliyiz, özellikle pazarlama tarafını.",
    "Okay, let's move on to the roadmap: the beta slips to the second week of June.",
    "Müşteri geri bildirimlerini topladım, çoğu performansla ilgili; raporu akşam paylaşırım.",
    "Can you send me the numbers from last quarter before Thursday's review?",
    "Ekip yeni işe alımları bekliyor; ilan bu hafta yayında olmalı.",
};

// Meeting i starts i hours after the first; every fiftieth one mentions both search words once,
// so the ten newest matches end at the oldest meeting and the search reads them all.
std::vector<Meeting> bigList()
{
    std::vector<Meeting> list;
    // In UTC no clock change can bend the hourly steps: meeting 0 starts on 5 January at 09:00,
    // meeting 24 on 6 January at 09:00.
    const QDateTime start(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    for (int m = 0; m < 500; ++m) {
        Meeting meeting;
        meeting.id = QUuid::createUuid();
        meeting.title = QStringLiteral("Haftalık ürün toplantısı %1").arg(m);
        meeting.source = MeetingSource::zoom;
        meeting.startedAt = start.addSecs(int64_t(m) * 3600);
        meeting.endedAt = meeting.startedAt.addSecs(3600);
        meeting.state = MeetingState::ready;
        for (int s = 0; s < 900; ++s) {
            QString text = QString::fromUtf8(kLines[(m + s) % 5]);
            if (m % 50 == 0 && s == 450)
                text = QStringLiteral("Kargo firmasıyla sözleşme gelecek ay yenileniyor.");
            // Speakers repeat in threes: segment 0 is me, 1 and 2 are others, with a name and a
            // number that mine leave empty. Segments start four seconds apart and last 3.5, so the
            // last one, 899, runs from 3596 to 3599.5 seconds and stays inside the hour.
            const bool me = s % 3 == 0;
            meeting.segments.push_back(TranscriptSegment{
                QUuid::createUuid(), me ? TranscriptSegment::Speaker::me : TranscriptSegment::Speaker::others,
                me ? std::nullopt : std::optional<QString>(QStringLiteral("Ayşe")), me ? std::nullopt : std::optional<int64_t>(1),
                s * 4.0, s * 4.0 + 3.5, text});
        }
        // BM_BareScan dereferences the summary without a check, so no meeting may go without one.
        MeetingSummary summary;
        summary.overview = QStringLiteral("Ekip çeyrek hedeflerini, yol haritasını ve işe alımları konuştu.");
        summary.decisions = {QStringLiteral("Beta iki hafta kayıyor"), QStringLiteral("İlan bu hafta yayında")};
        summary.actionItems.push_back(ActionItem{QUuid::createUuid(), QStringLiteral("Raporu paylaş"),
                                                 QStringLiteral("Ayşe"), std::nullopt, std::nullopt});
        summary.openQuestions = {QStringLiteral("Bütçe onaylandı mı?")};
        meeting.summary = std::move(summary);
        list.push_back(std::move(meeting));
    }
    return list;
}

void BM_TreeWrite(benchmark::State& state)
{
    for (auto _ : state) {
        JSONWriter writer;
        writer.value(tree);
        AtomicFile::write(treePath, writer.takeBytes());
    }
}

void BM_StoreSave(benchmark::State& state)
{
    for (auto _ : state) {
        center->store().save();
        // The save is written on the store's queue, so without this wait the loop would time
        // little more than the hand-over and let writes pile up.
        MeetingStore::drain();
    }
}

void BM_BareScan(benchmark::State& state)
{
    for (auto _ : state) {
        int matches = 0;
        for (const Meeting& meeting : center->store().meetings()) {
            const auto scan = [&](const QString& text) {
                const QString lower = text.toLower();
                // A text counts once even if it holds both words, as a hit on the first skips the
                // second; a pass over bigList's meetings thus gives ten.
                if (lower.contains(firstWord) || lower.contains(secondWord))
                    ++matches;
            };
            scan(meeting.title);
            scan(meeting.summary->overview);
            for (const QString& decision : meeting.summary->decisions)
                scan(decision);
            for (const ActionItem& item : meeting.summary->actionItems)
                scan(item.text);
            for (const QString& question : meeting.summary->openQuestions)
                scan(question);
            for (const TranscriptSegment& segment : meeting.segments)
                scan(segment.text);
        }
        benchmark::DoNotOptimize(matches);
    }
}

void BM_Search(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(center->searchMeetingsToolText(searchArguments));
}

} // namespace

BENCHMARK(BM_TreeWrite)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime();
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime();
BENCHMARK(BM_BareScan)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    // Set before the first use of MeetingStore or MeetingCenter, so that paths taken from these
    // variables fall in the temporary directory and not among the user's own files.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        const QString dir = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        qputenv(name, QFile::encodeName(dir));
    }
    const std::vector<Meeting> meetings = bigList();
    const QByteArray stored = encodeMeetings(meetings);
    QDir().mkpath(QFileInfo(MeetingStore::filePath()).path());
    AtomicFile::write(MeetingStore::filePath(), stored);
    tree = JSONValue::parse(stored);
    treePath = home.filePath(QStringLiteral("tree.json"));
    center = std::make_unique<MeetingCenter>();
    // The start purges the old meetings' audio and saves once; that write is not measured.
    MeetingStore::drain();
    searchArguments = JSONValue::parse(QByteArrayLiteral(R"({"query":"Kargo SÖZLEŞME","include_transcript":true})"));
    const QString answer = center->searchMeetingsToolText(searchArguments);
    // The added one stands for a heading at the very start of the answer, which has no newline
    // before it: nine hits print as ten blocks.
    std::printf("meetings.json: %lld bytes, %d meetings; the search answers %lld characters in %lld blocks\n",
                static_cast<long long>(stored.size()), center->store().count(), static_cast<long long>(answer.size()),
                static_cast<long long>(answer.count(QStringLiteral("\n## ")) + 1));

    bench::runBenchmarks(argc, argv, 5, [](const bench::RatioReporter& reporter) {
        // Inside this lambda, tree is a time and hides the global JSONValue of the same name.
        const double tree = reporter.fastest("BM_TreeWrite");
        const double save = reporter.fastest("BM_StoreSave");
        const double scan = reporter.fastest("BM_BareScan");
        const double search = reporter.fastest("BM_Search");
        const double treeCPU = reporter.fastest("BM_TreeWrite", bench::RatioReporter::Measure::cpuTime);
        const double saveCPU = reporter.fastest("BM_StoreSave", bench::RatioReporter::Measure::cpuTime);
        if (tree > 0 && save > 0)
            std::printf("store save / tree write: %.2f× (target ≤ 1.30×); in the process's CPU time %.2f×\n",
                        save / tree, saveCPU / treeCPU);
        if (scan > 0 && search > 0)
            std::printf("search / bare scan: %.2f× (target ≤ 2.00×)\n", search / scan);
    });
    // As a global, the center would otherwise be destroyed after main returns, when the
    // application object and the temporary directory are already gone.
    center.reset();
    return 0;
}
