// The activity history over a generated 90-day history (50,000 screen-text rows of 4,000
// characters, 150,000 window rows): the store's search for a common word and for four OR'd words
// beside a bare statement selecting the same 30 rowids (target at most 2×), a one-day listing
// beside its bare statement (target at most 1.5×), and one reading of a 1920 × 1080 screen beside
// the text recognition alone (target at most 1.1×).
#include "foundation/AppLanguage.h"
#include "platform/ocr/TextRecognizer.h"
#include "recall/ActivityStore.h"
#include "recall/activity/ActivityLogger.h"
#include "support/RatioReporter.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <random>

using namespace vorlex;

namespace {

constexpr int kScreenRows = 50'000;
constexpr int kWindowRows = 150'000;
constexpr int kDays = 90;
constexpr double kStart = 1'760'000'000;
constexpr double kSpan = kDays * 86400.0;

QString g_path;
sqlite3* g_bare = nullptr;
QImage g_screen;

const QDateTime kFrom = QDateTime::fromSecsSinceEpoch(qint64(kStart), Qt::UTC);
const QDateTime kTo = QDateTime::fromSecsSinceEpoch(qint64(kStart + kSpan), Qt::UTC);

ActivityStore& store()
{
    static ActivityStore instance(g_path);
    return instance;
}

// A vocabulary with a Zipf-like use: a few words in almost every text, most rare.
std::vector<QByteArray> vocabulary()
{
    std::vector<QByteArray> words = {"project", "meeting", "report", "budget", "review", "design", "release"};
    std::mt19937 random(7);
    const char* letters = "abcdefghijklmnopqrstuvwxyz";
    while (words.size() < 20'000) {
        QByteArray word;
        const int length = 4 + int(random() % 7);
        for (int i = 0; i < length; ++i)
            word += letters[random() % 26];
        words.push_back(word);
    }
    return words;
}

void generate()
{
    store();
    sqlite3* db = nullptr;
    sqlite3_open_v2(g_path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO entries(kind, started_at, ended_at, app, bundle_id, title, text) "
                       "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                       -1, &insert, nullptr);
    const std::vector<QByteArray> words = vocabulary();
    std::mt19937 random(11);
    std::geometric_distribution<int> rank(0.002);
    const auto word = [&] { return words[size_t(std::min<int>(rank(random), int(words.size()) - 1))]; };
    const char* apps[] = {"Firefox", "Terminal", "Files", "Text Editor", "Mail"};
    const int total = kScreenRows + kWindowRows;
    for (int i = 0; i < total; ++i) {
        const bool screen = i % 4 == 0;
        const double at = kStart + kSpan * i / total;
        QByteArray text;
        QByteArray title;
        if (screen) {
            while (text.size() < 4000)
                text += word() + ' ';
            text.truncate(4000);
        } else {
            for (int w = 0; w < 5; ++w)
                title += word() + ' ';
        }
        const char* app = apps[i % 5];
        sqlite3_bind_text(insert, 1, screen ? "screen_text" : "window", -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 2, at);
        sqlite3_bind_double(insert, 3, at + 8);
        sqlite3_bind_text(insert, 4, app, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, "", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 7, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    sqlite3_open_v2(g_path.toUtf8().constData(), &g_bare, SQLITE_OPEN_READONLY, nullptr);
}

std::vector<int64_t> bare(const char* sql, const QString& match, double from, double to)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(g_bare, sql, -1, &statement, nullptr);
    const QByteArray utf8 = match.toUtf8();
    if (!match.isEmpty())
        sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
    sqlite3_bind_double(statement, 2, from);
    sqlite3_bind_double(statement, 3, to);
    std::vector<int64_t> ids;
    while (sqlite3_step(statement) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    return ids;
}

constexpr const char* kBareMatch =
    "SELECT e.id FROM entries_fts JOIN entries e ON e.id = entries_fts.rowid "
    "WHERE entries_fts MATCH ?1 AND e.started_at >= ?2 AND e.started_at <= ?3 "
    "ORDER BY e.started_at DESC LIMIT 30";
constexpr const char* kBareList =
    "SELECT kind, started_at, ended_at, app, title, substr(text, 1, 200) FROM entries "
    "WHERE started_at >= ?2 AND started_at <= ?3 ORDER BY started_at DESC LIMIT 100";

const QString kCommon = QStringLiteral("project");
const QString kFour = QStringLiteral("meeting report budget review");

void BM_SearchCommon(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(store().search(kCommon, kFrom, kTo, std::nullopt, 30));
}
void BM_BareCommon(benchmark::State& state)
{
    const QString match = *ActivityStore::ftsQuery(kCommon);
    for (auto _ : state)
        benchmark::DoNotOptimize(bare(kBareMatch, match, kStart, kStart + kSpan));
}
void BM_SearchFour(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(store().search(kFour, kFrom, kTo, std::nullopt, 30));
}
void BM_BareFour(benchmark::State& state)
{
    const QString match = *ActivityStore::ftsQuery(kFour);
    for (auto _ : state)
        benchmark::DoNotOptimize(bare(kBareMatch, match, kStart, kStart + kSpan));
}
void BM_ListDay(benchmark::State& state)
{
    const QDateTime from = kFrom.addDays(45);
    for (auto _ : state)
        benchmark::DoNotOptimize(store().search(std::nullopt, from, from.addDays(1), std::nullopt, 100));
}
void BM_BareListDay(benchmark::State& state)
{
    const double from = kStart + 45 * 86400.0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bare(kBareList, QString(), from, from + 86400));
}
void BM_Reading(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ActivityLogger::readScreen(g_screen, {}, std::nullopt, CancelToken()));
}
void BM_RecognizerAlone(benchmark::State& state)
{
    const QString languages = TextRecognizer::languagesFor(AppLanguage::english);
    for (auto _ : state)
        benchmark::DoNotOptimize(TextRecognizer::lines(g_screen, languages));
}

// A 1920 × 1080 screen with a page of text on it.
QImage screen()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int line = 0; line < 30; ++line)
        painter.drawText(80, 60 + line * 32,
                         QStringLiteral("Line %1: the quarterly report shows the budget review for the design team.").arg(line));
    return image;
}

} // namespace

