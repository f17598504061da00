#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QObject>

#include <cstdint>
#include <memory>
#include <optional>

namespace vorlex {

class SettingsStore;

// Compares the running build with the version policy the maker publishes ("/version.json" on
// the host of the setting "versionHost"): builds below its minimum are blocked, builds below
// its notice bound are asked to update. The last policy fetched stays in force for seven days
// when the host cannot be reached; after that, or without any policy, the gate is open. The
// policy is read at start and every six hours on the Clock. Main thread only.
class VersionGate : public QObject {
    Q_OBJECT

public:
    enum class Level { ok, notice, blocked };
    Q_ENUM(Level)

    struct Policy {
        int64_t minimumBuild = 0;
        int64_t noticeBuild = 0;

        bool operator==(const Policy&) const = default;

        QByteArray encode() const;
        // Both members must be whole numbers; others are ignored.
        static std::optional<Policy> decode(const QByteArray& json);
    };

    explicit VersionGate(SettingsStore& settings, QObject* parent = nullptr);
    ~VersionGate() override;

    // Over the application's settings, made on first use.
    static VersionGate& shared();

    Level level() const { return m_level; }

    // Applies the cached policy at once, then reads the policy now and every six hours.
    void start();
    // Fetches the policy (caching it) or falls back to the cache, then applies it.
    QCoro::Task<void> refresh();
    QCoro::Task<std::optional<Policy>> fetch();
    // The stored policy while it is younger than seven days, else the open policy.
    Policy cachedPolicy() const;
    void storePolicy(const Policy& policy);
    // Moves to the policy's level for this build; a change is published and logged once.
    void apply(const Policy& policy);

    static int64_t currentBuild();
    // A build number as decimal text, an optional sign allowed; anything else counts as 0.
    static int64_t buildNumber(const QString& text);
    static Level levelFor(int64_t build, const Policy& policy);

Q_SIGNALS:
    void levelChanged(Level level);

private:
    void armTimer();

    SettingsStore& m_settings;
    Level m_level = Level::ok;
    std::unique_ptr<ClockTimer> m_timer;
    std::shared_ptr<void> m_clockHook;
    // Cancels the fetches still running when the gate goes.
    CancelSource m_lifetime;
};

} // namespace vorlex
