/*
 * Checks how Metrics gathers counts in the open day's bucket, closes that day into a queued
 * packet, and keeps both in metrics.json for the next Metrics to load. Tests that need a quiet
 * queue store an install ID and first day beforehand; without them start() announces a first
 * launch. Day rollover, the delayed save and the first-days timer all run on the manual clock, so
 * a test advances it to make them happen. The closing tests hinder the file itself, by a full
 * disk, a blocked rename or missing read permission, and check that the stored bytes survive.
 */
#include "MetricsFixture.h"

#include "foundation/UuidSource.h"
#include "support/PrivateNamespace.h"
#include "support/SmallDisk.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

using namespace vorlex;
using namespace std::chrono_literals;
using test::MetricsTest;

namespace {

// Creates missing parent folders first, since the data folder may not exist before a Metrics has
// saved. The QFile closes on return, so the bytes are on disk before a Metrics reads them. A
// failed ASSERT leaves this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString localDay(int month, int day) { return QDate(2026, month, day).toString(QStringLiteral("yyyy-MM-dd")); }

// A stored file of an open day and queued days that have not gone out yet, several pages long.
QByteArray storedDays()
{
    QByteArray queue;
    for (int day = 1; day <= 6; ++day) {
        // One packet is 1530 bytes, which base64 turns into 2040, so six of them make the file a
        // little over 12 KB.
        const QByteArray packet = R"({"day":"2026-03-0)" + QByteArray::number(day) + R"(","note":")"
                                  + QByteArray(1500, 'x') + "\"}";
        // A queue entry is the base64 text of a packet's JSON, stored as a string rather than as a
        // nested object.
        queue += (day > 1 ? "," : "") + ('"' + packet.toBase64() + '"');
    }
    return R"({"bucket":{"day":"2026-03-10","runs":{"chat":4}},"queue":[)" + queue + "]}";
}

} // namespace

TEST(MetricsKeys, HistogramKeyNamesTheIntervalThatHoldsTheValue)
{
    const std::vector<double> run{5, 15, 45};
    // A bound belongs to the interval above it: 5 gives run_s_5_15 and 45 gives run_s_45plus.
    // Below the first bound the key is lt5, and negative zero lands there without a sign.
    const std::pair<double, const char*> cases[] = {
        {3, "run_s_lt5"},        {0, "run_s_lt5"},        {-0.0, "run_s_lt5"},     {5, "run_s_5_15"},
        {14.9, "run_s_5_15"},    {15, "run_s_15_45"},     {44.9, "run_s_15_45"},   {45, "run_s_45plus"},
        {1e9, "run_s_45plus"},
    };
    for (const auto& [value, key] : cases)
        EXPECT_EQ(Metrics::histogramKey(QStringLiteral("run_s"), value, run), QString::fromLatin1(key)) << value;
    // The dot of a fractional bound becomes an underscore in the key, so the interval from 2.5 to
    // 10 reads 2_5_10.
    EXPECT_EQ(Metrics::histogramKey(QStringLiteral("N"), 3.0, {2.5, 10}), QStringLiteral("N_2_5_10"));
    EXPECT_EQ(Metrics::histogramKey(QStringLiteral("N"), 1.0, {2.5, 10}), QStringLiteral("N_lt2_5"));
    EXPECT_EQ(Metrics::histogramKey(QStringLiteral("local_tps"), 31, {5, 15, 30}), QStringLiteral("local_tps_30plus"));
}

