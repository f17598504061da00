#pragma once

#include "foundation/Clock.h"
#include "foundation/JSONValue.h"
#include "foundation/Job.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace vorlex {

class SettingsStore;

// Anonymous usage counts. Every count lands in the bucket of the current local day; when the
// day changes the closed bucket becomes a daily packet (install id, versions, hardware and a
// snapshot of the configuration) that is queued and posted to the usage endpoint, whose host
// is the setting "metricsHost" (read by MakerHost; none by default: then packets only wait in
// the queue, at most 14). In the first two days after the first launch the open day's packet
// also goes out every five minutes when it has changed. The queue and the open bucket live in
// metrics.json.
//
// Everything is gated by "analyticsEnabled": while it is off nothing is counted, stored or
// sent, and disableAndErase removes the install id, the queue and the file.
//
// The object lives on the main thread; the recording operations may be called from any thread
// and never wait. Every timer runs on the Clock.
class Metrics : public QObject {
    Q_OBJECT

public:
    enum class Counter { runs, tools, errors, perf };

    // The configuration part of a packet, supplied by the application.
    struct Snapshot {
        std::optional<QString> provider;
        std::optional<QString> model;
        std::optional<QString> dictation;
        std::optional<QString> voice;
        std::optional<QString> lang;
        std::map<QString, bool> perms;
        std::map<QString, int64_t> features;
        std::optional<QString> onboarding;
        std::map<QString, int64_t> checklist;
    };

    // The counts of one day.
    struct Bucket {
        QString day;
        std::map<QString, int64_t> runs;
        std::map<QString, int64_t> tools;
        std::map<QString, int64_t> errors;
        std::map<QString, int64_t> perf;
        // One step count per agent run, at most 500.
        std::vector<int64_t> steps;
        // "in", "out", "cache_read", "cache_write", "calls".
        std::map<QString, int64_t> tokens;

        bool operator==(const Bucket&) const = default;
    };

    explicit Metrics(SettingsStore& settings, QObject* parent = nullptr);
    ~Metrics() override;

    // Over the application's settings, made on first use.
    static Metrics& shared();

    // Installed by the application; without it packets carry empty "perms", "features" and
    // "checklist" and none of the optional texts.
    std::function<Snapshot()> snapshot;

    // Recording, from any thread.
    void increment(Counter counter, const QString& name, int64_t by = 1);
    void recordDuration(const QString& name, double value, const std::vector<double>& edges);
    void recordRun(int64_t steps, bool hitLimit);
    void recordTokens(int64_t input, int64_t output, int64_t cacheRead, int64_t cacheWrite);

    // Applies "analyticsEnabled": off erases everything; on loads the file, makes the install id
    // on the first launch (and announces it with a packet), closes a past day, arms the timers
    // and sends what waits. May run again (the settings toggle); timers are replaced, not added.
    void start();
    void disableAndErase();
    // Writes metrics.json now.
    void save();
    // Starts a send run unless one runs, nothing waits, or there is no install id or endpoint.
    void flush();
    // The install id while analytics is on.
    std::optional<QString> installID() const;

    const Bucket& bucket() const { return m_bucket; }
    std::vector<JSONValue> queuedPackets() const;
    bool isSending() const { return m_sending; }
    // In the data folder of the moment (tests give each case a home of its own).
    QString filePath() const;

    JSONValue buildPacket(const Bucket& bucket) const;

    // name + "_lt" + the first edge, or the interval [edge, next edge) or the last edge + "plus"
    // that holds value: run_s with 5, 15, 45 gives run_s_lt5, run_s_5_15, run_s_15_45, run_s_45plus.
    // An edge with a fraction is written with "_" for its point (2.5 as 2_5).
    static QString histogramKey(const QString& name, double value, const std::vector<double>& edges);
    // {"p50", "p95", "runs"}; an empty object without steps.
    static JSONValue stepsSummary(std::vector<int64_t> steps);
    // VERSION_ID of an os-release text as major.minor ("12" gives "12.0").
    static QString osVersion(const QString& osRelease);
    // The first "model name" of a /proc/cpuinfo text; "?" when there is none.
    static QString chipName(const QString& cpuInfo);
    // Both of this machine, read once.
    static QString systemOSVersion();
    static QString systemChipName();
    // The local day of date, "yyyy-MM-dd".
    static QString dayKey(const QDateTime& date);

private:
    struct Queued {
        uint64_t sequence;
        JSONValue packet;
    };

    bool analyticsOn() const;
    Bucket emptyBucket() const;
    void apply(std::function<void()> change);
    void rollDayIfNeeded();
    void enqueue(JSONValue packet);
    void scheduleSave();
    void load();
    bool ensureInstallID();
    bool isInFirstDays() const;
    void moveTimersToNewClock();
    void armRolloverTimer();
    void scheduleFirstDaysTimer();
    void firstDaysTick();
    QCoro::Task<void> send(std::vector<Queued> packets, QUrl url, CancelToken token);
    std::optional<QUrl> endpoint() const;

    SettingsStore& m_settings;
    Bucket m_bucket;
    std::vector<Queued> m_queue;
    uint64_t m_nextSequence = 0;
    std::unique_ptr<ClockTimer> m_saveTimer;
    std::unique_ptr<ClockTimer> m_rolloverTimer;
    std::unique_ptr<ClockTimer> m_firstDaysTimer;
    std::optional<JSONValue> m_lastFirstDaysPacket;
    bool m_sending = false;
    // Set when an undecodable metrics.json could not be moved aside: writing would destroy it.
    bool m_fileBlocked = false;
    Job m_sendJob;
    QNetworkAccessManager* m_network;
    std::shared_ptr<void> m_clockHook;
};

} // namespace vorlex
