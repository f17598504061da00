#include "recall/memory/MemoryViewModel.h"

#include "foundation/AppSettings.h"
#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "foundation/RelativeTime.h"
#include "foundation/SettingsStore.h"
#include "recall/memory/MemoryCenter.h"
#include "recall/memory/MemoryReply.h"
#include "state/AppState.h"

#include <algorithm>

namespace vorlex {

namespace {

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

QString counted(const char* key, qsizetype count)
{
    return Localization::shared().format(QString::fromLatin1(key), {QVariant(qlonglong(count))});
}

} // namespace

MemoryViewModel::MemoryViewModel(AppState& state, MemoryCenter& center, QObject* parent)
    : QObject(parent), m_state(&state), m_center(&center)
{
    const SettingsStore& settings = AppSettings::shared().defaults();
    m_enabled = settings.boolean(QStringLiteral("memoryEnabled"));
    m_retentionDays = int(std::max<int64_t>(0, settings.integer(QStringLiteral("memoryRetentionDays"))));

    MemoryStore& store = center.store();
    connect(&store, &MemoryStore::itemsChanged, this, &MemoryViewModel::redraw);
    connect(&store, &MemoryStore::summaryChanged, this, &MemoryViewModel::redraw);
    connect(&center, &MemoryCenter::isWorkingChanged, this, &MemoryViewModel::redraw);
    connect(&center, &MemoryCenter::lastErrorChanged, this, &MemoryViewModel::redraw);
    connect(&center, &MemoryCenter::lastReplyChanged, this, &MemoryViewModel::redraw);
    connect(&state, &AppState::memoryAskDraftChanged, this, &MemoryViewModel::redraw);
    connect(&state, &AppState::memoryAddDraftChanged, this, &MemoryViewModel::redraw);
    connect(&state, &AppState::memoryManagingChanged, this, [this] {
        if (!managing())
            m_entries.collapse();
        redraw();
        if (m_shown)
            restartRefresh();
    });
    connect(&Localization::shared(), &Localization::languageChanged, this, &MemoryViewModel::redraw);
    redraw();
}

MemoryViewModel::~MemoryViewModel() { m_refresh.cancel(); }

QStringList MemoryViewModel::retentionTitles() const
{
    return {text("memory.retention.90"), text("memory.retention.365"), text("memory.retention.0")};
}

int MemoryViewModel::retentionIndex() const
{
    const auto found = std::find(std::begin(retentionChoices), std::end(retentionChoices), m_retentionDays);
    return found == std::end(retentionChoices) ? -1 : int(found - std::begin(retentionChoices));
}

QString MemoryViewModel::disabledCaption() const
{
    const size_t count = m_center ? m_center->store().items().size() : 0;
    return count > 0 ? counted("memory.disabled.count", qsizetype(count)) : text("memory.disabled.empty");
}

QString MemoryViewModel::statusLine() const
{
    if (!m_center)
        return {};
    const MemoryStore& store = m_center->store();
    const size_t count = store.items().size();
    if (count == 0)
        return text("memory.summary.empty");
    if (!store.summary())
        return counted("memory.summary.pending", qsizetype(count));
    QString line = Localization::shared().format(QStringLiteral("memory.summary.updated"),
        {QString::number(count), relativeTime(store.summary()->updatedAt)});
    if (store.isSummaryStale())
        line += text("memory.summary.stale");
    return line;
}

QString MemoryViewModel::manageTitle() const
{
    return text(managing() ? "memory.summary.close" : "memory.summary.manage");
}

bool MemoryViewModel::managing() const { return m_state && m_state->memoryManaging(); }

bool MemoryViewModel::working() const { return m_center && m_center->isWorking(); }

QString MemoryViewModel::lastError() const { return m_center ? m_center->lastErrorText() : QString(); }

QString MemoryViewModel::lastReply() const { return m_center ? m_center->lastReplyText() : QString(); }

bool MemoryViewModel::showsPreparing() const { return working() && !hasSummary(); }

bool MemoryViewModel::hasSummary() const { return m_center && m_center->store().summary().has_value(); }

QVariantList MemoryViewModel::sections() const
{
    QVariantList list;
    if (!hasSummary())
        return list;
    for (const MemorySummary::Section& section : m_center->store().summary()->sections())
        list.append(QVariantMap{{QStringLiteral("id"), qlonglong(section.id)},
                                {QStringLiteral("title"), section.title.value_or(QString())},
                                {QStringLiteral("body"), section.body}});
    return list;
}

bool MemoryViewModel::showsCreate() const
{
    return !hasSummary() && m_center && !m_center->store().items().empty() && !working();
}

bool MemoryViewModel::canSend() const
{
    return m_state && !m_state->memoryAskDraft().trimmed().isEmpty() && !working();
}

bool MemoryViewModel::canAdd() const { return m_state && !m_state->memoryAddDraft().trimmed().isEmpty(); }

QString MemoryViewModel::listTitle() const
{
    return counted("memory.list.title", m_center ? qsizetype(m_center->store().items().size()) : 0);
}

bool MemoryViewModel::showsCompact() const { return m_center && m_center->store().items().size() >= 3; }

bool MemoryViewModel::showsDeleteAll() const { return m_center && !m_center->store().items().empty(); }

QString MemoryViewModel::relativeTime(const QDateTime& date)
{
    return relativeTimeText(date, Clock::sharedNow(), Localization::shared().languageCode());
}

bool MemoryViewModel::isOld(const MemoryItem& item, const QDateTime& now)
{
    return item.source == MemorySource::assistant && item.updatedAt.secsTo(now) > ageLimitSeconds;
}

QString MemoryViewModel::entryDetail(const MemoryItem& item)
{
    QStringList parts{text(item.source == MemorySource::user ? "memory.source.user" : "memory.source.assistant")};
    if (item.reinforcedCount > 1)
        parts.append(counted("memory.item.reinforced", qsizetype(item.reinforcedCount)));
    parts.append(relativeTime(item.updatedAt));
    if (isOld(item, Clock::sharedNow()))
        parts.append(text("memory.item.stale"));
    return parts.join(QStringLiteral(" \u00b7 "));
}

void MemoryViewModel::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    if (!on)
        m_entries.collapse();
    AppSettings::shared().defaults().set(QStringLiteral("memoryEnabled"), JSONValue(on));
    Q_EMIT enabledChanged();
    redraw();
}

