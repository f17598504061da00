/*
 * Keeps the state of the getting-started checklist: which quests are ticked, whether the list is
 * open or folded, and when it appears. bind connects application signals, counts and asset queries
 * to refresh, which probes the current state, saves new ticks and celebrates one of them if the
 * list is open. The onboarding tour steers visibility: tourStepChanged hides the list during a
 * tour and schedules a reveal when none runs, while completeTour opens it at the end. Both reveal
 * paths share one timer and one task, so starting either cancels a reveal job already under way.
 */
#include "guides/ChecklistCenter.h"

#include "guides/ChecklistQuest.h"

#include "foundation/AppSettings.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "llm/LocalModelManager.h"
#include "state/AppState.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>

#include <algorithm>

namespace vorlex {

namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration celebrationTime = 2600ms;
constexpr Clock::Duration revealDelay = 1400ms;
constexpr Clock::Duration menuCloseDelay = 1600ms;

} // namespace

ChecklistCenter::ChecklistCenter(AppState& state, QObject* parent)
    : ChecklistCenter(state, AppSettings::shared().defaults(), parent)
{
}

ChecklistCenter::ChecklistCenter(AppState& state, SettingsStore& settings, QObject* parent)
    : QObject(parent), m_state(state), m_settings(settings)
{
    // Stored ids that name no quest are dropped here, so they neither join the set nor get written
    // back by the next save.
    for (const QString& id : m_settings.defaults().stringList(QStringLiteral("checklistCompleted")).value_or(QStringList()))
        if (ChecklistQuest::allIDs().contains(id))
            m_completed.insert(id);
    m_collapsed = m_settings.defaults().boolean(QStringLiteral("checklistCollapsed"));
}

ChecklistCenter::~ChecklistCenter() { m_revealTask.cancel(); }

void ChecklistCenter::setOpen(bool open)
{
    if (m_isOpen == open)
        return;
    m_isOpen = open;
    Q_EMIT isOpenChanged();
}

// Writes the setting before comparing, unlike the other setters, so the stored value is set even
// when the state on screen doesn't change.
void ChecklistCenter::setCollapsed(bool collapsed)
{
    m_settings.defaults().set(QStringLiteral("checklistCollapsed"), collapsed);
    if (m_collapsed == collapsed)
        return;
    m_collapsed = collapsed;
    Q_EMIT collapsedChanged();
}

void ChecklistCenter::setIconVisible(bool visible)
{
    if (m_iconVisible == visible)
        return;
    m_iconVisible = visible;
    Q_EMIT iconVisibleChanged();
}

void ChecklistCenter::setDotVisible(bool visible)
{
    if (m_dotVisible == visible)
        return;
    m_dotVisible = visible;
    Q_EMIT dotVisibleChanged();
}

void ChecklistCenter::setCelebrating(std::optional<QString> id)
{
    if (m_celebrating == id)
        return;
    m_celebrating = std::move(id);
    Q_EMIT celebratingChanged();
}

// Both parts are optional: a count without subscribe is read whenever something else triggers
// refresh, and a missing model manager or voice query leaves its quest's flag as it was.
void ChecklistCenter::bind(Counts counts, Assets assets)
{
    m_counts = std::move(counts);
    m_assets = std::move(assets);
    for (const Count* count : {&m_counts.connections, &m_counts.reminders, &m_counts.backgroundTasks, &m_counts.meetings})
        if (count->subscribe)
            count->subscribe(this, [this] { refresh(); });
    if (m_assets.models)
        connect(m_assets.models, &LocalModelManager::statesChanged, this, [this] {
            m_offlineModelDownloaded = anyModelDownloaded();
            refresh();
        });
    connect(&m_state, &AppState::permissionsChanged, this, &ChecklistCenter::refresh);
    // Personalization and activity logging are read from the settings by probe, so closing the
    // settings is the moment to look at them again.
    connect(&m_state, &AppState::settingsOpenChanged, this, [this] {
        if (!m_state.settingsOpen())
            refresh();
    });
    connect(&m_state, &AppState::featuresOpenChanged, this, [this] {
        if (!m_state.featuresOpen())
            return;
        m_settings.defaults().set(QStringLiteral("checklistFeaturesSeen"), true);
        refresh();
    });
    connect(&m_state, &AppState::clipboardOpenChanged, this, [this] {
        if (!m_state.clipboardOpen())
            return;
        m_settings.defaults().set(QStringLiteral("checklistClipboardSeen"), true);
        refresh();
    });
    connect(&m_state, &AppState::onboardingStepChanged, this, &ChecklistCenter::tourStepChanged);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                startAssetRefresh();
        });
    // Needed even when no tour runs: the first call passes the repeat check in tourStepChanged and
    // so schedules the first reveal.
    tourStepChanged();
    startAssetRefresh();
}

