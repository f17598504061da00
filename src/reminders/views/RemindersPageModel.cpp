/*
 * Feeds the reminders panel: a flat list model of sections and rows, plus the composer's draft,
 * date and repeat rule. entries builds the wanted list from the store, and sync brings m_entries
 * to it whenever the store or the language changes or the view asks for a redraw. toggleCompleted
 * does the same for opening and closing the completed section, but as row insertions and removals.
 * User commands go out through m_actions, and their effect on the list comes back through the
 * store's remindersChanged.
 */
#include "reminders/views/RemindersPageModel.h"

#include "foundation/Localization.h"
#include "reminders/ReminderStore.h"
#include "state/AppState.h"

#include <QtCore/QVariantMap>

#include <algorithm>

namespace vorlex {

namespace {

constexpr Clock::Duration focusDelay{80};

using Kind = ReminderRowModel::Kind;

// Used both for the view's reminder ids and for row keys; QUuid::fromString reads this form back
// in the commands below.
QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Built once, in menu order. Each text must be one that validated accepts, as its result is
// dereferenced directly. Labels are not stored here, so they can follow the language.
const std::vector<ReminderRepeat>& plainList()
{
    static const std::vector<ReminderRepeat> list = [] {
        std::vector<ReminderRepeat> rules;
        for (const char* raw : {"none", "daily", "weekdays", "weekly", "monthly"})
            rules.push_back(*ReminderRepeat::validated(QString::fromLatin1(raw)));
        return rules;
    }();
    return list;
}

// Only the completed section looks at open; the other two have fixed symbols.
QString sectionSymbol(Kind kind, bool open)
{
    switch (kind) {
    case Kind::overdue: return QStringLiteral("exclamationmark.circle.fill");
    case Kind::upcoming: return QStringLiteral("clock");
    case Kind::completed: break;
    }
    return open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

QString sectionTitle(Kind kind)
{
    switch (kind) {
    case Kind::overdue: return Localization::shared().string(QStringLiteral("reminders.section.overdue"));
    case Kind::upcoming: return Localization::shared().string(QStringLiteral("reminders.section.upcoming"));
    case Kind::completed: break;
    }
    return Localization::shared().string(QStringLiteral("reminders.section.completed"));
}

} // namespace

RemindersPageModel::RemindersPageModel(AppState& state, ReminderStore& store, NotchActions actions, QObject* parent)
    : QAbstractListModel(parent),
      m_state(state),
      m_store(store),
      m_actions(std::move(actions))
{
    // The date field starts at its own now, so the composer's default has to be set here.
    m_dateField.setValue(defaultDraftDate(Clock::shared().now()));
    connect(&store, &ReminderStore::remindersChanged, this, &RemindersPageModel::sync);
    connect(&state, &AppState::reminderDraftChanged, this, &RemindersPageModel::draftChanged);
    // Row texts are stored in the entries and need building again. The date field's value stays
    // the same, so its changed signal is sent by hand to have segments and month names read anew.
    connect(&Localization::shared(), &Localization::languageChanged, this, [this] {
        sync();
        Q_EMIT repeatChanged();
        Q_EMIT rulesChanged();
        Q_EMIT m_dateField.changed();
    });
    sync();
}

RemindersPageModel::~RemindersPageModel() = default;

int RemindersPageModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the root has children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant RemindersPageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_entries.size()))
        return {};
    // A section entry carries a default row, so the row roles give empty values for it, and a
    // row's count is 0.
    const Entry& e = m_entries[size_t(index.row())];
    const bool isRow = e.item == Item::row;
    switch (role) {
    case itemRole: return int(e.item);
    case keyRole: return e.key();
    case kindRole: return int(e.kind);
    case symbolRole: return isRow ? QString() : sectionSymbol(e.kind, m_showCompleted);
    case titleRole: return isRow ? e.row.title : sectionTitle(e.kind);
    case countRole: return e.count;
    case reminderIDRole: return isRow ? idText(e.row.id) : QString();
    case markHelpRole: return e.row.markHelp;
    case dueTextRole: return e.row.dueText;
    case relativeTextRole: return e.row.relativeText;
    case chipsRole: return e.row.chipList();
    case offersSnoozeRole: return e.row.offersSnooze;
    case deleteHelpRole: return e.row.deleteHelp;
    default: return {};
    }
}

