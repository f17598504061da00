#pragma once

#include "records/ChatMessage.h"

#include <QtCore/QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vorlex {

// The conversation's bubbles as rows, with each bubble's side and colours. Follows the
// transcript with the smallest change it can: a growing streamed reply updates one row, a new
// message inserts one. The reply still streaming is marked, so its bubble can lay it out for
// growing.
class ChatMessageList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat page's model.")

public:
    enum Role { MessageIDRole = Qt::UserRole + 1, TextRole, IsUserRole, TextColorRole, BubbleColorRole, AttachmentsRole, StreamingRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void sync(const std::vector<ChatMessage>& messages);
    void setStreamingID(const QUuid& id);

private:
    std::vector<ChatMessage> m_messages;
    QUuid m_streamingID;
};

} // namespace vorlex
