#include "guides/SettingsCoach.h"

#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "foundation/OneShot.h"
#include "foundation/SettingsStore.h"
#include "guides/CoachFinders.h"
#include "platform/accessibility/AtspiBus.h"
#include "platform/accessibility/AtspiReader.h"
#include "platform/quick/ViewEngine.h"
#include "platform/windows/RunningApplication.h"
#include "platform/windows/WindowList.h"

#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtQml/QQmlEngine>

#include <cerrno>
#include <cmath>
#include <csignal>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

// Each read of a look waits this long for the settings application.
constexpr Clock::Duration kReadTimeout = 1s;

QString coachText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// The processes of the settings application's windows. Each window costs X round trips and
// reads of /proc and the desktop entries, which a busy machine makes slow: a look runs this on
// a worker thread.
QSet<qint64> settingsProcesses(const QStringList& applicationIds)
{
    QSet<qint64> pids;
    for (const WindowInfo& window : WindowList::frontToBack()) {
        const RunningApplication app = RunningApplication::forWindow(window);
        if (applicationIds.contains(app.bundleID))
            pids.insert(app.pid);
    }
    return pids;
}

} // namespace

SettingsCoach::SettingsCoach(QStringList applicationIds, QObject* parent)
    : QObject(parent), m_applicationIds(std::move(applicationIds))
{
}

SettingsCoach::~SettingsCoach()
{
    if (m_walk)
        m_walk->cancel();
}

SettingsCoach& SettingsCoach::shared()
{
    static SettingsCoach* coach = new SettingsCoach;
    return *coach;
}

void SettingsCoach::start(std::optional<QString> voiceID)
{
    // The old walk's panel stays until the new walk's first look replaces or removes it.
    if (m_walk)
        m_walk->cancel();
    *m_rightColumnLogged = false;
    m_walk.emplace();
    m_running = true;
    m_looks = 0;
    walk(std::move(voiceID), m_walk->token());
}

void SettingsCoach::stop()
{
    if (m_walk)
        m_walk->cancel();
    m_walk.reset();
    m_running = false;
    removePanel();
}

void SettingsCoach::removePanel()
{
    if (m_panel)
        m_panel->hide();
    m_panel.reset();
}

void SettingsCoach::showPanel(const Step& step)
{
    removePanel();
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        ViewEngine::prepare(*m_engine);
    }
    m_panel = std::make_unique<CoachPanel>(*m_engine, CoachFinders::toScreenCoordinates(step.rect), step.text);
    m_panel->orderFront();
}

QCoro::Task<AccessibleRef> SettingsCoach::settingsApplication(AtspiReader& reader, QStringList applicationIds)
{
    OneShot<QSet<qint64>> found;
    QThreadPool::globalInstance()->start([found, applicationIds]() mutable {
        try {
            found.resume(settingsProcesses(applicationIds));
        } catch (...) {
            found.fail(std::current_exception());
        }
    });
    const QSet<qint64> pids = co_await found;
    if (pids.isEmpty())
        co_return AccessibleRef{};
    const std::vector<AccessibleRef> apps = co_await reader.applications();
    for (const AccessibleRef& app : apps) {
        const std::optional<qint64> pid = co_await reader.processId(app.service);
        // An instance that has just quit can linger on the bus and in the window list for a
        // moment: a new one beside it is the one to read.
        if (pid && pids.contains(*pid) && !(::kill(pid_t(*pid), 0) != 0 && errno == ESRCH))
            co_return app;
    }
    co_return AccessibleRef{};
}

QCoro::Task<SettingsCoach::Evaluation> SettingsCoach::evaluate(std::optional<QString> voiceID, Stage reached, Stage lastShown)
{
    Evaluation result;
    // A look may outlive its coach: what it needs of it is taken before the first wait.
    const std::shared_ptr<bool> logged = m_rightColumnLogged;
    const QStringList applicationIds = m_applicationIds;
    const auto bus = co_await AtspiBus::connection(kReadTimeout);
    if (!bus) {
        result.settingsGone = true;
        co_return result;
    }
    AtspiReader reader(*bus, kReadTimeout);
    const AccessibleRef application = co_await settingsApplication(reader, applicationIds);
    // One call for what the walks below would ask of each object one by one, where the
    // toolkit offers its cache; the look goes on without it where it does not.
    if (!application.isNull())
        co_await reader.loadCache(application.service);
    CoachFinders finders(reader, application, SettingsStore::shared().boolean(QStringLiteral("devMode")), logged.get());

    Stage stage = reached;
    if (stage == Stage::none || stage == Stage::info) {
        const auto sheet = co_await finders.findSheet();
        if (sheet)
            stage = Stage::sheet;
    }
    if (voiceID) {
        if (const auto rect = co_await finders.voiceRowTarget(*voiceID, lastShown != Stage::voice))
            result.step = Step{Stage::voice, *rect, coachText("coach.voice.download")};
    }
    if (!result.step && stage <= Stage::sheet) {
        if (const auto rect = co_await finders.sheetRowTarget())
            result.step = Step{Stage::sheet, *rect, coachText("coach.voice.row")};
    }
    if (!result.step && stage <= Stage::info) {
        if (const auto rect = co_await finders.infoButtonTarget(lastShown != Stage::info))
            result.step = Step{Stage::info, *rect, coachText("coach.voice.info")};
    }
    if (!result.step)
        result.settingsGone = (co_await finders.settingsElements()).empty();
    result.reachedSheet = stage >= Stage::sheet;
    co_return result;
}

QCoro::Task<void> SettingsCoach::walk(std::optional<QString> voiceID, CancelToken token)
{
    const QPointer<SettingsCoach> self(this);
    Stage reached = Stage::none;
    Stage lastShown = Stage::none;
    std::optional<QRectF> reference;
    for (int looks = 0;;) {
        try {
            co_await Clock::shared().sleep(kInterval, token);
        } catch (const CancelledError&) {
            co_return;
        }
        if (!self || token.isCancelled())
            co_return;
        // The look is not cancelled with the walk: it runs to its end and its result is dropped.
        const Evaluation look = co_await evaluate(voiceID, reached, lastShown);
        if (!self || token.isCancelled())
            co_return;
        Stage sofar = reached;
        if (look.reachedSheet && sofar < Stage::sheet)
            sofar = Stage::sheet;
        if (look.step) {
            const Step& step = *look.step;
            reached = std::max(sofar, step.stage);
            const bool keep = reference && std::abs(step.rect.left() - reference->left()) < 2
                && std::abs(step.rect.top() - reference->top()) < 2 && m_panel && m_panel->text() == step.text;
            if (!keep) {
                showPanel(step);
                reference = step.rect;
            }
            lastShown = step.stage;
        } else {
            if (sofar == Stage::voice) {
                stop();
                co_return;
            }
            if (m_panel) {
                removePanel();
                if (look.settingsGone) {
                    m_running = false;
                    co_return;
                }
                reference.reset();
            } else if (look.settingsGone) {
                m_running = false;
                co_return;
            }
            reached = sofar;
        }
        m_looks = ++looks;
        if (looks >= kMaxLooks) {
            stop();
            co_return;
        }
    }
}

} // namespace vorlex
