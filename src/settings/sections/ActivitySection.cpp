#include "settings/sections/ActivitySection.h"

#include "foundation/AppSettings.h"
#include "foundation/Clock.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/LocalizedDate.h"
#include "foundation/Permissions.h"
#include "foundation/SerialQueue.h"
#include "foundation/SettingsStore.h"
#include "recall/activity/ActivityLogger.h"
#include "settings/SettingsNumbers.h"
#include "settings/SettingsView.h"
#include "settings/sections/SettingsChoices.h"
#include "state/AppState.h"

#include <algorithm>

namespace vorlex {

namespace {

QString modeValue(ActivityLogMode mode)
{
    switch (mode) {
    case ActivityLogMode::off: return QStringLiteral("off");
    case ActivityLogMode::basic: return QStringLiteral("basic");
    case ActivityLogMode::detailed: return QStringLiteral("detailed");
    }
    return QStringLiteral("off");
}

std::optional<ActivityLogMode> modeOf(const QString& value)
{
    for (ActivityLogMode mode : {ActivityLogMode::off, ActivityLogMode::basic, ActivityLogMode::detailed})
        if (modeValue(mode) == value)
            return mode;
    return std::nullopt;
}

} // namespace

ActivitySection::ActivitySection(SettingsView& view, ActivityStore* store, ActivityLogger* logger, QObject* parent)
    : QObject(parent), m_view(&view), m_store(store), m_logger(logger)
{
    connect(&Localization::shared(), &Localization::languageChanged, this, &ActivitySection::changed);
    connect(&view.state(), &AppState::permissionsChanged, this, &ActivitySection::changed);
    connect(&view, &SettingsView::draftsChanged, this, &ActivitySection::changed);
}

ActivityStore& ActivitySection::store() const { return m_store ? *m_store : ActivityStore::shared(); }

ActivityLogger& ActivitySection::logger() const { return m_logger ? *m_logger : ActivityLogger::shared(); }

QString ActivitySection::mode() const { return m_view ? modeValue(m_view->m_activityMode) : QStringLiteral("off"); }

int ActivitySection::retention() const { return m_view ? m_view->m_activityRetention : 90; }

bool ActivitySection::exclusionsDirty() const
{
    return m_view && m_view->m_activityExclusions != m_view->m_savedExclusions;
}

bool ActivitySection::screenNoticeShown() const
{
    return m_view && m_view->m_activityMode == ActivityLogMode::detailed && !m_view->state().permissions().screenRecording;
}

bool ActivitySection::retentionShown() const { return m_view && m_view->m_activityMode != ActivityLogMode::off; }

bool ActivitySection::statsShown() const { return m_view && m_view->m_activityStats && m_view->m_activityStats->count >= 1; }

QString ActivitySection::statsText() const { return statsShown() ? statsText(*m_view->m_activityStats) : QString(); }

QString ActivitySection::statsText(const ActivityStore::Stats& stats)
{
    const Localization& texts = Localization::shared();
    const QString locale = texts.languageCode();
    QStringList parts{texts.format(QStringLiteral("settings.activity.stats.count"), {qlonglong(stats.count)}),
                      SettingsNumbers::byteCount(stats.bytes, locale)};
    if (stats.oldest)
        parts.append(texts.format(QStringLiteral("settings.activity.stats.oldest"),
                                  {LocalizedDate::format(*stats.oldest, QStringLiteral("dMMMyyyy"), locale)}));
    return parts.join(QStringLiteral(" · "));
}

QString ActivitySection::modeCaptionKey() const { return QStringLiteral("settings.activity.caption.") + mode(); }

QVariantList ActivitySection::modeChoices() const
{
    return {choiceEntry(QStringLiteral("off"), "settings.activity.mode.off.title", "settings.activity.mode.off.detail"),
            choiceEntry(QStringLiteral("basic"), "settings.activity.mode.basic.title", "settings.activity.mode.basic.detail"),
            choiceEntry(QStringLiteral("detailed"), "settings.activity.mode.detailed.title",
                   "settings.activity.mode.detailed.detail")};
}

QVariantList ActivitySection::retentionChoices() const
{
    return {choiceEntry(7, "common.week1"), choiceEntry(30, "common.month1"), choiceEntry(90, "common.month3"),
            choiceEntry(365, "common.year1")};
}

void ActivitySection::setMode(const QString& value)
{
    const std::optional<ActivityLogMode> chosen = modeOf(value);
    if (!m_view || !chosen || *chosen == m_view->m_activityMode)
        return;
    m_view->m_activityMode = *chosen;
    AppSettings& settings = *m_view->services().settings;
    settings.defaults().set(QStringLiteral("activityLogMode"), JSONValue(value));
    Q_EMIT changed();
    if (settings.activityLogMode() != ActivityLogMode::off)
        logger().start();
    else
        logger().stop();
    reloadStats();
}

void ActivitySection::setRetention(int days)
{
    if (!m_view || days == m_view->m_activityRetention)
        return;
    m_view->m_activityRetention = days;
    m_view->services().settings->defaults().set(QStringLiteral("activityRetentionDays"), JSONValue(days));
    Q_EMIT changed();
    const QDateTime cutoff = Clock::sharedNow().addMSecs(-qint64(double(days) * 86400.0 * 1000.0));
    ActivityStore* target = &store();
    track(Job::start([target, cutoff](CancelToken) -> QCoro::Task<void> {
        auto prune = [target, cutoff] { target->prune(cutoff); };
        co_await runOn(target->queue(), std::move(prune));
    }));
}

void ActivitySection::saveExclusions()
{
    if (!m_view)
        return;
    m_view->services().settings->defaults().set(QStringLiteral("activityExclusions"),
                                                JSONValue(m_view->m_activityExclusions));
    m_view->m_savedExclusions = m_view->m_activityExclusions;
    m_view->draftEdited();
    Q_EMIT changed();
}

void ActivitySection::deleteHistory()
{
    if (m_view)
        track(Job::start([this](CancelToken) { return wipeAndReload(); }));
}

QCoro::Task<void> ActivitySection::wipeAndReload()
{
    QPointer<ActivitySection> self(this);
    ActivityStore* target = &store();
    auto wipe = [target] { target->wipe(); };
    co_await runOn(target->queue(), std::move(wipe));
    if (!self)
        co_return;
    logger().forgetCurrentEntry();
    co_await loadStats();
}

void ActivitySection::reloadStats()
{
    if (m_view)
        track(Job::start([this](CancelToken) { return loadStats(); }));
}

QCoro::Task<void> ActivitySection::loadStats()
{
    QPointer<ActivitySection> self(this);
    ActivityStore* target = &store();
    auto read = [target] { return target->stats(); };
    const ActivityStore::Stats stats = co_await runOn(target->queue(), std::move(read));
    if (!self || !m_view)
        co_return;
    m_view->m_activityStats = stats;
    Q_EMIT changed();
}

void ActivitySection::openScreenRecordingSettings() { Permissions::openSettingsPane(Permissions::SettingsPane::screenRecording); }

void ActivitySection::track(Job job)
{
    std::erase_if(m_work, [](const Job& done) { return done.isFinished(); });
    m_work.push_back(std::move(job));
}

QCoro::Task<void> ActivitySection::workFinished() const
{
    const std::vector<Job> work = m_work;
    for (const Job& job : work)
        co_await job.finished();
}

} // namespace vorlex
