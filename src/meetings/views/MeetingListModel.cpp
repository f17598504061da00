#include "meetings/views/MeetingListModel.h"

#include "foundation/Clock.h"
#include "meetings/MeetingCenter.h"
#include "meetings/MeetingStore.h"
#include "meetings/views/MeetingRowLook.h"

#include <algorithm>

namespace vorlex {
namespace {

bool sameIDs(const std::vector<Meeting>& a, const std::vector<Meeting>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Meeting& x, const Meeting& y) { return x.id == y.id; });
}

bool holds(const std::vector<Meeting>& meetings, const QUuid& id)
{
    return std::any_of(meetings.begin(), meetings.end(), [&](const Meeting& m) { return m.id == id; });
}

} // namespace

MeetingListModel::MeetingListModel(MeetingStore& store, QObject* parent) : QAbstractListModel(parent), m_store(store)
{
    m_rows = store.meetings();
    meetingsSortInPlace(m_rows);
    connect(&store, &MeetingStore::meetingsChanged, this, &MeetingListModel::reload);
}

void MeetingListModel::reload()
{
    std::vector<Meeting> next = m_store.meetings();
    meetingsSortInPlace(next);
    const int before = int(m_rows.size());

    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (holds(next, m_rows[size_t(row)].id))
            continue;
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }
    std::vector<Meeting> kept;
    std::copy_if(next.begin(), next.end(), std::back_inserter(kept),
                 [&](const Meeting& m) { return holds(m_rows, m.id); });
    if (!sameIDs(kept, m_rows)) {
        // A start that moved reorders the list: rare enough to redraw it whole.
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
    } else {
        for (size_t row = 0; row < next.size(); ++row) {
            if (row < m_rows.size() && m_rows[row].id == next[row].id) {
                if (!(m_rows[row] == next[row])) {
                    m_rows[row] = next[row];
                    const QModelIndex changed = index(int(row));
                    Q_EMIT dataChanged(changed, changed);
                }
                continue;
            }
            beginInsertRows({}, int(row), int(row));
            m_rows.insert(m_rows.begin() + qsizetype(row), next[row]);
            endInsertRows();
        }
    }
    if (int(m_rows.size()) != before)
        Q_EMIT countChanged();
}

void MeetingListModel::refreshRunning()
{
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].endedAt)
            continue;
        const QModelIndex running = index(int(row));
        Q_EMIT dataChanged(running, running, {DurationRole});
    }
}

int MeetingListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant MeetingListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Meeting& meeting = m_rows[size_t(index.row())];
    if (role == MeetingIDRole)
        return meeting.id.toString(QUuid::WithoutBraces);
    if (role == TitleRole)
        return meeting.title;
    const MeetingRowLook look = MeetingRowLook::of(meeting, Clock::sharedNow());
    switch (role) {
    case BadgeSymbolRole: return look.badgeSymbol;
    case BadgeColourRole: return look.badgeColour;
    case BadgeFillRole: return look.badgeFill;
    case DueLabelRole: return look.dueLabel;
    case DurationRole: return look.duration;
    case SegmentsRole: return look.segments;
    case StatusRole: return int(look.status);
    case StatusTextRole: return look.statusText;
    case DeletableRole: return look.deletable;
    default: return {};
    }
}

QHash<int, QByteArray> MeetingListModel::roleNames() const
{
    return {{MeetingIDRole, "meetingID"},   {TitleRole, "title"},           {BadgeSymbolRole, "badgeSymbol"},
            {BadgeColourRole, "badgeColour"}, {BadgeFillRole, "badgeFill"},   {DueLabelRole, "dueLabel"},
            {DurationRole, "duration"},     {SegmentsRole, "segments"},     {StatusRole, "status"},
            {StatusTextRole, "statusText"}, {DeletableRole, "deletable"}};
}

} // namespace vorlex
