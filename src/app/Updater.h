#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <cstdint>
#include <memory>
#include <optional>

class QMessageBox;

namespace vorlex {

class SettingsStore;

// Looks for a newer build in the feed the maker publishes ("/update.json" on the host of the
// setting "updateHost": {"build", "version", "url"}), every day on the Clock and whenever the
// user asks. A newer build is offered in a dialog whose button opens its download page in the
// browser; nothing is downloaded or run here. Main thread only.
class Updater : public QObject {
    Q_OBJECT

public:
    struct Release {
        int64_t build = 0;
        QString version;
        // The download page: https, or http to a loopback address.
        QUrl url;

        bool operator==(const Release&) const = default;
    };

    // What one check found.
    struct Outcome {
        enum class Kind { upToDate, available, failed };
        Kind kind = Kind::failed;
        // The newer build, when one is available.
        std::optional<Release> release;
        // Why the check failed, for the user.
        QString error;
    };

    explicit Updater(SettingsStore& settings, QObject* parent = nullptr);
    ~Updater() override;

    // Over the application's settings, made on first use; the daily check runs from then on.
    static Updater& shared();

    // A check may start now: a host is set and no check runs.
    bool canCheckForUpdates() const;
    // The user's own check: whatever it finds is shown, "up to date" and failures too.
    void checkForUpdates();
    // One reading of the feed, logged.
    QCoro::Task<Outcome> check();

    static std::optional<Release> decodeFeed(const QByteArray& json);

private:
    void armDailyCheck();
    QCoro::Task<void> checkAndShow(bool userStarted);
    void show(const Outcome& outcome);

    SettingsStore& m_settings;
    bool m_checking = false;
    QPointer<QMessageBox> m_dialog;
    std::unique_ptr<ClockTimer> m_dailyTimer;
    std::shared_ptr<void> m_clockHook;
    // Cancels a check still running when the updater goes.
    CancelSource m_lifetime;
};

} // namespace vorlex
