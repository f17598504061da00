/*
 * Keeps a copy of the session summaries and serves it to QML by role name. sync() replaces the
 * copy when it differs. The detail line is not stored but built on each read, so a language change
 * needs only a signal and no new data.
 */
#include "state/views/SessionList.h"

#include "state/views/ChatLook.h"

#include "foundation/Localization.h"

namespace vorlex {

SessionList::SessionList(QObject* parent) : QAbstractListModel(parent)
{
    // Passing this as the context ends the connection when the list is destroyed, so the shared
    // Localization cannot call into a dead object.
    connect(&Localization::shared(), &Localization::languageChanged, this, [this] {
        // With no sessions the last row would be -1, and dataChanged needs valid indexes.
        if (!m_sessions.empty())
            Q_EMIT dataChanged(index(0), index(int(m_sessions.size()) - 1), {DetailRole});
    });
}

int SessionList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_sessions.size()); }

QHash<int, QByteArray> SessionList::roleNames() const
{
    return {{SessionIDRole, "sessionID"}, {TitleRole, "title"}, {DetailRole, "detail"}};
}

QVariant SessionList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_sessions.size()))
        return {};
    const ChatSessionSummary& session = m_sessions[size_t(index.row())];
    switch (role) {
    case SessionIDRole:
        return session.id.toString(QUuid::WithoutBraces).toUpper();
    case TitleRole:
        return session.title;
    case DetailRole:
        return ChatLook::historyDetail(session.updatedAt, session.messageCount);
    default:
        return {};
    }
}

void SessionList::sync(const std::vector<ChatSessionSummary>& sessions)
{
    // An equal list causes no reset, which would make the view build its rows anew.
    if (sessions == m_sessions)
        return;
    beginResetModel();
    m_sessions = sessions;
    endResetModel();
}

} // namespace vorlex
