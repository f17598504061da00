/*
 * Serves a private copy of the waiting attachments to a QML view, which reads each row's fields by
 * role name. sync() alone changes the copy, and the other methods answer from it.
 */
#include "state/views/PendingAttachmentList.h"

namespace vorlex {

int PendingAttachmentList::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a chip, and chips have no children; without this a view that walks trees
    // would find the whole list again under each row.
    return parent.isValid() ? 0 : int(m_attachments.size());
}

QHash<int, QByteArray> PendingAttachmentList::roleNames() const
{
    return {{AttachmentIDRole, "attachmentID"}, {FileNameRole, "fileName"}, {PathRole, "path"}};
}

QVariant PendingAttachmentList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_attachments.size()))
        return {};
    const ChatAttachment& attachment = m_attachments[size_t(index.row())];
    switch (role) {
    case AttachmentIDRole:
        return attachment.id.toString(QUuid::WithoutBraces).toUpper();
    case FileNameRole:
        return attachment.fileName;
    case PathRole:
        return attachment.path;
    default:
        return {};
    }
}

void PendingAttachmentList::sync(const std::vector<ChatAttachment>& attachments)
{
    // Extracted texts arriving change nothing a chip shows.
    const auto sameChips = [&] {
        // The sizes must match first, or the loop could index past the end of the shorter list.
        if (attachments.size() != m_attachments.size())
            return false;
        for (size_t i = 0; i < attachments.size(); ++i)
            if (attachments[i].id != m_attachments[i].id || attachments[i].path != m_attachments[i].path)
                return false;
        return true;
    };
    if (sameChips())
        return;
    // The copy is swapped between the two reset calls, so a view drops its old indexes before the
    // rows change and counts them again afterwards.
    beginResetModel();
    m_attachments = attachments;
    endResetModel();
}

} // namespace vorlex