TEST(MetricsKeys, StepsSummaryTakesRoundedPercentiles)
{
    // The values are ranked first: of 1, 2, 3, 4 the median index is 0.5 × 3 = 1.5, rounded to 2,
    // which holds 3. For p95, 0.95 × 3 = 2.85 rounds to index 3, which holds 4.
    EXPECT_EQ(Metrics::stepsSummary({4, 1, 3, 2}), JSONValue::object({{"p50", 3}, {"p95", 4}, {"runs", 4}}));
    EXPECT_EQ(Metrics::stepsSummary({7}), JSONValue::object({{"p50", 7}, {"p95", 7}, {"runs", 1}}));
    // A day without runs gives an empty object, not percentiles of zero.
    EXPECT_EQ(Metrics::stepsSummary({}), JSONValue(JSONValue::Object()));
    // n = 3: p50 is index 1, and 0.95 × 2 = 1.9 rounds to index 2.
    EXPECT_EQ(Metrics::stepsSummary({10, 30, 20}), JSONValue::object({{"p50", 20}, {"p95", 30}, {"runs", 3}}));
}

TEST(MetricsKeys, SystemVersionAndChipComeFromTheirFiles)
{
    // The value may be bare or in either kind of quotes. The result has two parts: 12 is filled up
    // to 12.0, 3.18.4 is cut to 3.18, and a missing VERSION_ID gives 0.0.
    const std::pair<const char*, const char*> releases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n", "12.0"},
        {"VERSION_ID=22.04\n", "22.04"},
        {"VERSION_ID='3.18.4'\n", "3.18"},
        {"NAME=\"Debian GNU/Linux\"\n", "0.0"},
    };
    for (const auto& [text, version] : releases)
        EXPECT_EQ(Metrics::osVersion(QString::fromLatin1(text)), QString::fromLatin1(version)) << text;

    // The first model name wins, so the second processor's entry has no effect.
    EXPECT_EQ(Metrics::chipName(QStringLiteral("processor\t: 0\nmodel name\t: Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz\n"
                                               "processor\t: 1\nmodel name\t: other\n")),
              QStringLiteral("Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz"));
    // Without a model name line the chip is a question mark, which keeps the field non-empty in
    // the packet.
    EXPECT_EQ(Metrics::chipName(QStringLiteral("processor\t: 0\nBogoMIPS\t: 48.00\n")), QStringLiteral("?"));
}