void MemoryViewModel::chooseRetention(int index)
{
    if (index < 0 || index >= int(std::size(retentionChoices)) || !m_center)
        return;
    const int days = retentionChoices[index];
    if (days == m_retentionDays)
        return;
    m_retentionDays = days;
    AppSettings::shared().defaults().set(QStringLiteral("memoryRetentionDays"), JSONValue(int64_t(days)));
    m_center->store().applyRetention();
    Q_EMIT retentionChanged();
}

void MemoryViewModel::toggleManaging()
{
    if (!m_state || !m_center)
        return;
    m_state->setMemoryManaging(!m_state->memoryManaging());
    m_center->setLastReply(std::nullopt);
}

void MemoryViewModel::regenerateSummary()
{
    Job::start([center = m_center](CancelToken) -> QCoro::Task<void> {
        if (center)
            co_await center->regenerateSummary();
    });
}

void MemoryViewModel::consolidate()
{
    Job::start([center = m_center](CancelToken) -> QCoro::Task<void> {
        if (center)
            co_await center->consolidate();
    });
}

void MemoryViewModel::send()
{
    if (!canSend())
        return;
    const QString question = m_state->memoryAskDraft();
    m_state->setMemoryAskDraft(QString());
    Job::start([center = m_center, question](CancelToken) -> QCoro::Task<void> {
        if (center)
            co_await center->ask(question);
    });
}

void MemoryViewModel::addEntry()
{
    if (!m_state || !m_center)
        return;
    const QString fact = m_state->memoryAddDraft().trimmed();
    if (fact.isEmpty())
        return;
    m_center->store().add(fact, MemorySource::user);
    m_state->setMemoryAddDraft(QString());
}

void MemoryViewModel::forget(const QString& id)
{
    if (m_center)
        m_center->store().remove(QUuid::fromString(id));
}

void MemoryViewModel::deleteAll()
{
    if (!m_center)
        return;
    m_center->store().deleteAll();
    m_center->setLastReply(std::nullopt);
}

void MemoryViewModel::appear()
{
    m_shown = true;
    restartRefresh();
}

void MemoryViewModel::disappear()
{
    m_shown = false;
    m_refresh.cancel();
}

void MemoryViewModel::restartRefresh()
{
    m_refresh.cancel();
    if (!managing())
        return;
    m_refresh = Job::start([center = m_center](CancelToken token) -> QCoro::Task<void> {
        if (center)
            co_await center->refresh(token);
    });
}

void MemoryViewModel::redraw()
{
    if (m_center) {
        std::vector<MemoryItem> items = m_center->store().items();
        memoryItemsSortInPlace(items);
        m_entries.assign(std::move(items));
    }
    Q_EMIT changed();
}

} // namespace vorlex