bool ChecklistCenter::anyModelDownloaded() const
{
    if (!m_assets.models)
        return false;
    const auto& states = m_assets.models->states();
    return std::any_of(states.begin(), states.end(), [](const LocalModelManager::ModelState& state) {
        return state.kind() == LocalModelManager::ModelState::Kind::downloaded;
    });
}

QCoro::Task<void> ChecklistCenter::refreshInstalledAssets()
{
    // The center may be destroyed while the voice query is awaited; self tells the resumed
    // coroutine whether members may still be touched.
    QPointer<ChecklistCenter> self(this);
    if (m_assets.models) {
        m_assets.models->refreshStates();
        m_offlineModelDownloaded = anyModelDownloaded();
    }
    if (m_assets.enhancedVoice) {
        // The callback's own copy: the answer may come after the center is gone.
        const std::function<QCoro::Task<bool>()> ask = m_assets.enhancedVoice;
        const bool enhanced = co_await ask();
        if (!self)
            co_return;
        m_enhancedVoiceInstalled = enhanced;
    }
    refresh();
}

void ChecklistCenter::startAssetRefresh()
{
    // Not kept: several may run at once, each writing what its own queries found.
    Job::start([this](CancelToken) { return refreshInstalledAssets(); });
}

ChecklistProbe ChecklistCenter::probe() const
{
    // A count without a value function reads as 0.
    const auto count = [](const Count& source) { return source.value ? source.value() : 0; };
    ChecklistProbe probe;
    probe.screenRecording = m_state.permissions().screenRecording;
    probe.enhancedVoice = m_enhancedVoiceInstalled;
    probe.offlineModel = m_offlineModelDownloaded;
    probe.activityLogging = m_settings.activityLogMode() != ActivityLogMode::off;
    probe.personalized = !m_settings.personalization().isEmpty();
    probe.connections = count(m_counts.connections);
    probe.reminders = count(m_counts.reminders);
    probe.backgroundTasks = count(m_counts.backgroundTasks);
    probe.meetings = count(m_counts.meetings);
    probe.featuresSeen = m_settings.defaults().boolean(QStringLiteral("checklistFeaturesSeen"));
    probe.clipboardSeen = m_settings.defaults().boolean(QStringLiteral("checklistClipboardSeen"));
    return probe;
}

// Ticks are added and not taken back: starting from m_completed, a quest stays done even if its
// reminder or connection is later removed. Equal sets return early, so frequent signals cause no
// needless save or log line.
void ChecklistCenter::refresh()
{
    const ChecklistProbe current = probe();
    QSet<QString> ticked = m_completed;
    for (const ChecklistQuest& quest : ChecklistQuest::all())
        if (quest.isDone(current))
            ticked.insert(quest.id);
    if (ticked == m_completed)
        return;
    const QSet<QString> added = ticked - m_completed;
    m_completed = ticked;
    m_settings.setChecklistCompleted(m_completed);
    Q_EMIT completedChanged();
    logInfo(QStringLiteral("Başlangıç listesi: %1/%2 tamam.").arg(completedCount()).arg(ChecklistQuest::total));
    // Ticks made while the list is closed are kept, never celebrated.
    if (!m_isOpen)
        return;
    const auto& quests = ChecklistQuest::all();
    // Several quests can be ticked in one pass; the first in the order of the quest list is
    // celebrated, the others are just saved.
    const auto first = std::find_if(quests.begin(), quests.end(),
                                    [&](const ChecklistQuest& quest) { return added.contains(quest.id); });
    if (first == quests.end())
        return;
    // Unfolds the list first, so the celebrated row is in view.
    if (m_collapsed)
        setCollapsed(false);
    celebrate(first->id);
}

void ChecklistCenter::celebrate(const QString& questID)
{
    setCelebrating(questID);
    m_celebrationTimer = Clock::shared().schedule(celebrationTime, [this] { setCelebrating(std::nullopt); });
}

// force skips the check for a running tour and nothing else: an unfinished onboarding, a dismissed
// list or a full set of ticks still keeps the list closed.
bool ChecklistCenter::showIfNeeded(bool force)
{
    if (!m_settings.defaults().boolean(QStringLiteral("onboardingCompleted")))
        return false;
    if (m_settings.defaults().boolean(QStringLiteral("checklistDismissed")))
        return false;
    if (!force && m_state.onboardingStep())
        return false;
    // Runs before setOpen, so ticks found while the list is still closed are counted below without
    // a celebration.
    refresh();
    if (completedCount() >= ChecklistQuest::total)
        return false;
    setOpen(true);
    return true;
}