QHash<int, QByteArray> RemindersPageModel::roleNames() const
{
    return {{itemRole, "type"},           {keyRole, "key"},
            {kindRole, "kind"},           {symbolRole, "symbol"},
            {titleRole, "title"},         {countRole, "count"},
            {reminderIDRole, "reminderID"}, {markHelpRole, "markHelp"},
            {dueTextRole, "dueText"},     {relativeTextRole, "relativeText"},
            {chipsRole, "chips"},         {offersSnoozeRole, "offersSnooze"},
            {deleteHelpRole, "deleteHelp"}};
}

QString RemindersPageModel::draft() const { return m_state.reminderDraft(); }

void RemindersPageModel::setDraft(const QString& draft) { m_state.setReminderDraft(draft); }

bool RemindersPageModel::hasDraftText() const { return !draft().trimmed().isEmpty(); }

bool RemindersPageModel::empty() const { return m_store.reminders().empty(); }

QDateTime RemindersPageModel::defaultDraftDate(const QDateTime& now)
{
    // At 14:20:45 this is 15:20:45, and the cut below makes it 15:20:00. Losing under a minute
    // from an hour ahead still leaves it after now.
    const QDateTime ahead = now.addSecs(3600);
    const QDateTime local = ahead.toLocalTime();
    const QDateTime cut(local.date(), QTime(local.time().hour(), local.time().minute()), Qt::LocalTime);
    // Falls back to the uncut time if the local parts do not form a valid date-time.
    return cut.isValid() ? cut : ahead;
}

QVariantList RemindersPageModel::rules(const std::vector<ReminderRepeat>& list) const
{
    QVariantList items;
    for (const ReminderRepeat& rule : list)
        items.append(QVariantMap{{QStringLiteral("rule"), rule.rawValue()},
                                 {QStringLiteral("label"), rule.localizedLabel()}});
    return items;
}

QVariantList RemindersPageModel::plainRules() const { return rules(plainList()); }

QVariantList RemindersPageModel::customRules() const { return rules(ReminderRepeat::everyPresets()); }

// The order matters: the title is copied before the draft is cleared, and the action gets the date
// and rule before they are reset.
void RemindersPageModel::create()
{
    const QString title = draft().trimmed();
    if (title.isEmpty())
        return;
    m_state.setReminderDraft(QString());
    NotchActions::call(m_actions.createReminder, title, draftDate(), m_repeat, std::optional<QString>());
    m_dateField.setValue(defaultDraftDate(Clock::shared().now()));
    setRepeatRule(QStringLiteral("none"));
}

void RemindersPageModel::setRepeatRule(const QString& rule)
{
    const std::optional<ReminderRepeat> valid = ReminderRepeat::validated(rule);
    // An unknown rule is ignored and the current one stays.
    if (!valid || *valid == m_repeat)
        return;
    m_repeat = *valid;
    Q_EMIT repeatChanged();
}

QString RemindersPageModel::completedSymbol() const { return sectionSymbol(Kind::completed, m_showCompleted); }

// Works out the range of completed rows and announces only that range. With two overdue reminders,
// none upcoming and 20 completed, the toggle is entry 3 and first is 4: opening inserts rows 4 to
// 18, the 15 shown, and closing removes the same range.
void RemindersPageModel::toggleCompleted()
{
    // Flipped first, because entries reads it to decide whether completed rows are included.
    m_showCompleted = !m_showCompleted;
    std::vector<Entry> next = entries();
    // The completed section comes last: its rows follow the toggle to the end.
    const auto toggle = std::find_if(next.begin(), next.end(), [](const Entry& e) { return e.item == Item::completedToggle; });
    const int first = int(toggle - next.begin()) + 1;
    if (toggle != next.end() && m_showCompleted && int(next.size()) > first) {
        // Qt requires the range to be announced before the list changes and closed after it.
        beginInsertRows(QModelIndex(), first, int(next.size()) - 1);
        m_entries = std::move(next);
        endInsertRows();
    } else if (toggle != next.end() && !m_showCompleted && int(m_entries.size()) > first) {
        beginRemoveRows(QModelIndex(), first, int(m_entries.size()) - 1);
        m_entries = std::move(next);
        endRemoveRows();
    } else {
        // Without completed reminders there is no toggle entry and no range to announce; only the
        // flag has changed.
        m_entries = std::move(next);
    }
    Q_EMIT listChanged();
}

