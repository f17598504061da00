/*
 * Counts usage into a bucket for the current local day, turns closed days into JSON packets and
 * posts them oldest first. A recorded count moves to the object's thread, closes a past day, lands
 * in m_bucket and arms a delayed save. enqueue gives a packet its sequence number, saves the file
 * and calls flush, which hands a copy of the queue to the send coroutine; delivered packets then
 * leave m_queue by that number. start must load the file before it closes a day, because closing
 * one saves the queue and would replace the stored one.
 */
#include "metrics/Metrics.h"

#include "metrics/MakerHost.h"

#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/CorruptFile.h"
#include "foundation/AppVersion.h"
#include "foundation/AtomicFile.h"
#include "foundation/AwaitReply.h"
#include "foundation/Executor.h"
#include "foundation/JSONWriter.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "foundation/UuidSource.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

const QString kEnabledKey = QStringLiteral("analyticsEnabled");
const QString kInstallIDKey = QStringLiteral("metricsInstallID");
const QString kFirstSeenKey = QStringLiteral("metricsFirstSeen");
const QString kHostKey = QStringLiteral("metricsHost");

// Each packet takes one slot, be it a closed day or a picture of the open one, so 14 packets need
// not mean 14 days.
constexpr size_t kQueueLimit = 14;
// recordRun stops adding step counts here, while its hit_limit counter goes on.
constexpr size_t kStepsLimit = 500;
constexpr Clock::Duration kSaveDelay = 10s;
constexpr Clock::Duration kRolloverInterval = 1800s;
constexpr Clock::Duration kFirstDaysInterval = 300s;
// Limit for one packet, not for a whole run: send arms it anew for each post, and a packet that
// times out ends the run.
constexpr Clock::Duration kSendTimeout = 20s;

JSONValue counts(const std::map<QString, int64_t>& map)
{
    JSONValue::Object object;
    for (const auto& [key, value] : map)
        object.insert_or_assign(key.toStdString(), JSONValue(value));
    return JSONValue(std::move(object));
}

void writeCounts(JSONWriter& writer, const std::map<QString, int64_t>& map)
{
    writer.beginObject();
    for (const auto& [key, value] : map)
        writer.key(key.toStdString()).value(value);
    writer.endObject();
}

// A whole number; stored counts are never fractions.
std::optional<int64_t> wholeNumber(const JSONValue& value)
{
    const std::optional<double> number = value.numberValue();
    // 9007199254740992 is 2^53; beyond it a double no longer holds every integer exactly, and the
    // bound also keeps the cast below in range. 3.0 gives 3, while 3.5 and 1e16 give nullopt. NaN
    // fails as well, since it is unequal to itself.
    if (!number || std::trunc(*number) != *number || std::fabs(*number) > 9007199254740992.0)
        return std::nullopt;
    return int64_t(*number);
}

// A bucket field that may be missing (then empty) but, when there, has the right type.
std::map<QString, int64_t> readCounts(const JSONValue::Object& bucket, std::string_view key)
{
    std::map<QString, int64_t> map;
    const JSONValue* value = bucket.find(key);
    if (!value)
        return map;
    const JSONValue::Object* object = value->objectValue();
    // The throw ends in load, which then gives up the whole file and not just this map.
    if (!object)
        throw AppError(QStringLiteral("\"%1\" is not an object").arg(QLatin1StringView(key.data(), key.size())));
    for (const auto& [name, count] : *object) {
        const std::optional<int64_t> number = wholeNumber(count);
        if (!number)
            throw AppError(QStringLiteral("a count in \"%1\" is not an integer").arg(QLatin1StringView(key.data(), key.size())));
        map.emplace(QString::fromStdString(name), *number);
    }
    return map;
}

