// Listing the chat history: recentSummaries(100) over 100 session files of about 1 MB each,
// against reading and parsing the same files with the JSON parser alone. Target: within 1.5×.
#include "foundation/JSONValue.h"
#include "state/chats/ChatStore.h"
#include "support/RatioReporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace vorlex;

namespace {

// A conversation of about 1 MB: long replies with some non-ASCII text, attachments with
// extracted text.
ChatSession bigSession(int seed)
{
    ChatSession session = ChatSession::fresh();
    const QString paragraph = QStringLiteral(
        "Toplantı notları: bütçe, takvim ve görev dağılımı konuşuldu. \"Özet\" bölümü güncellendi.\n"
        "Next steps: ship the draft, review the figures, follow up with the team — 👍.\n");
    int bytes = 0;
    for (int i = 0; bytes < 1'000'000; ++i) {
        // Even messages are the user's and odd ones the assistant's, so the attachments, added at
        // every tenth index, land on user messages and the token totals on replies.
        const auto role = i % 2 == 0 ? ChatMessage::Role::user : ChatMessage::Role::assistant;
        // The seed shifts the cycle of lengths, so neighbouring files differ: each text is 40 to
        // 59 paragraphs long, and seed 3 at index 18 gives 40 + 21 % 20 = 41.
        ChatMessage message = ChatMessage::make(role, paragraph.repeated(40 + (i + seed) % 20));
        if (i % 10 == 0)
            message.attachments.push_back({QUuid::createUuid(), QStringLiteral("notes-%1.md").arg(i),
                                           QStringLiteral("/home/user/notes-%1.md").arg(i), std::nullopt,
                                           paragraph.repeated(30)});
        if (role == ChatMessage::Role::assistant)
            message.tokenTotal = 1200 + i;
        // Counted before the move below empties the message. An attachment is estimated as 30
        // paragraphs of about 200 UTF-8 bytes, so 6000 bytes.
        bytes += int(message.text.toUtf8().size()) + (message.attachments.empty() ? 0 : 30 * 200);
        session.messages.push_back(std::move(message));
    }
    session.deriveTitle();
    return session;
}

void BM_ParseOnly(benchmark::State& state)
{
    // Listed before the timed loop, so the baseline holds opening, reading and parsing but not the
    // search for the files.
    const std::vector<QString> files = ChatStore::sessionFiles();
    for (auto _ : state) {
        for (const QString& path : files) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(JSONValue::parse(file.readAll()));
        }
    }
}

void BM_RecentSummaries(benchmark::State& state)
{
    for (auto _ : state) {
        const auto summaries = ChatStore::recentSummaries(100);
        // A short list would make the time look better than it is: 99 summaries end the benchmark
        // with an error instead of a figure.
        if (summaries.size() != 100)
            state.SkipWithError("not every file was summarised");
        benchmark::DoNotOptimize(summaries);
    }
}

} // namespace

BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RecentSummaries)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    // Must come before the first ChatStore call, so that a path built from this variable falls in
    // the temporary folder, which goes when main returns.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    for (int i = 0; i < 100; ++i) {
        QFile file(ChatStore::fileFor(QUuid::createUuid()));
        file.open(QIODevice::WriteOnly);
        file.write(bigSession(i).encode());
    }

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double parse = reporter.fastest("BM_ParseOnly");
    const double summaries = reporter.fastest("BM_RecentSummaries");
    // Both figures must be above zero, which also keeps a zero out of the division. A listing of
    // 600 ms against a parse of 500 ms prints 1.20×.
    if (parse > 0 && summaries > 0)
        std::printf("recentSummaries(100) / read+parse: %.2f× (target ≤ 1.50×)\n", summaries / parse);
    return 0;
}