TEST_F(MetricsTest, CountsLandInTheOpenDay)
{
    // start() is not called here: counts reach the bucket of a Metrics that has merely been
    // constructed.
    Metrics& m = make();
    m.increment(Metrics::Counter::runs, QStringLiteral("chat"));
    m.increment(Metrics::Counter::runs, QStringLiteral("chat"));
    m.increment(Metrics::Counter::tools, QStringLiteral("click"));
    m.increment(Metrics::Counter::errors, QStringLiteral("provider_503"));
    m.recordDuration(QStringLiteral("run_s"), 14.9, {5, 15, 45});
    // Negative, NaN and infinite durations fit no interval and must leave perf untouched.
    for (double ignored : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        m.recordDuration(QStringLiteral("run_s"), ignored, {5, 15, 45});
    // A negative part counts as 0 while the call itself still counts. With the next line, in is
    // 100 + 1 = 101, out 0 + 2 = 2, cache_read 7 + 3 = 10, cache_write 0 + 4 = 4, and calls 2.
    m.recordTokens(100, -5, 7, -1);
    m.recordTokens(1, 2, 3, 4);
    // One run more than the step list holds, with step counts 0 to 500.
    for (int i = 0; i < 501; ++i)
        m.recordRun(i, true);
    // A count from another thread arrives through the main thread's event loop.
    std::thread([&] { m.increment(Metrics::Counter::perf, QStringLiteral("model_load_ok")); }).join();
    // join() has made sure that the other thread's count is already posted, so delivering the
    // posted events once is enough to bring it into the bucket.
    QCoreApplication::sendPostedEvents();

    const Metrics::Bucket& b = m.bucket();
    EXPECT_EQ(b.day, localDay(3, 10));
    EXPECT_EQ(b.runs, (std::map<QString, int64_t>{{QStringLiteral("chat"), 2}, {QStringLiteral("hit_limit"), 501}}));
    EXPECT_EQ(b.tools, (std::map<QString, int64_t>{{QStringLiteral("click"), 1}}));
    EXPECT_EQ(b.errors, (std::map<QString, int64_t>{{QStringLiteral("provider_503"), 1}}));
    EXPECT_EQ(b.perf, (std::map<QString, int64_t>{{QStringLiteral("run_s_5_15"), 1}, {QStringLiteral("model_load_ok"), 1}}));
    EXPECT_EQ(b.tokens, (std::map<QString, int64_t>{{QStringLiteral("in"), 101},
                                                    {QStringLiteral("out"), 2},
                                                    {QStringLiteral("cache_read"), 10},
                                                    {QStringLiteral("cache_write"), 4},
                                                    {QStringLiteral("calls"), 2}}));
    // The list stops at 500 entries and keeps the earliest: the last is 499, and the 501st run's
    // value of 500 is left out. The hit_limit counter has no such cap and reaches 501.
    EXPECT_EQ(b.steps.size(), 500u);
    EXPECT_EQ(b.steps.back(), 499);
}

TEST_F(MetricsTest, NothingIsCountedStoredOrKeptWhileOff)
{
    // Leftovers of a time when statistics were on: ID, first day and a stored bucket. start() must
    // erase them all, not just refrain from adding to them.
    settings.set(QStringLiteral("metricsInstallID"), JSONValue("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    settings.set(QStringLiteral("metricsFirstSeen"), JSONValue("2026-03-01"));
    settings.set(QStringLiteral("analyticsEnabled"), JSONValue(false));
    writeFile(metricsFile(), R"({"bucket":{"day":"2026-03-09","runs":{"chat":3}},"queue":[]})");

    Metrics& m = make();
    m.start();
    EXPECT_FALSE(QFile::exists(metricsFile()));
    EXPECT_FALSE(settings.hasStoredValue(QStringLiteral("metricsInstallID")));
    EXPECT_FALSE(settings.hasStoredValue(QStringLiteral("metricsFirstSeen")));
    EXPECT_FALSE(m.installID());

    m.increment(Metrics::Counter::runs, QStringLiteral("chat"));
    m.recordRun(3, true);
    m.recordTokens(1, 1, 1, 1);
    // Even an explicit save must not bring the file back while the setting is off.
    m.save();
    clock.advance(1h);
    // The bucket still has its day, but its six collections are empty.
    EXPECT_EQ(m.bucket(), (Metrics::Bucket{localDay(3, 10), {}, {}, {}, {}, {}, {}}));
    EXPECT_FALSE(QFile::exists(metricsFile()));
    // Neither a rollover nor a delayed save may be waiting.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(MetricsTest, FirstLaunchMakesAnInstallIdAndAnnouncesIt)
{
    Metrics& m = make();
    m.start();
    const std::optional<QString> id = m.installID();
    ASSERT_TRUE(id);
    // The ID is kept in upper case, the form the other tests store in the settings.
    EXPECT_EQ(*id, id->toUpper());
    EXPECT_TRUE(UuidSource::parse(QStringView(*id)));
    EXPECT_EQ(settings.string(QStringLiteral("metricsFirstSeen")), localDay(3, 10));
    EXPECT_EQ(logText().count(QStringLiteral("Anonim kurulum kimliği üretildi (ilk açılış).")), 1);

    // No endpoint is set: the announcement waits in the queue.
    ASSERT_EQ(m.queuedPackets().size(), 1u);
    // The announcement is an ordinary packet for today whose counts are still empty, so its
    // objects are present but have no members.
    const JSONValue packet = m.queuedPackets().front();
    EXPECT_EQ(text(packet, "iid"), *id);
    EXPECT_EQ(text(packet, "day"), localDay(3, 10));
    EXPECT_EQ(*packet.member("runs"), JSONValue(JSONValue::Object()));
    EXPECT_EQ(*packet.member("steps"), JSONValue(JSONValue::Object()));
    // The rollover timer and the first-days timer.
    EXPECT_EQ(clock.pendingTimers(), 2);

    // The ID now exists, so starting again is no first launch: it keeps the ID and queues no
    // second announcement.
    m.start();
    EXPECT_EQ(m.installID(), id);
    EXPECT_EQ(m.queuedPackets().size(), 1u);
    EXPECT_EQ(clock.pendingTimers(), 2) << "a second start replaces the timers";
}

TEST_F(MetricsTest, FirstDaysEndAfterTheDayAfterTheFirstLaunch)
{
    // The clock stands at 10 March, so a first day of 9 March is yesterday and still within the
    // first days, while 8 March is past them.
    settings.set(QStringLiteral("metricsInstallID"), JSONValue("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    settings.set(QStringLiteral("metricsFirstSeen"), JSONValue(localDay(3, 9)));
    make().start();
    EXPECT_EQ(clock.pendingTimers(), 2) << "the day after the first launch";

    settings.set(QStringLiteral("metricsFirstSeen"), JSONValue(localDay(3, 8)));
    // make() replaces the earlier Metrics, so a count of 1 also shows that the old one's two
    // timers went away with it.
    make().start();
    EXPECT_EQ(clock.pendingTimers(), 1) << "only the rollover timer";
}

TEST_F(MetricsTest, CountAfterMidnightClosesThePreviousDay)
{
    // The clock is set before make(), because a Metrics takes its day from the clock when it is
    // constructed.
    clock.setNow(QDateTime(QDate(2026, 3, 10), QTime(23, 58), Qt::LocalTime));
    Metrics& m = make();
    m.start();
    m.increment(Metrics::Counter::runs, QStringLiteral("chat"));
    // Three minutes from 23:58 lead to 00:01, so the next count belongs to 11 March.
    clock.advance(3min);
    m.increment(Metrics::Counter::runs, QStringLiteral("agent"));

    EXPECT_EQ(m.bucket().day, localDay(3, 11));
    EXPECT_EQ(m.bucket().runs, (std::map<QString, int64_t>{{QStringLiteral("agent"), 1}}));
    const std::vector<JSONValue> queue = m.queuedPackets();
    ASSERT_EQ(queue.size(), 2u) << "the announcement and the closed day";
    // The closed packet bears the day its counts were made on, not the day on which it was closed.
    EXPECT_EQ(text(queue[1], "day"), localDay(3, 10));
    EXPECT_EQ(*queue[1].member("runs"), JSONValue::object({{"chat", 1}}));
    EXPECT_EQ(text(queue[1], "first_seen"), localDay(3, 10));
}

TEST_F(MetricsTest, QueueKeepsTheNewestFourteenDays)
{
    settings.set(QStringLiteral("metricsInstallID"), JSONValue("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    settings.set(QStringLiteral("metricsFirstSeen"), JSONValue("2026-01-01"));
    Metrics& m = make();
    m.start();
    // The rollover timer alone closes each day.
    for (int day = 0; day < 20; ++day)
        clock.advance(24h);
    const std::vector<JSONValue> queue = m.queuedPackets();
    // Twenty rollovers close 10 to 29 March. The queue holds 14, so the six oldest are dropped and
    // 16 March is at the head.
    ASSERT_EQ(queue.size(), 14u);
    EXPECT_EQ(text(queue.front(), "day"), localDay(3, 16));
    EXPECT_EQ(text(queue.back(), "day"), localDay(3, 29));
}

TEST_F(MetricsTest, FileIsWrittenTenSecondsAfterTheLastCount)
{
    Metrics& m = make();
    m.start();
    // Removed after the start, so that a file seen later can come only from the delayed save.
    QFile::remove(metricsFile());
    m.increment(Metrics::Counter::runs, QStringLiteral("chat"));
    clock.advance(9s);
    // A second count restarts the ten seconds. At 18 s the first count's wait would long be over,
    // yet the file must be missing; it appears at 19 s, ten seconds after this count.
    m.increment(Metrics::Counter::runs, QStringLiteral("chat"));
    clock.advance(9s);
    EXPECT_FALSE(QFile::exists(metricsFile()));
    clock.advance(1s);
    ASSERT_TRUE(QFile::exists(metricsFile()));

    const QByteArray bytes = readFile(metricsFile());
    // The comparison is on raw bytes, so it also fixes the order of the keys and that empty
    // collections are written out rather than omitted.
    EXPECT_TRUE(bytes.startsWith(R"({"bucket":{"day":")" + localDay(3, 10).toUtf8()
                                 + R"(","runs":{"chat":2},"tools":{},"errors":{},"perf":{},"steps":[],"tokens":{}},"queue":[")"))
        << bytes.toStdString();
    const JSONValue stored = JSONValue::parse(bytes);
    const QByteArray packet = QByteArray::fromBase64(stored.member("queue")->arrayValue()->front().toQString().toLatin1());
    EXPECT_EQ(JSONValue::parse(packet), m.queuedPackets().front());

    // A new process picks up where this one stopped.
    Metrics& next = make();
    // make() has destroyed the first Metrics, so m must not be used from here on. The stored
    // bucket is of the same day and goes on at 2, and the ID in the settings prevents another
    // announcement.
    next.start();
    EXPECT_EQ(next.bucket().runs, (std::map<QString, int64_t>{{QStringLiteral("chat"), 2}}));
    EXPECT_EQ(next.queuedPackets().size(), 1u);
}

TEST_F(MetricsTest, StoredFileIsReadByTheBucketRules)
{
    settings.set(QStringLiteral("metricsInstallID"), JSONValue("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    settings.set(QStringLiteral("metricsFirstSeen"), JSONValue("2026-01-01"));
    const QByteArray packet = QByteArray(R"({"day":"2026-03-01","runs":{}})").toBase64();
    // Valid base64 and valid JSON, but an array: this entry is dropped alone, without spoiling the
    // rest of the file.
    const QByteArray notAnObject = QByteArray("[1,2]").toBase64();
    struct Case {
        const char* name;
        QByteArray file;
        bool decodes;
    };
    // The bucket's day and the queue are required, the bucket's other fields are not. A count that
    // is no whole number rejects the file as a whole. The day in these buckets is the clock's, so
    // a bucket that decodes stays open instead of being closed into the queue.
    const Case cases[] = {
        {"missing fields load empty",
         R"({"bucket":{"day":"2026-03-10","runs":{"chat":4}},"queue":[")" + packet + R"(",")" + notAnObject + R"("]})", true},
        {"no day", R"({"bucket":{"runs":{"chat":4}},"queue":[]})", false},
        {"no queue", R"({"bucket":{"day":"2026-03-10","runs":{"chat":4}}})", false},
        {"fractional count", R"({"bucket":{"day":"2026-03-10","runs":{"chat":1.5}},"queue":[]})", false},
        {"not JSON", "{\"bucket\":", false},
    };
    for (const Case& c : cases) {
        // Clears the folder between cases, or a .corrupt file from the case before could pass for
        // this one's.
        QDir(Paths::dataDir()).removeRecursively();
        writeFile(metricsFile(), c.file);
        Metrics& m = make();
        m.start();
        if (c.decodes) {
            EXPECT_EQ(m.bucket().runs, (std::map<QString, int64_t>{{QStringLiteral("chat"), 4}})) << c.name;
            EXPECT_TRUE(m.bucket().steps.empty()) << c.name;
            ASSERT_EQ(m.queuedPackets().size(), 1u) << c.name << ": the entry that is no object is dropped";
            EXPECT_EQ(text(m.queuedPackets()[0], "day"), QStringLiteral("2026-03-01"));
        } else {
            EXPECT_TRUE(m.bucket().runs.empty()) << c.name;
            // The undecodable bytes are kept unchanged beside the new file instead of being
            // overwritten.
            EXPECT_EQ(readFile(metricsFile() + QStringLiteral(".corrupt")), c.file) << c.name << ": set aside";
            m.increment(Metrics::Counter::runs, QStringLiteral("agent"));
            m.save();
            // The count in the stored file must not reappear: just the new one is written.
            EXPECT_EQ(JSONValue::parse(readFile(metricsFile())).member("bucket")->member("runs")->jsonString(),
                      R"({"agent":1})")
                << c.name << ": counting starts afresh";
        }
    }
}

TEST_F(MetricsTest, PastBucketFromTheFileIsClosedAtStart)
{
    settings.set(QStringLiteral("metricsInstallID"), JSONValue("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    settings.set(QStringLiteral("metricsFirstSeen"), JSONValue("2026-01-01"));
    writeFile(metricsFile(), R"({"bucket":{"day":"2026-03-07","runs":{"chat":4},"steps":[4,1,3,2]},"queue":[]})");
    Metrics& m = make();
    m.start();
    EXPECT_EQ(m.bucket().day, localDay(3, 10));
    // One packet for the bucket that was stored; the empty days of 8 and 9 March get none.
    ASSERT_EQ(m.queuedPackets().size(), 1u);
    const JSONValue packet = m.queuedPackets().front();
    EXPECT_EQ(text(packet, "day"), QStringLiteral("2026-03-07"));
    // The raw step list is summarised when the day is closed: 4, 1, 3, 2 become a median of 3 and
    // a p95 of 4.
    EXPECT_EQ(*packet.member("steps"), JSONValue::object({{"p50", 3}, {"p95", 4}, {"runs", 4}}));
}

TEST_F(MetricsTest, PacketCarriesTheSnapshotAndTheMachine)
{
    settings.set(QStringLiteral("metricsInstallID"), JSONValue("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    Metrics& m = make();
    Metrics::Bucket bucket{QStringLiteral("2026-03-09"), {{QStringLiteral("chat"), 2}}, {}, {}, {}, {}, {}};

    // buildPacket() needs no start() and works without a snapshot callback.
    const JSONValue bare = m.buildPacket(bucket);
    EXPECT_EQ(text(bare, "iid"), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(text(bare, "first_seen"), localDay(3, 10)) << "today without a stored first day";
    EXPECT_EQ(text(bare, "app"), QStringLiteral("0.1.0"));
    EXPECT_EQ(bare.member("build")->intValue(), 100);
    // The fallback of -1 makes a missing or non-integer value fail the check, while 0 passes.
    EXPECT_GE(bare.member("ram")->intValue().value_or(-1), 0);
    EXPECT_FALSE(text(bare, "os").isEmpty());
    EXPECT_FALSE(text(bare, "chip").isEmpty());
    // Collections are sent as empty objects when there is nothing to tell, whereas the single
    // values below are left out as keys.
    for (const char* empty : {"perms", "features", "checklist", "tools", "errors", "perf", "tokens", "steps"})
        EXPECT_EQ(*bare.member(empty), JSONValue(JSONValue::Object())) << empty;
    for (const char* absent : {"provider", "model", "dictation", "voice", "lang", "onboarding"})
        EXPECT_EQ(bare.member(absent), nullptr) << absent;

    // The callback is asked when a packet is built, so the same bucket now yields a fuller packet.
    // model is left unset here to show that its key stays out even when a snapshot exists.
    m.snapshot = [] {
        Metrics::Snapshot s;
        s.provider = QStringLiteral("claude");
        s.voice = QStringLiteral("local");
        s.onboarding = QStringLiteral("step-2");
        s.perms = {{QStringLiteral("ax"), true}, {QStringLiteral("mic"), false}};
        s.features = {{QStringLiteral("meetings"), 3}};
        s.checklist = {{QStringLiteral("done"), 4}, {QStringLiteral("total"), 11}};
        return s;
    };
    const JSONValue full = m.buildPacket(bucket);
    EXPECT_EQ(text(full, "provider"), QStringLiteral("claude"));
    EXPECT_EQ(text(full, "voice"), QStringLiteral("local"));
    EXPECT_EQ(text(full, "onboarding"), QStringLiteral("step-2"));
    EXPECT_EQ(full.member("model"), nullptr);
    EXPECT_EQ(*full.member("perms"), JSONValue::object({{"ax", true}, {"mic", false}}));
    EXPECT_EQ(*full.member("features"), JSONValue::object({{"meetings", 3}}));
    EXPECT_EQ(*full.member("checklist"), JSONValue::object({{"done", 4}, {"total", 11}}));
    EXPECT_EQ(*full.member("runs"), JSONValue::object({{"chat", 2}}));
}

TEST_F(MetricsTest, DisableAndEraseForgetsEverything)
{
    Metrics& m = make();
    m.start();
    m.increment(Metrics::Counter::runs, QStringLiteral("chat"));
    // Saved by hand, so that there is a file for the erase to remove.
    m.save();
    ASSERT_TRUE(QFile::exists(metricsFile()));

    m.disableAndErase();
    EXPECT_FALSE(QFile::exists(metricsFile()));
    EXPECT_FALSE(settings.hasStoredValue(QStringLiteral("metricsInstallID")));
    EXPECT_FALSE(settings.hasStoredValue(QStringLiteral("metricsFirstSeen")));
    EXPECT_TRUE(m.queuedPackets().empty());
    EXPECT_TRUE(m.bucket().runs.empty());
    // The erase cancels the rollover and first-days timers too, so nothing is left to write the
    // file again.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// The shared statistics outlive every test's clock: a save that was due is written when its
// clock goes, and the day's timers go on on the next clock (a timer left on the dead clock
// would be touched by the next count).
TEST(MetricsClock, TimersMoveToEachNewClock)
{
    SettingsStore settings(test::TemporaryHome::path() + QStringLiteral("/.config/Vorlex/settings.json"));
    AppSettings app(settings);
    const QDateTime morning(QDate(2026, 3, 10), QTime(9, 15), Qt::LocalTime);
    // Held by pointer so that this clock can be destroyed in mid-test while the Metrics lives on.
    auto first = std::make_unique<test::ManualClock>(morning);
    // Past its first days, so only the day's rollover timer runs, whatever clock reads the date.
    settings.set(QStringLiteral("metricsInstallID"), JSONValue("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    settings.set(QStringLiteral("metricsFirstSeen"), JSONValue("2020-01-01"));
    Metrics metrics(settings);
    metrics.start();
    const int dayTimers = first->pendingTimers();
    ASSERT_EQ(dayTimers, 1);
    metrics.increment(Metrics::Counter::runs, QStringLiteral("chat"));
    ASSERT_EQ(first->pendingTimers(), dayTimers + 1) << "the save waits on the clock";
    // Removed so that the file read after the reset can come only from the save made as the clock
    // goes.
    QFile::remove(metrics.filePath());

    first.reset();
    // A missing bucket or runs object yields an empty value, so the comparison fails instead of
    // dereferencing null.
    const auto storedRuns = [&] {
        QFile file(metrics.filePath());
        const JSONValue stored = JSONValue::parse(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        const JSONValue* runs = stored.member("bucket") ? stored.member("bucket")->member("runs") : nullptr;
        return runs ? *runs : JSONValue();
    };
    EXPECT_EQ(storedRuns(), JSONValue::object({{"chat", 1}})) << "the due save was made when its clock went";

    // The same morning again, so the bucket's day is still open and no rollover mixes into the
    // timer count.
    test::ManualClock second(morning);
    EXPECT_EQ(second.pendingTimers(), dayTimers) << "the day's timers run on the new clock";
    metrics.increment(Metrics::Counter::runs, QStringLiteral("chat"));
    second.advance(10s);
    // The total of 2 shows that the bucket in memory outlived the change of clocks.
    EXPECT_EQ(storedRuns(), JSONValue::object({{"chat", 2}}));
}

TEST_F(MetricsTest, AFullDiskKeepsTheStoredDaysWhole)
{
    // The rest runs only where the helper returns true; otherwise the test ends here.
    if (!test::inPrivateNamespace({QStringLiteral("-rm")}))
        return;
    settings.set(QStringLiteral("metricsInstallID"), JSONValue("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    settings.set(QStringLiteral("metricsFirstSeen"), JSONValue("2026-01-01"));
    // The small disk must be in place before the file is written, so that the stored days lie on
    // it.
    test::SmallDisk disk(Paths::dataDir(), 128 * 1024);
    writeFile(metricsFile(), storedDays());
    Metrics& m = make();
    m.start();
    ASSERT_EQ(m.queuedPackets().size(), 6u);

    // Room for the first page of the new file only.
    disk.fill(4096);
    m.increment(Metrics::Counter::runs, QStringLiteral("chat"));
    m.save();
    // The file must match byte for byte. Emptying it and writing in place would have lost the
    // queue as soon as space ran out.
    EXPECT_EQ(readFile(metricsFile()), storedDays());

    disk.release();
    m.save();
    const JSONValue stored = JSONValue::parse(readFile(metricsFile()));
    // The failed save left the new count in memory: 4 stored runs + 1 = 5 are written once there
    // is room.
    EXPECT_EQ(stored.member("bucket")->member("runs")->jsonString(), R"({"chat":5})");
    EXPECT_EQ(stored.member("queue")->arrayValue()->size(), 6u);
}

TEST_F(MetricsTest, AnUndecodableFileThatCannotBeMovedAsideIsKept)
{
    if (!test::inPrivateNamespace({QStringLiteral("-rm")}))
        return;
    const QByteArray broken = "{\"bucket\":";
    writeFile(metricsFile(), broken);
    // The file is bound onto itself, which makes it a mount point with unchanged content. The
    // encoded path is held in a variable because both the mount and the unmount need it.
    const QByteArray path = QFile::encodeName(metricsFile());
    // A mount point cannot be renamed.
    ASSERT_EQ(::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr), 0);
    Metrics& m = make();
    m.start();
    m.increment(Metrics::Counter::runs, QStringLiteral("chat"));
    m.save();
    EXPECT_EQ(m.bucket().runs, (std::map<QString, int64_t>{{QStringLiteral("chat"), 1}})) << "counting goes on in memory";
    ::umount(path.constData());
    EXPECT_EQ(readFile(metricsFile()), broken);
    // Hidden files are listed too, so neither a set-aside copy nor a temporary file may be left
    // behind.
    EXPECT_EQ(QDir(Paths::dataDir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("metrics.json")});
}

// A root-owned 0600 file in a folder everyone may write to, read as "nobody".
TEST_F(MetricsTest, AFileThatCannotBeReadIsNeverWrittenOver)
{
    constexpr const char* kFolderVariable = "VORLEX_TEST_DATA_HOME";
    // The branch for the run as the other user: it counts and saves, and the run that started it
    // checks the file afterwards.
    if (test::inOtherUserRun()) {
        // Set before make(), so that the data folder is already the shared one when the Metrics
        // looks for its file.
        qputenv("XDG_DATA_HOME", qgetenv(kFolderVariable));
        Metrics& m = make();
        m.start();
        m.increment(Metrics::Counter::runs, QStringLiteral("chat"));
        m.save();
        EXPECT_EQ(m.bucket().runs, (std::map<QString, int64_t>{{QStringLiteral("chat"), 1}}));
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can own a file that another user cannot read";
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vorlex-shared-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("Vorlex"));
    const QString file = folder + QStringLiteral("/metrics.json");
    writeFile(file, storedDays());
    // Both folders need opening, as QTemporaryDir creates its own for the owner alone. With write
    // permission on the folder the other user could rename or replace the file without being able
    // to read it, so the file mode by itself does not protect the content.
    for (const QString& path : {home.path(), folder})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);

    test::runAsOtherUser(kFolderVariable, home.path());
    EXPECT_EQ(readFile(file), storedDays());
    // The single entry shows that the unreadable file was not set aside and that no temporary file
    // remains.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("metrics.json")});
}