// Fills a local bucket and returns it when complete, so a throw halfway leaves m_bucket as it was.
// Only "day" must be present; the other fields may be missing but not of a wrong type.
Metrics::Bucket readBucket(const JSONValue& value)
{
    const JSONValue::Object* object = value.objectValue();
    if (!object)
        throw AppError(QStringLiteral("\"bucket\" is missing"));
    const JSONValue* day = object->find("day");
    if (!day || !day->isString())
        throw AppError(QStringLiteral("\"day\" is missing"));
    Metrics::Bucket bucket;
    bucket.day = day->toQString();
    bucket.runs = readCounts(*object, "runs");
    bucket.tools = readCounts(*object, "tools");
    bucket.errors = readCounts(*object, "errors");
    bucket.perf = readCounts(*object, "perf");
    bucket.tokens = readCounts(*object, "tokens");
    if (const JSONValue* steps = object->find("steps")) {
        const JSONValue::Array* items = steps->arrayValue();
        if (!items)
            throw AppError(QStringLiteral("\"steps\" is not an array"));
        for (const JSONValue& item : *items) {
            const std::optional<int64_t> number = wholeNumber(item);
            if (!number)
                throw AppError(QStringLiteral("a step count is not an integer"));
            bucket.steps.push_back(*number);
        }
    }
    return bucket;
}

// A file that cannot be opened and an empty one both give an empty string; systemOSVersion takes
// that as the sign to try its second path.
QString readWholeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString edgeText(double edge)
{
    // Whole edges are written without a decimal part, so 5.0 gives "5"; the bound keeps the cast
    // to int64_t in range. Other edges get the shortest text that reads back the same, so 0.25
    // gives "0_25".
    if (std::trunc(edge) == edge && std::fabs(edge) < 1e15)
        return QString::number(int64_t(edge));
    return QString::number(edge, 'g', QLocale::FloatingPointShortest).replace(QLatin1Char('.'), QLatin1Char('_'));
}

// Picks the nearest stored value and does not interpolate. The values must be in ascending order
// and there must be at least one, because size() - 1 wraps around on an empty vector. With 2, 4,
// 9, 20 the fraction 0.5 gives index 1.5, rounded to 2, so 9; 0.95 gives 2.85, rounded to 3, so
// 20.
int64_t percentile(const std::vector<int64_t>& sorted, double fraction)
{
    const double index = std::round(fraction * double(sorted.size() - 1));
    return sorted[size_t(std::clamp(index, 0.0, double(sorted.size() - 1)))];
}

} // namespace

