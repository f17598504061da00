/*
 * Offers chat attachments to QML as a flat, read-only model, refilled as a whole through sync().
 */
#pragma once

#include "records/ChatAttachment.h"

#include <QtCore/QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vorlex {

// The chips of the files waiting to be sent.
class PendingAttachmentList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat page's model.")

public:
    // Numbered from above Qt::UserRole so that no role collides with Qt's own, such as
    // Qt::DisplayRole, for which data() returns an empty value.
    enum Role { AttachmentIDRole = Qt::UserRole + 1, FileNameRole, PathRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void sync(const std::vector<ChatAttachment>& attachments);

private:
    // An own copy, so the rows do not depend on the lifetime of the vector given to sync().
    std::vector<ChatAttachment> m_attachments;
};

} // namespace vorlex