void ChecklistCenter::reopen()
{
    // Drops a menu closing still pending from an earlier return flight, which would otherwise fire
    // after the list is back.
    m_menuCloseTimer.reset();
    m_settings.defaults().set(QStringLiteral("checklistDismissed"), false);
    setDotVisible(true);
    setCollapsed(false);
    startAssetRefresh();
    // Opens directly, not through showIfNeeded, so a fully ticked list can be reopened too.
    setOpen(true);
    logProgress(QStringLiteral("Başlangıç listesi yeniden açıldı ("), QStringLiteral(")."));
}

void ChecklistCenter::dismiss()
{
    m_settings.defaults().set(QStringLiteral("checklistDismissed"), true);
    logProgress(QStringLiteral("Başlangıç listesi kapatıldı ("), QStringLiteral(")."));
    // With a flight the list isn't hidden here: the dot disappears while the seal is under way,
    // and returnFlightLanded shows it again. Without a handler or a free notch the list closes at
    // once.
    if (onReturnFlightRequested && m_state.isNotchFree()) {
        setDotVisible(false);
        m_state.openMenu();
        onReturnFlightRequested();
        return;
    }
    hide();
}

void ChecklistCenter::hide()
{
    // A reveal may be waiting on the timer or already be querying assets, so both stages are
    // stopped.
    m_revealTimer.reset();
    m_revealTask.cancel();
    // Runs a finish kept by completeTour, so hiding the list in mid-flight still ends the tour.
    finishTour();
    setIconVisible(true);
    setDotVisible(true);
    setOpen(false);
}

void ChecklistCenter::completeTour(std::optional<QRectF> sealRect, std::function<void()> finish)
{
    m_revealTimer.reset();
    m_revealTask.cancel();
    // Kept as a member because the flight outlasts this job; finishTour takes it from there.
    m_tourFinish = std::move(finish);
    m_revealTask = Job::start([this, sealRect](CancelToken token) -> QCoro::Task<void> {
        QPointer<ChecklistCenter> self(this);
        co_await refreshInstalledAssets();
        // Cancelled meanwhile: the kept finish runs at the next hide.
        if (!self || token.isCancelled())
            co_return;
        // Must precede showIfNeeded, which refuses while this flag is unset.
        m_settings.defaults().set(QStringLiteral("onboardingCompleted"), true);
        setCollapsed(false);
        // Forced, because the tour's step may still be set at this point.
        const bool opened = showIfNeeded(true);
        if (opened && sealRect && onFlightRequested) {
            setIconVisible(false);
            m_state.setOnboardingSealFlying(true);
            onFlightRequested(*sealRect);
            co_return;
        }
        finishTour();
    });
}

void ChecklistCenter::finishTour()
{
    m_state.setOnboardingSealFlying(false);
    // Emptied before the call: finish may change the tour step and lead back here through hide,
    // and must not run twice.
    std::function<void()> finish = std::exchange(m_tourFinish, nullptr);
    if (finish)
        finish();
}

void ChecklistCenter::returnFlightLanded()
{
    setDotVisible(true);
    // Leaves the menu open for 1.6 seconds after landing, then closes it unless that has happened
    // already.
    m_menuCloseTimer = Clock::shared().schedule(menuCloseDelay, [this] {
        if (m_state.menuOpen())
            m_state.closeMenu();
    });
}

void ChecklistCenter::scheduleReveal()
{
    m_revealTask.cancel();
    m_revealTimer = Clock::shared().schedule(revealDelay, [this] {
        m_revealTask = Job::start([this](CancelToken token) -> QCoro::Task<void> {
            QPointer<ChecklistCenter> self(this);
            co_await refreshInstalledAssets();
            if (!self || token.isCancelled())
                co_return;
            // A tour may have started during the delay or the query, so the step is read again
            // here.
            if (!m_state.onboardingStep())
                showIfNeeded(false);
        });
    });
}

void ChecklistCenter::tourStepChanged()
{
    const std::optional<int> step = m_state.onboardingStep();
    // The outer optional is empty until the first call, which sets "not yet told" apart from "no
    // tour". A first call without a step therefore goes on to scheduleReveal, while a second one
    // returns here.
    if (m_lastTourStep && *m_lastTourStep == step)
        return;
    m_lastTourStep = step;
    if (!step) {
        scheduleReveal();
        return;
    }
    // Onboarding was completed before, so this tour is a repeat; clearing the dismissal lets the
    // list appear again afterwards.
    if (m_settings.defaults().boolean(QStringLiteral("onboardingCompleted"))) {
        m_settings.defaults().set(QStringLiteral("checklistDismissed"), false);
        setCollapsed(false);
    }
    hide();
}

// prefix brings the opening parenthesis and suffix the closing one, so three ticks read as "(3/"
// followed by the total and ").".
void ChecklistCenter::logProgress(const QString& prefix, const QString& suffix) const
{
    logInfo(prefix + QString::number(completedCount()) + QLatin1Char('/') + QString::number(ChecklistQuest::total) +
            suffix);
}

} // namespace vorlex