// Starts with an empty bucket for today. The stored file comes in with start, not here, and no
// timer is armed until a count or start does so.
Metrics::Metrics(SettingsStore& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_bucket(emptyBucket())
    , m_network(new QNetworkAccessManager(this))
{
    // Clocks are replaced on the main thread (tests install their own); the timers follow.
    m_clockHook = Clock::onReplaced([this] {
        // A blocking queued call to the object's own thread would deadlock, hence the direct call
        // there. From another thread the caller waits until the timers have moved.
        if (thread() == QThread::currentThread())
            moveTimersToNewClock();
        else
            QMetaObject::invokeMethod(this, [this] { moveTimersToNewClock(); }, Qt::BlockingQueuedConnection);
    });
}

QString Metrics::filePath() const { return Paths::dataDir() + QStringLiteral("/metrics.json"); }

// No timer may outlive the clock that armed it: a pending save is made now, and the day's
// timers start again on the new clock.
void Metrics::moveTimersToNewClock()
{
    if (m_saveTimer)
        save();
    if (m_rolloverTimer)
        armRolloverTimer();
    if (m_firstDaysTimer)
        scheduleFirstDaysTimer();
}

// send also checks a QPointer to this object after its wait, for the case that it resumes when the
// object is gone.
Metrics::~Metrics() { m_sendJob.cancel(); }

Metrics& Metrics::shared()
{
    // C++ runs the initializer of a local static once, even when several threads arrive together.
    // The object has no parent, since Qt cannot move a child object to another thread, and the
    // application object must exist by now because its thread is read here.
    static Metrics* metrics = [] {
        auto* made = new Metrics(AppSettings::shared().defaults());
        // Counts may come first from any thread; the state belongs to the main thread.
        made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return *metrics;
}

bool Metrics::analyticsOn() const { return m_settings.boolean(kEnabledKey); }

Metrics::Bucket Metrics::emptyBucket() const { return Bucket{dayKey(Clock::sharedNow()), {}, {}, {}, {}, {}, {}}; }

// Days are compared as these texts, so both sides of a comparison have to come from here.
QString Metrics::dayKey(const QDateTime& date) { return date.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")); }

// On the object's own thread the change is made before the call returns; from another thread it is
// posted. The analytics switch and the day are read when the change runs, so a count posted just
// before midnight may land in the next day.
void Metrics::apply(std::function<void()> change)
{
    if (thread() == QThread::currentThread())
        change();
    else
        postTo(this, std::move(change));
}

void Metrics::increment(Counter counter, const QString& name, int64_t by)
{
    apply([this, counter, name, by] {
        if (!analyticsOn())
            return;
        // Comes before the count is added; otherwise the first count after midnight would go into
        // the day before.
        rollDayIfNeeded();
        // The order must follow the Counter enum, whose value is the index: Counter::errors is 2
        // and picks the third map.
        std::map<QString, int64_t>* maps[] = {&m_bucket.runs, &m_bucket.tools, &m_bucket.errors, &m_bucket.perf};
        (*maps[int(counter)])[name] += by;
        scheduleSave();
    });
}

void Metrics::recordDuration(const QString& name, double value, const std::vector<double>& edges)
{
    // NaN compares false with every edge, so histogramKey would count it in the last interval, and
    // an empty list has no front() to read. Such calls are dropped without a count.
    if (value < 0 || std::isnan(value) || std::isinf(value) || edges.empty())
        return;
    increment(Counter::perf, histogramKey(name, value, edges));
}

void Metrics::recordRun(int64_t steps, bool hitLimit)
{
    apply([this, steps, hitLimit] {
        if (!analyticsOn())
            return;
        rollDayIfNeeded();
        if (m_bucket.steps.size() < kStepsLimit)
            m_bucket.steps.push_back(steps);
        if (hitLimit)
            m_bucket.runs[QStringLiteral("hit_limit")] += 1;
        scheduleSave();
    });
}

void Metrics::recordTokens(int64_t input, int64_t output, int64_t cacheRead, int64_t cacheWrite)
{
    apply([this, input, output, cacheRead, cacheWrite] {
        if (!analyticsOn())
            return;
        rollDayIfNeeded();
        // A negative number adds nothing, but the call still counts: input -1 and output 40 add 0,
        // 40 and one to "calls".
        m_bucket.tokens[QStringLiteral("in")] += std::max<int64_t>(input, 0);
        m_bucket.tokens[QStringLiteral("out")] += std::max<int64_t>(output, 0);
        m_bucket.tokens[QStringLiteral("cache_read")] += std::max<int64_t>(cacheRead, 0);
        m_bucket.tokens[QStringLiteral("cache_write")] += std::max<int64_t>(cacheWrite, 0);
        m_bucket.tokens[QStringLiteral("calls")] += 1;
        scheduleSave();
    });
}

// Needs at least one edge, in ascending order. Each edge at or below the value overwrites the key,
// so the last such edge wins. With 5, 15, 45 and the value 20, edge 5 sets run_s_5_15, edge 15
// replaces it with run_s_15_45 and edge 45 is skipped. A value of exactly 15 also gives
// run_s_15_45.
QString Metrics::histogramKey(const QString& name, double value, const std::vector<double>& edges)
{
    QString key = name + QStringLiteral("_lt") + edgeText(edges.front());
    for (size_t i = 0; i < edges.size(); ++i) {
        if (value < edges[i])
            continue;
        key = i + 1 < edges.size()
            ? name + QLatin1Char('_') + edgeText(edges[i]) + QLatin1Char('_') + edgeText(edges[i + 1])
            : name + QLatin1Char('_') + edgeText(edges[i]) + QStringLiteral("plus");
    }
    return key;
}

// Takes the vector by value because it sorts it; the bucket keeps its own order. Steps 3, 8, 5 are
// sorted to 3, 5, 8 and give p50 5, p95 8 (index 1.9, rounded to 2) and runs 3.
JSONValue Metrics::stepsSummary(std::vector<int64_t> steps)
{
    if (steps.empty())
        return JSONValue(JSONValue::Object());
    std::sort(steps.begin(), steps.end());
    return JSONValue::object({{"p50", JSONValue(percentile(steps, 0.5))},
                              {"p95", JSONValue(percentile(steps, 0.95))},
                              {"runs", JSONValue(int64_t(steps.size()))}});
}

QString Metrics::osVersion(const QString& osRelease)
{
    for (const QString& line : osRelease.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QStringLiteral("VERSION_ID=")))
            continue;
        QString value = line.mid(11).trimmed();
        // Quotes are removed only as a matching pair; the size check keeps a single quote
        // character from matching itself.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // Parts after the second are dropped: "24.04.1" gives "24.04".
        const QStringList parts = value.split(QLatin1Char('.'));
        return parts.value(0, QStringLiteral("0")) + QLatin1Char('.') + parts.value(1, QStringLiteral("0"));
    }
    return QStringLiteral("0.0");
}

QString Metrics::chipName(const QString& cpuInfo)
{
    for (const QString& line : cpuInfo.split(QLatin1Char('\n'))) {
        // Cuts at the first colon, so a colon inside the name itself is kept. The first "model
        // name" line decides, even when its value is empty.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0 || line.left(colon).trimmed() != QStringLiteral("model name"))
            continue;
        const QString name = line.mid(colon + 1).remove(QStringLiteral("Apple ")).trimmed();
        return name.isEmpty() ? QStringLiteral("?") : name;
    }
    return QStringLiteral("?");
}

QString Metrics::systemOSVersion()
{
    static const QString os = [] {
        const QString text = readWholeFile(QStringLiteral("/etc/os-release"));
        return osVersion(text.isEmpty() ? readWholeFile(QStringLiteral("/usr/lib/os-release")) : text);
    }();
    return os;
}

QString Metrics::systemChipName()
{
    static const QString chip = chipName(readWholeFile(QStringLiteral("/proc/cpuinfo")));
    return chip;
}

// Holds no time finer than a day, so two packets built from an unchanged bucket and configuration
// on the same day compare equal; firstDaysTick relies on this to skip repeats.
JSONValue Metrics::buildPacket(const Bucket& bucket) const
{
    // Pages times page size is the memory in bytes, and the shift by 30 divides by 2^30 and rounds
    // down: 4,000,000 pages of 4096 bytes give 15.
    static const int64_t ram = (int64_t(sysconf(_SC_PHYS_PAGES)) * int64_t(sysconf(_SC_PAGESIZE))) >> 30;

    // Asked once per packet, so its parts come from one call. It describes the moment of building,
    // which for a closed day is later than the day counted.
    const std::optional<Snapshot> configuration = snapshot ? std::optional<Snapshot>(snapshot()) : std::nullopt;
    JSONValue::Object packet;
    packet.insert_or_assign("iid", JSONValue(m_settings.string(kInstallIDKey).value_or(QString())));
    packet.insert_or_assign("day", JSONValue(bucket.day));
    packet.insert_or_assign("first_seen",
                            JSONValue(m_settings.string(kFirstSeenKey).value_or(dayKey(Clock::sharedNow()))));
    packet.insert_or_assign("app", JSONValue(AppVersion::shortVersion()));
    packet.insert_or_assign("build", JSONValue(AppVersion::buildNumber().toLongLong()));
    packet.insert_or_assign("os", JSONValue(systemOSVersion()));
    packet.insert_or_assign("chip", JSONValue(systemChipName()));
    packet.insert_or_assign("ram", JSONValue(ram));
    packet.insert_or_assign("runs", counts(bucket.runs));
    packet.insert_or_assign("tools", counts(bucket.tools));
    packet.insert_or_assign("errors", counts(bucket.errors));
    packet.insert_or_assign("perf", counts(bucket.perf));
    packet.insert_or_assign("steps", stepsSummary(bucket.steps));
    packet.insert_or_assign("tokens", counts(bucket.tokens));
    JSONValue::Object perms;
    if (configuration) {
        for (const auto& [key, granted] : configuration->perms)
            perms.insert_or_assign(key.toStdString(), JSONValue(granted));
    }
    packet.insert_or_assign("perms", JSONValue(std::move(perms)));
    packet.insert_or_assign("features", configuration ? counts(configuration->features) : counts({}));
    packet.insert_or_assign("checklist", configuration ? counts(configuration->checklist) : counts({}));
    if (configuration) {
        const std::pair<const char*, const std::optional<QString>*> texts[] = {
            {"provider", &configuration->provider}, {"model", &configuration->model},
            {"dictation", &configuration->dictation}, {"voice", &configuration->voice},
            {"lang", &configuration->lang}, {"onboarding", &configuration->onboarding}};
        for (const auto& [key, text] : texts) {
            // A text without a value leaves its key out instead of writing a null.
            if (*text)
                packet.insert_or_assign(key, JSONValue(**text));
        }
    }
    return JSONValue(std::move(packet));
}

void Metrics::rollDayIfNeeded()
{
    const QString today = dayKey(Clock::sharedNow());
    // Tests for a different day, not a later one, so a clock set back over midnight closes the
    // bucket too.
    if (today == m_bucket.day)
        return;
    // The new bucket is in place before enqueue saves, so the file never holds the closed day both
    // as the open bucket and in the queue.
    const Bucket closed = std::exchange(m_bucket, emptyBucket());
    enqueue(buildPacket(closed));
}

void Metrics::enqueue(JSONValue packet)
{
    // send tells packets apart by this number, since positions in the queue shift while it waits.
    m_queue.push_back({m_nextSequence++, std::move(packet)});
    // Drops from the front, where the oldest packets are: with 15 queued, the first goes and 14
    // stay.
    if (m_queue.size() > kQueueLimit)
        m_queue.erase(m_queue.begin(), m_queue.end() - kQueueLimit);
    // Saved before sending, so the packet is still on disk if the process ends during the post.
    save();
    flush();
}

std::vector<JSONValue> Metrics::queuedPackets() const
{
    std::vector<JSONValue> packets;
    for (const Queued& item : m_queue)
        packets.push_back(item.packet);
    return packets;
}

void Metrics::scheduleSave()
{
    // Replaces a timer still pending, so the write comes ten seconds after the latest change and a
    // steady stream of counts keeps putting it off. The callback goes through postTo because save
    // reads state that belongs to the object's thread.
    m_saveTimer = Clock::shared().schedule(kSaveDelay, [this] { postTo(this, [this] { save(); }); });
}

void Metrics::save()
{
    // This write covers whatever a pending delayed save would have written.
    m_saveTimer.reset();
    // Off means nothing is stored; a file that could not be set aside is never overwritten.
    if (!analyticsOn() || m_fileBlocked)
        return;
    JSONWriter writer;
    // The key names and types written here are the ones load and readBucket expect; change them
    // together.
    writer.beginObject().key("bucket").beginObject();
    writer.key("day").value(m_bucket.day);
    writer.key("runs");
    writeCounts(writer, m_bucket.runs);
    writer.key("tools");
    writeCounts(writer, m_bucket.tools);
    writer.key("errors");
    writeCounts(writer, m_bucket.errors);
    writer.key("perf");
    writeCounts(writer, m_bucket.perf);
    writer.key("steps").beginArray();
    for (int64_t steps : m_bucket.steps)
        writer.value(steps);
    writer.endArray();
    writer.key("tokens");
    writeCounts(writer, m_bucket.tokens);
    writer.endObject();
    writer.key("queue").beginArray();
    // Each packet is stored as the Base64 text of its JSON, which load parses one by one. The
    // temporary byte array lives to the end of the statement, long enough for the view into it.
    // Sequence numbers are not stored.
    for (const Queued& item : m_queue)
        writer.value(std::string_view(item.packet.jsonBytes().toBase64().constData()));
    writer.endArray().endObject();
    if (!writer.ok())
        return;
    QDir().mkpath(QFileInfo(filePath()).path());
    try {
        AtomicFile::write(filePath(), writer.takeBytes());
    } catch (const AppError&) {
        // Counting goes on in memory and the next save tries again; the old file stays whole.
    }
}

void Metrics::load()
{
    std::optional<QByteArray> bytes;
    try {
        bytes = AtomicFile::read(filePath());
    } catch (const AppError&) {
        // A file that is there but cannot be read may still hold queued days: never write over it.
        m_fileBlocked = true;
        return;
    }
    // No file yet, as on a first launch: the counts already in memory stay.
    if (!bytes)
        return;
    const JSONValue stored = JSONValue::parse(*bytes);
    try {
        const JSONValue* bucket = stored.member("bucket");
        const JSONValue* queue = stored.member("queue");
        if (!bucket || !queue || !queue->arrayValue())
            throw AppError(QStringLiteral("\"bucket\" or \"queue\" is missing"));
        Bucket loaded = readBucket(*bucket);
        // Packets are decoded into a local list, and m_bucket and m_queue change only after every
        // entry has passed, so a bad entry cannot leave them half loaded.
        std::vector<JSONValue> packets;
        for (const JSONValue& entry : *queue->arrayValue()) {
            const std::string* text = entry.stringValue();
            if (!text)
                throw AppError(QStringLiteral("a queued packet is not a string"));
            auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*text),
                                                        QByteArray::AbortOnBase64DecodingErrors);
            if (!bytes)
                throw AppError(QStringLiteral("a queued packet is not Base64"));
            // A packet that is not a JSON object is dropped; the rest still load.
            JSONValue packet = JSONValue::parse(*bytes);
            if (packet.isObject())
                packets.push_back(std::move(packet));
        }
        m_bucket = std::move(loaded);
        m_queue.clear();
        // Loaded packets get fresh numbers, so none repeats a number already given out in this
        // process.
        for (JSONValue& packet : packets)
            m_queue.push_back({m_nextSequence++, std::move(packet)});
        m_fileBlocked = false;
    } catch (const AppError&) {
        // Counting goes on with what is in memory; the old file is kept for a look.
        try {
            // Once the bad file is out of the way, saving may go on. If the move throws,
            // m_fileBlocked makes save return early until a later load or disableAndErase clears
            // it.
            moveCorruptFileAside(filePath());
            m_fileBlocked = false;
        } catch (const AppError&) {
            m_fileBlocked = true;
        }
    }
}

