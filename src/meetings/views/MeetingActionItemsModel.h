#pragma once

#include "meetings/Meeting.h"

#include <QtCore/QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vorlex {

// A summary's action items, one row per item id, so the reminder set on one item turns only its
// bell orange. The meta line holds the owner and the due day, with the dot only between both.
class MeetingActionItemsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the meeting page.")

public:
    enum Role {
        ItemIDRole = Qt::UserRole + 1,
        TextRole,
        OwnerRole,
        DueRole,
        MetaShownRole,
        MetaDotRole,
        HasReminderRole,
        BellSymbolRole,
        BellColourRole,
        BellHelpRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setItems(const std::vector<ActionItem>& items);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<ActionItem> m_rows;
};

} // namespace vorlex