BENCHMARK(BM_BareCommon)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SearchCommon)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareFour)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SearchFour)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareListDay)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ListDay)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RecognizerAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_Reading)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    g_path = home.path() + QStringLiteral("/activity.sqlite");
    std::printf("generating %d screen-text rows and %d window rows over %d days…\n", kScreenRows, kWindowRows, kDays);
    std::fflush(stdout);
    generate();
    // The store and the bare statement select the same rows.
    for (const QString& words : {kCommon, kFour}) {
        std::vector<int64_t> ids = bare(kBareMatch, *ActivityStore::ftsQuery(words), kStart, kStart + kSpan);
        const auto hits = store().search(words, kFrom, kTo, std::nullopt, 30);
        if (ids.size() != 30 || hits.size() != 30)
            std::printf("warning: %zu and %zu rows for \"%s\"\n", ids.size(), hits.size(), qPrintable(words));
    }
    g_screen = screen();

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char* ours, const char* base, const char* what, double target) {
        const double a = reporter.fastest(ours);
        const double b = reporter.fastest(base);
        if (a > 0 && b > 0)
            std::printf("%s: %.2f ms beside %.2f ms, %.2f× (target ≤ %.2f×)\n", what, a * 1e3, b * 1e3, a / b, target);
    };
    ratio("BM_SearchCommon", "BM_BareCommon", "search, a common word", 2.0);
    ratio("BM_SearchFour", "BM_BareFour", "search, four OR'd words", 2.0);
    ratio("BM_ListDay", "BM_BareListDay", "a one-day listing", 1.5);
    ratio("BM_Reading", "BM_RecognizerAlone", "one reading of a 1920×1080 screen", 1.1);
    sqlite3_close(g_bare);
    return 0;
}