// Returns true only when it made a new id, which start takes as the first launch. The first-seen
// day is set along with the id and left alone while an id exists.
bool Metrics::ensureInstallID()
{
    if (!m_settings.string(kInstallIDKey).value_or(QString()).isEmpty())
        return false;
    m_settings.set(kInstallIDKey, JSONValue(UuidSource::text(UuidSource::next())));
    m_settings.set(kFirstSeenKey, JSONValue(dayKey(Clock::sharedNow())));
    logInfo(QStringLiteral("Anonim kurulum kimliği üretildi (ilk açılış)."));
    return true;
}

// An empty stored id counts as none. flush and send use this as their condition for posting.
std::optional<QString> Metrics::installID() const
{
    if (!analyticsOn())
        return std::nullopt;
    const std::optional<QString> id = m_settings.string(kInstallIDKey);
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

bool Metrics::isInFirstDays() const
{
    const std::optional<QString> firstSeen = m_settings.string(kFirstSeenKey);
    if (!firstSeen)
        return false;
    const QDateTime now = Clock::sharedNow().toLocalTime();
    // Covers the first day and the one after it: first seen on a Monday, this is true on Monday
    // and Tuesday and false from Wednesday on.
    return *firstSeen == dayKey(now) || *firstSeen == dayKey(now.addDays(-1));
}

void Metrics::start()
{
    if (!analyticsOn()) {
        disableAndErase();
        return;
    }
    load();
    // Must come before the day is closed, because buildPacket reads the id and the first-seen day
    // from the settings.
    const bool firstLaunch = ensureInstallID();
    // The loaded bucket may belong to an earlier day on which the application last ran.
    rollDayIfNeeded();
    if (firstLaunch)
        enqueue(buildPacket(m_bucket));
    armRolloverTimer();
    scheduleFirstDaysTimer();
    // Sends packets left from earlier runs; when enqueue has just begun a send run, this call does
    // nothing.
    flush();
}

// Closes a day even when no counts arrive, and its flush is the regular retry for packets that an
// earlier run could not deliver.
void Metrics::armRolloverTimer()
{
    m_rolloverTimer = Clock::shared().schedule(kRolloverInterval, [this] {
        postTo(this, [this] {
            armRolloverTimer();
            rollDayIfNeeded();
            flush();
        });
    });
}

void Metrics::scheduleFirstDaysTimer()
{
    // Cleared first, so no timer remains once the first two days are over.
    m_firstDaysTimer.reset();
    if (!isInFirstDays())
        return;
    m_firstDaysTimer = Clock::shared().schedule(kFirstDaysInterval, [this] {
        postTo(this, [this] {
            scheduleFirstDaysTimer();
            firstDaysTick();
        });
    });
}

void Metrics::firstDaysTick()
{
    if (!analyticsOn() || !isInFirstDays()) {
        m_firstDaysTimer.reset();
        m_lastFirstDaysPacket.reset();
        return;
    }
    rollDayIfNeeded();
    // Holds back a new picture of the open day while another packet waits or is being sent.
    // Otherwise these pictures would pile up in the queue and push closed days out of it.
    if (m_sending || !m_queue.empty()) {
        flush();
        return;
    }
    JSONValue packet = buildPacket(m_bucket);
    // Only a changed open day goes out again.
    if (m_lastFirstDaysPacket && *m_lastFirstDaysPacket == packet)
        return;
    // Remembered when queued, not when delivered: a packet that fails to go out stays in m_queue
    // and is retried from there.
    m_lastFirstDaysPacket = packet;
    enqueue(std::move(packet));
}

// Does not cancel a send run under way; with the install id removed, that run stops before its
// next packet.
void Metrics::disableAndErase()
{
    m_saveTimer.reset();
    m_rolloverTimer.reset();
    m_firstDaysTimer.reset();
    m_lastFirstDaysPacket.reset();
    m_queue.clear();
    m_bucket = emptyBucket();
    QFile::remove(filePath());
    m_fileBlocked = false;
    m_settings.remove(kInstallIDKey);
    m_settings.remove(kFirstSeenKey);
}

std::optional<QUrl> Metrics::endpoint() const { return MakerHost::url(m_settings, kHostKey, QStringLiteral("/api/e")); }

void Metrics::flush()
{
    if (!analyticsOn() || m_sending || m_queue.empty() || !installID())
        return;
    const std::optional<QUrl> url = endpoint();
    if (!url)
        return;
    // Set before the job starts: if the coroutine ran to its end inside start, setting it
    // afterwards would leave it true and block later runs.
    m_sending = true;
    // Works on a copy, because enqueue may add to or erase from m_queue while send is waiting.
    m_sendJob = Job::start([this, packets = m_queue, url = *url](CancelToken token) { return send(packets, url, token); });
}

QCoro::Task<void> Metrics::send(std::vector<Queued> packets, QUrl url, CancelToken token)
{
    QPointer<Metrics> self(this);
    int64_t sent = 0;
    std::vector<uint64_t> delivered;
    for (const Queued& item : packets) {
        // Checked again for each packet, since analytics may be turned off or the object destroyed
        // during the wait for the one before.
        if (!self || !self->analyticsOn() || !self->installID())
            break;
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("x-vorlex", "1");
        QPointer<QNetworkReply> reply = m_network->post(request, item.packet.jsonBytes());
        CancelSource limit(token);
        bool answered = true;
        {
            // The timer lives in this block only, so it is gone once the reply is in and cannot
            // cut short the next packet. It cancels a source of its own made from the run's token,
            // not the whole job.
            auto timeout = Clock::shared().schedule(kSendTimeout, [limit]() mutable { limit.cancel(); });
            try {
                co_await awaitReply(reply, limit.token());
            } catch (const CancelledError&) {
                answered = false;
            }
        }
        // Nothing of the object may be touched after the wait until this check has passed.
        if (!self)
            co_return;
        if (!reply)
            break;
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A transport failure or a time-out ends the run; so does any status but success and 400
        // (a packet the endpoint will never take).
        if (!answered || !status.isValid())
            break;
        const int code = status.toInt();
        // 204 and 400 both count as done with the packet; 302 or 503 ends the run and leaves this
        // packet and the later ones for the next flush.
        if (!((code >= 200 && code < 300) || code == 400))
            break;
        ++sent;
        delivered.push_back(item.sequence);
    }
    if (!self)
        co_return;
    if (sent > 0 && analyticsOn()) {
        // The queue may have moved on meanwhile (new packets, the oldest dropped): only the
        // packets this run delivered leave it.
        std::erase_if(m_queue, [&](const Queued& item) {
            return std::find(delivered.begin(), delivered.end(), item.sequence) != delivered.end();
        });
        // Without this save, delivered packets would still be in the file and go out again after a
        // restart. Example: 3, 4 and 5 were copied, 3 and 4 delivered and 6 added meanwhile; the
        // file then holds 5 and 6.
        save();
        logInfo(QStringLiteral("Anonim istatistik gönderildi (%1 gün).").arg(sent));
    }
    // Packets queued during the run were not in its copy and wait for the next flush.
    m_sending = false;
}

} // namespace vorlex
