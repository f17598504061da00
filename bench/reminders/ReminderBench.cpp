// The reminder labels and repeat rules on the panel's hot paths: reminderDueLabel for 1,000
// dates beside ICU's SimpleDateFormat::format with formatters of the same patterns made
// beforehand (target at most 1.5×), and nextFireDate for 200 daily reminders dated 20 years
// back beside 200 single calendar additions (target at most 5×).
#include "foundation/Localization.h"
#include "reminders/ReminderCalendar.h"
#include "reminders/ReminderLabels.h"
#include "support/RatioReporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <memory>

using namespace vorlex;

namespace {

// Filled once in main before the benchmarks run, so the label benchmark and its ICU baseline walk
// the same instants. They lie 1,807 s apart, from 10 days 10 hours before now (i = 0: -900,000 s)
// to about 10 days 11 hours after it (i = 999: 905,193 s).
std::vector<QDateTime> dates;
std::vector<Reminder> daily;
ReminderCalendar calendar;
// Read once in main, so every nextFireDate call is measured against the same instant.
QDateTime now;

// Both strings hold UTF-16, so the buffer is copied as it is; the length goes along because ICU's
// buffer need not end in a zero.
QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

std::unique_ptr<icu::SimpleDateFormat> formatter(const char16_t* skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale("en");
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    auto format = std::make_unique<icu::SimpleDateFormat>(generator->getBestPattern(skeleton, status), locale, status);
    // The formatter takes ownership of the raw zone pointer. The zone has to match the TZ set in
    // main, or the two benchmarks would format different local times.
    format->adoptTimeZone(icu::TimeZone::createTimeZone("Europe/Berlin"));
    return format;
}

void BM_IcuFormatOnly(benchmark::State& state)
{
    // Built outside the timed loop, since finding a pattern costs far more than formatting with
    // it.
    const std::unique_ptr<icu::SimpleDateFormat> day = formatter(u"dMMMEEE");
    const std::unique_ptr<icu::SimpleDateFormat> time = formatter(u"jmm");
    for (auto _ : state) {
        for (const QDateTime& date : dates) {
            icu::UnicodeString dayText;
            icu::UnicodeString timeText;
            day->format(UDate(date.toMSecsSinceEpoch()), dayText);
            time->format(UDate(date.toMSecsSinceEpoch()), timeText);
            benchmark::DoNotOptimize(fromIcu(dayText) + QLatin1Char(' ') + fromIcu(timeText));
        }
    }
}

void BM_ReminderDueLabel(benchmark::State& state)
{
    for (auto _ : state)
        for (const QDateTime& date : dates)
            benchmark::DoNotOptimize(reminderDueLabel(date));
}

void BM_CalendarAdditions(benchmark::State& state)
{
    // The day is added in the calendar's zone, so the wall-clock time holds across a daylight
    // saving change; the zone conversion is timed too.
    for (auto _ : state)
        for (const Reminder& reminder : daily)
            benchmark::DoNotOptimize(reminder.fireDate.toTimeZone(calendar.zone).addDays(1));
}

void BM_NextFireDate(benchmark::State& state)
{
    for (auto _ : state)
        for (const Reminder& reminder : daily)
            benchmark::DoNotOptimize(nextFireDate(reminder, now, calendar));
}

} // namespace

BENCHMARK(BM_IcuFormatOnly)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_ReminderDueLabel)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_CalendarAdditions)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_NextFireDate)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->Repetitions(5);

int main(int argc, char** argv)
{
    // Set before anything here asks for local time, since both the calendar and now are taken from
    // it.
    qputenv("TZ", "Europe/Berlin");
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
    QCoreApplication app(argc, argv);
    Localization::shared().setLanguage(AppLanguage::english);

    calendar = ReminderCalendar::current();
    now = QDateTime::currentDateTime();
    // A panel's worth of dates around today, most of them further away than tomorrow.
    for (int i = 0; i < 1000; ++i)
        dates.push_back(now.addSecs(qint64(i - 500) * 1800 + i * 7));
    for (int i = 0; i < 200; ++i) {
        // Start times spread over some 17 hours (199 * 311 = 61,889 s). Stepping day by day from
        // here to now would take about 7,300 additions per reminder, far beyond the target of 5.
        const QDateTime fire = now.addYears(-20).addSecs(i * 311);
        daily.push_back(Reminder::fromDraft(
            {QStringLiteral("Stretch"), fire, {}, *ReminderRepeat::validated(QStringLiteral("daily")), {}}));
    }

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each ratio compares the fastest repetitions, the ones least disturbed by other load.
    const double icu = reporter.fastest("BM_IcuFormatOnly");
    const double labels = reporter.fastest("BM_ReminderDueLabel");
    const double additions = reporter.fastest("BM_CalendarAdditions");
    const double next = reporter.fastest("BM_NextFireDate");
    if (icu > 0 && labels > 0)
        std::printf("reminderDueLabel / ICU format: %.2f× (target ≤ 1.50×)\n", labels / icu);
    if (additions > 0 && next > 0)
        std::printf("nextFireDate / calendar addition: %.2f× (target ≤ 5.00×)\n", next / additions);
    return 0;
}