void RemindersPageModel::completeReminder(const QString& id)
{
    // Text that is not a UUID becomes a null id, which is passed on as it is.
    NotchActions::call(m_actions.completeReminder, QUuid::fromString(id));
}

void RemindersPageModel::snoozeReminder(const QString& id)
{
    NotchActions::call(m_actions.snoozeReminder, QUuid::fromString(id));
}

void RemindersPageModel::deleteReminder(const QString& id)
{
    NotchActions::call(m_actions.deleteReminder, QUuid::fromString(id));
}

void RemindersPageModel::pageShown()
{
    m_dateField.setValue(defaultDraftDate(Clock::shared().now()));
    // The timer is kept in a member, so showing the page again replaces the earlier one.
    m_focusTimer = Clock::shared().schedule(focusDelay, [this] {
        // Queued, so the signal is sent from this object's event loop and not from inside the
        // timer's callback.
        QMetaObject::invokeMethod(this, &RemindersPageModel::focusRequested, Qt::QueuedConnection);
    });
}

void RemindersPageModel::redraw() { sync(); }

std::vector<RemindersPageModel::Entry> RemindersPageModel::entries() const
{
    // Read once, so the rows are all judged against the same moment.
    const QDateTime now = Clock::shared().now();
    std::vector<Entry> entries;
    const auto section = [&](Kind kind, const std::vector<Reminder>& list, size_t shown, Item header) {
        if (list.empty())
            return;
        // The count is the whole list's size, not the number shown: a closed section of 20 has no
        // rows but still says 20. An empty list gets no header either.
        entries.push_back({header, kind, int(list.size()), {}});
        for (size_t i = 0; i < std::min(shown, list.size()); ++i)
            entries.push_back({Item::row, kind, 0, ReminderRowModel::make(list[i], kind, now)});
    };
    // SIZE_MAX sets no limit, as the loop stops at the list's size.
    section(Kind::overdue, m_store.overdue(), SIZE_MAX, Item::header);
    section(Kind::upcoming, m_store.upcoming(), SIZE_MAX, Item::header);
    section(Kind::completed, m_store.completed(), m_showCompleted ? size_t(completedShown) : 0, Item::completedToggle);
    return entries;
}

// Names an entry by identity, not content, so a reminder with a new title keeps its key. Sections
// are keyed by kind: section-0 for overdue, section-2 for completed.
QString RemindersPageModel::Entry::key() const
{
    return item == Item::row ? idText(row.id) : QStringLiteral("section-%1").arg(int(kind));
}

// The same keys in the same order mean that only contents differ, so changed entries are updated
// in place. An added, removed or moved entry resets the whole model.
void RemindersPageModel::sync()
{
    std::vector<Entry> next = entries();
    // The sizes are compared first because std::equal reads as many elements of m_entries as next
    // has.
    const bool samePlaces = next.size() == m_entries.size()
        && std::equal(next.begin(), next.end(), m_entries.begin(),
                      [](const Entry& a, const Entry& b) { return a.key() == b.key(); });
    if (samePlaces) {
        for (size_t i = 0; i < next.size(); ++i) {
            // Unchanged entries send no signal, so a redraw touches only rows whose texts or chips
            // moved.
            if (next[i] == m_entries[i])
                continue;
            m_entries[i] = std::move(next[i]);
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
    } else {
        beginResetModel();
        m_entries = std::move(next);
        endResetModel();
    }
    // The clock may have passed the composer's date as well, so its bound is applied again.
    m_dateField.refresh();
    // Sent even when no entry changed; empty, showCompleted and completedSymbol are read again on
    // it.
    Q_EMIT listChanged();
}

} // namespace vorlex
