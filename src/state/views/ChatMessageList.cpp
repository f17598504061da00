/*
 * Serves the transcript to the view as rows and works out which rows changed. The list keeps its
 * own copy of the messages; sync compares that copy with the new transcript and announces the
 * difference, while setStreamingID moves the streaming mark separately. Since data reads both when
 * asked, the mark may be set before or after its message arrives.
 */
#include "state/views/ChatMessageList.h"

#include "state/views/ChatLook.h"

#include <algorithm>
#include <utility>

namespace vorlex {

namespace {

QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Compares the first count messages by id alone, so edited text still matches. Both lists must
// hold at least count entries; sync checks the sizes before it calls this.
bool sameIDs(const std::vector<ChatMessage>& a, const std::vector<ChatMessage>& b, size_t count)
{
    return std::equal(a.begin(), a.begin() + ptrdiff_t(count), b.begin(),
                      [](const ChatMessage& x, const ChatMessage& y) { return x.id == y.id; });
}

} // namespace

// The list is flat: a valid parent is itself a row and has no children.
int ChatMessageList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_messages.size()); }

QHash<int, QByteArray> ChatMessageList::roleNames() const
{
    return {{MessageIDRole, "messageID"},     {TextRole, "text"},
            {IsUserRole, "isUser"},           {TextColorRole, "textColor"},
            {BubbleColorRole, "bubbleColor"}, {AttachmentsRole, "attachments"},
            {StreamingRole, "streaming"}};
}

QVariant ChatMessageList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_messages.size()))
        return {};
    const ChatMessage& message = m_messages[size_t(index.row())];
    const bool isUser = message.role == ChatMessage::Role::user;
    switch (role) {
    case MessageIDRole:
        return idText(message.id);
    case TextRole:
        return message.text;
    case IsUserRole:
        return isUser;
    case TextColorRole:
        return ChatLook::messageTextColor(isUser, message.isError);
    case BubbleColorRole:
        return ChatLook::bubbleColor(isUser, message.isError);
    case AttachmentsRole: {
        QVariantList attachments;
        for (const ChatAttachment& attachment : message.attachments)
            attachments.append(QVariantMap{{QStringLiteral("attachmentID"), idText(attachment.id)},
                                           {QStringLiteral("fileName"), attachment.fileName},
                                           {QStringLiteral("path"), attachment.path},
                                           {QStringLiteral("textColor"),
                                            ChatLook::messageTextColor(isUser, message.isError)}});
        return attachments;
    }
    case StreamingRole:
        // A null id stands for no reply streaming, so a message whose own id is null must not
        // match it.
        return !message.id.isNull() && message.id == m_streamingID;
    default:
        return {};
    }
}

void ChatMessageList::sync(const std::vector<ChatMessage>& messages)
{
    const size_t old = m_messages.size();
    // The cheap path needs the old rows to be an unchanged run of ids at the start of the new
    // list. From A B C to A B C D with C's text grown, row 2 is updated and row 3 inserted, and
    // the view keeps its other delegates.
    if (messages.size() >= old && sameIDs(m_messages, messages, old)) {
        for (size_t row = 0; row < old; ++row) {
            if (m_messages[row] == messages[row])
                continue;
            m_messages[row] = messages[row];
            const QModelIndex changed = index(int(row));
            // Without a list of roles this tells the view that any role of the row may have
            // changed.
            Q_EMIT dataChanged(changed, changed);
        }
        if (messages.size() > old) {
            // The range includes its last row: going from 3 messages to 5 announces rows 3 to 4.
            // The vector may grow only between the begin and end calls.
            beginInsertRows({}, int(old), int(messages.size()) - 1);
            m_messages.insert(m_messages.end(), messages.begin() + ptrdiff_t(old), messages.end());
            endInsertRows();
        }
        return;
    }
    // A shorter list, a reordered one or another conversation ends up here, and the view rebuilds
    // all its rows.
    beginResetModel();
    m_messages = messages;
    endResetModel();
}

void ChatMessageList::setStreamingID(const QUuid& id)
{
    if (id == m_streamingID)
        return;
    // The new id is in place before the signals go out, so a view that reads the role straight
    // away gets the new answer. Both the row that loses the mark and the one that gains it are
    // announced.
    const QUuid old = std::exchange(m_streamingID, id);
    for (size_t row = 0; row < m_messages.size(); ++row) {
        if (m_messages[row].id != old && m_messages[row].id != id)
            continue;
        const QModelIndex changed = index(int(row));
        Q_EMIT dataChanged(changed, changed, {StreamingRole});
    }
}

} // namespace vorlex
