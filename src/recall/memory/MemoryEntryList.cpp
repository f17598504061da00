#include "recall/memory/MemoryEntryList.h"

#include "foundation/Clock.h"
#include "recall/memory/MemoryViewModel.h"

#include <QtCore/QSet>

#include <algorithm>

namespace vorlex {

int MemoryEntryList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MemoryEntryList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case idRole: return row.id.toString(QUuid::WithoutBraces);
    case textRole: return row.text;
    case detailRole: return row.detail;
    case oldRole: return row.old;
    default: return {};
    }
}

QHash<int, QByteArray> MemoryEntryList::roleNames() const
{
    return {{idRole, "entryID"}, {textRole, "entryText"}, {detailRole, "detail"}, {oldRole, "old"}};
}

void MemoryEntryList::assign(std::vector<MemoryItem> items)
{
    m_all = std::move(items);
    sync();
}

void MemoryEntryList::reveal(qreal shownHeight, qreal spanBottom)
{
    m_shownHeight = shownHeight;
    m_spanBottom = spanBottom;
    if (m_revealQueued)
        return;
    m_revealQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_revealQueued = false;
            if (m_shownHeight >= m_spanBottom || m_limit >= m_all.size())
                return;
            m_limit = std::min(m_all.size(), m_limit + revealStep);
            sync();
        },
        Qt::QueuedConnection);
}

void MemoryEntryList::collapse()
{
    m_limit = 0;
    sync();
}

void MemoryEntryList::sync()
{
    const QDateTime now = Clock::sharedNow();
    std::vector<Row> rows;
    rows.reserve(std::min(m_limit, m_all.size()));
    for (size_t i = 0; i < std::min(m_limit, m_all.size()); ++i) {
        const MemoryItem& item = m_all[i];
        rows.push_back({item.id, item.text, MemoryViewModel::entryDetail(item), MemoryViewModel::isOld(item, now)});
    }
    QSet<QUuid> kept;
    for (const Row& row : rows)
        kept.insert(row.id);
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (kept.contains(m_rows[size_t(i)].id))
            continue;
        beginRemoveRows({}, i, i);
        m_rows.erase(m_rows.begin() + i);
        endRemoveRows();
    }
    for (int i = 0; i < int(rows.size()); ++i) {
        const Row& wanted = rows[size_t(i)];
        if (i < int(m_rows.size()) && m_rows[size_t(i)].id == wanted.id) {
            if (!(m_rows[size_t(i)] == wanted)) {
                m_rows[size_t(i)] = wanted;
                Q_EMIT dataChanged(index(i), index(i));
            }
            continue;
        }
        const auto found = std::find_if(m_rows.begin() + i, m_rows.end(),
                                        [&](const Row& row) { return row.id == wanted.id; });
        if (found == m_rows.end()) {
            beginInsertRows({}, i, i);
            m_rows.insert(m_rows.begin() + i, wanted);
            endInsertRows();
            continue;
        }
        const int from = int(found - m_rows.begin());
        beginMoveRows({}, from, from, {}, i);
        Row moved = std::move(*found);
        m_rows.erase(found);
        m_rows.insert(m_rows.begin() + i, std::move(moved));
        endMoveRows();
        if (!(m_rows[size_t(i)] == wanted)) {
            m_rows[size_t(i)] = wanted;
            Q_EMIT dataChanged(index(i), index(i));
        }
    }
    const int hidden = int(m_all.size() - m_rows.size());
    if (hidden != m_hidden) {
        m_hidden = hidden;
        Q_EMIT hiddenChanged();
    }
}

} // namespace vorlex
