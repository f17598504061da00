#include "tasks/TaskCenter.h"

#include "foundation/Clock.h"
#include "foundation/Graphemes.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/Subscribe.h"
#include "foundation/UuidSource.h"
#include "state/AppState.h"

#include <unicode/uchar.h>

#include <filesystem>
#include <system_error>

namespace vorlex {

namespace {


// Blanks in ICU's sense: the tab and the space separators, never a line break.
bool isBlank(char32_t c) { return u_isblank(UChar32(c)); }

// Letters, marks and digits of any script, and blanks; the rest (punctuation, symbols, emoji,
// controls, line breaks, joiners) goes.
QString cleanedTitle(const QString& text)
{
    QString kept;
    for (const char32_t c : text.toUcs4()) {
        const bool alphanumeric = (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        if (alphanumeric || isBlank(c))
            kept += QString::fromUcs4(&c, 1);
    }
    const QList<uint> units = kept.toUcs4();
    qsizetype start = 0;
    qsizetype end = units.size();
    while (start < end && isBlank(units[start]))
        ++start;
    while (end > start && isBlank(units[end - 1]))
        --end;
    const QString trimmed = QString::fromUcs4(reinterpret_cast<const char32_t*>(units.constData()) + start, end - start);
    return Graphemes::prefix(trimmed, 40);
}

// A folder name's bytes as the file system counts them.
constexpr qsizetype kNameBytes = 255;

bool makeFolder(const QString& path, QString* failure)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
    if (error && failure)
        *failure = QString::fromLocal8Bit(error.message());
    return !error;
}

} // namespace

QString TaskCenter::text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

QString TaskCenter::format(const char* key, const QVariantList& arguments)
{
    return Localization::shared().format(QString::fromLatin1(key), arguments);
}

TaskCenter::TaskCenter(QObject* parent)
    : QObject(parent), m_clients(requestTimeout, resourceTimeout), m_skills(seedSkillsFolder())
{
    // A timer must not outlive the clock that armed it.
    m_clockHook = Clock::onReplaced([this] {
        if (m_refreshArmed)
            scheduleRefresh();
    });
}

TaskCenter::~TaskCenter()
{
    m_clockHook.reset();
    const QHash<QUuid, OneShot<bool>> approvals = std::exchange(m_approvals, {});
    for (OneShot<bool> approval : approvals)
        approval.resume(false);
    for (Job& job : m_running)
        job.cancel();
}

void TaskCenter::attachState(AppState& state)
{
    m_state = &state;
    for (const QMetaObject::Connection& connection : m_stripObservers)
        disconnect(connection);
    m_stripObservers.clear();
    // Each source counts as a bare change; the first values arrive at once, so the first
    // refresh comes one debounce after attaching.
    const auto changed = [this](auto) { scheduleRefresh(); };
    m_stripObservers.push_back(subscribe(&m_store, &TaskStore::tasksChanged, &TaskStore::count, this, changed));
    m_stripObservers.push_back(subscribe(&state, &AppState::phaseChanged, &AppState::phase, this, changed));
    m_stripObservers.push_back(subscribe(&state, &AppState::visibleChanged, &AppState::visible, this, changed));
}

void TaskCenter::scheduleRefresh()
{
    m_refreshArmed = true;
    m_stripTimer.start(stripDebounce, [this] {
        m_refreshArmed = false;
        refreshStrip();
    });
}

void TaskCenter::refreshStrip()
{
    AppState* state = m_state;
    if (!state)
        return;
    int active = 0;
    for (const AgentTask& task : m_store.tasks())
        if (TaskStatuses::isActive(task.status))
            ++active;
    if (active > 0) {
        if (m_store.hasPendingApproval())
            state->showTaskStrip(text("tasks.strip.waiting"));
        else if (active == 1)
            state->showTaskStrip(text("tasks.strip.running"));
        else
            state->showTaskStrip(format("tasks.strip.runningMany", {active}));
    } else if (state->phase() == AppState::Phase::task) {
        state->hide();
    }

    const auto waiting = std::find_if(m_store.tasks().begin(), m_store.tasks().end(), [](const AgentTask& task) {
        return task.status == TaskStatus::waitingApproval;
    });
    const std::optional<ApprovalRequest>& current = state->approvalRequest();
    // The agent shows its own questions on the same card: only a card of ours is replaced or
    // taken away.
    const bool ours = !current || current == m_shownRequest;
    if (waiting != m_store.tasks().end()) {
        const ApprovalRequest request{waiting->id, waiting->displayTitle(), waiting->pendingCommand.value_or(QString()), {}};
        if (current == request || !ours)
            return;
        switch (state->phase()) {
        case AppState::Phase::idle:
        case AppState::Phase::success:
        case AppState::Phase::failure:
        case AppState::Phase::notice:
        case AppState::Phase::task:
            m_shownRequest = request;
            state->setApprovalRequest(request);
            break;
        default:
            // The user is talking with the assistant: the card waits for a later refresh.
            break;
        }
        return;
    }
    if (current && ours) {
        m_shownRequest.reset();
        state->setApprovalRequest(std::nullopt);
    }
}

QString TaskCenter::workingFolderName(const QString& titleOrPrompt, const QDateTime& localTime, const QString& suffix)
{
    const QString stamp = localTime.toString(QStringLiteral("yyyy-MM-dd HH.mm"));
    const auto name = [&](const QString& title) {
        return title.isEmpty() ? stamp + QStringLiteral(" \u00B7 ") + suffix
                               : stamp + QStringLiteral(" \u2014 ") + title + QStringLiteral(" \u00B7 ") + suffix;
    };
    // Forty characters of some scripts, or of stacked marks, pass the file system's limit: the
    // title gives way, whole characters at a time, until the name fits.
    QStringList characters = Graphemes::split(cleanedTitle(titleOrPrompt));
    while (!characters.isEmpty() && name(characters.join(QString())).toUtf8().size() > kNameBytes)
        characters.removeLast();
    return name(characters.join(QString()));
}

QString TaskCenter::makeWorkingFolder(const QString& titleOrPrompt)
{
    const QString name = workingFolderName(titleOrPrompt, Clock::sharedNow().toLocalTime(),
                                           UuidSource::text(UuidSource::next()).left(8));
    const QString inDocuments = Paths::documentsDir() + QStringLiteral("/Vorlex Tasks/") + name;
    QString failure;
    if (makeFolder(inDocuments, &failure))
        return inDocuments;
    logError(QStringLiteral("Belgeler'de çalışma klasörü açılamadı (%1); veri klasörüne düşülüyor.").arg(failure));
    const QString inData = Paths::dataDir() + QStringLiteral("/gorevler/") + name;
    makeFolder(inData, nullptr);
    return inData;
}

QUuid TaskCenter::createTask(const QString& prompt, const std::optional<QString>& title)
{
    const QString folder = makeWorkingFolder(title ? *title : prompt);
    AgentTask task;
    task.id = UuidSource::next();
    task.prompt = prompt;
    if (title && !title->trimmed().isEmpty())
        task.customTitle = title->trimmed();
    task.status = TaskStatus::running;
    task.createdAt = task.updatedAt = Clock::sharedNow();
    task.workspacePath = folder;
    task.steps.push_back(TaskStep{UuidSource::next(), task.createdAt, text("tasks.step.started")});
    const QUuid id = task.id;
    const QString shownTitle = task.displayTitle();
    m_store.add(std::move(task));
    logInfo(QStringLiteral("Görev oluşturuldu: \"%1\" — klasör: %2").arg(shownTitle, folder));
    m_notifications.requestPermissionOnce();
    startJob(id, [self = QPointer<TaskCenter>(this), id](CancelToken token) -> QCoro::Task<void> {
        if (self)
            co_await self->runTask(id, token);
    });
    return id;
}

void TaskCenter::startJob(const QUuid& id, Job::Body body)
{
    // The job may end before start returns; its entry goes with it, and is never written after.
    auto ended = std::make_shared<bool>(false);
    Job job = Job::start([self = QPointer<TaskCenter>(this), id, ended, body = std::move(body)](
                             CancelToken token) -> QCoro::Task<void> {
        std::exception_ptr error;
        try {
            co_await body(token);
        } catch (...) {
            error = std::current_exception();
        }
        *ended = true;
        if (self)
            self->m_running.remove(id);
        if (error)
            std::rethrow_exception(error);
    });
    if (!*ended)
        m_running.insert(id, job);
}

void TaskCenter::cancelTask(const QUuid& id)
{
    if (const auto it = m_approvals.find(id); it != m_approvals.end()) {
        OneShot<bool> approval = it.value();
        m_approvals.erase(it);
        approval.resume(false);
    }
    if (const auto it = m_running.find(id); it != m_running.end())
        it->cancel();
}

void TaskCenter::notify(const QString& title, const QString& body, const QUuid& taskID)
{
    // The run goes on at once; the notification (or, without a service, its log line) follows.
    const TaskNotifications::UserInfo userInfo{{TaskNotifications::taskIDKey, UuidSource::text(taskID)}};
    Job::start([self = QPointer<TaskCenter>(this), title, body, userInfo](CancelToken) -> QCoro::Task<void> {
        if (self)
            co_await self->m_notifications.postNotification(title, body, userInfo, true);
    });
}

} // namespace vorlex
