#include "meetings/views/MeetingActionItemsModel.h"

#include "meetings/views/KeyedRows.h"
#include "meetings/views/MeetingsLook.h"

namespace vorlex {

void MeetingActionItemsModel::setItems(const std::vector<ActionItem>& items)
{
    replaceKeyedRows(
        m_rows, items,
        [this](const auto& assign) {
            beginResetModel();
            assign();
            endResetModel();
        },
        [this](int row) { Q_EMIT dataChanged(index(row), index(row)); });
}

int MeetingActionItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MeetingActionItemsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ActionItem& item = m_rows[size_t(index.row())];
    const bool reminder = item.hasReminder();
    switch (role) {
    case ItemIDRole: return item.id.toString(QUuid::WithoutBraces);
    case TextRole: return item.text;
    case OwnerRole: return item.owner.value_or(QString());
    case DueRole: return item.dueDate ? MeetingsLook::dueDateLabel(*item.dueDate) : QString();
    case MetaShownRole: return item.owner.has_value() || item.dueDate.has_value();
    case MetaDotRole: return item.owner.has_value() && item.dueDate.has_value();
    case HasReminderRole: return reminder;
    case BellSymbolRole: return QString::fromLatin1(reminder ? "bell.fill" : "bell.badge");
    case BellColourRole: return reminder ? MeetingsLook::reminderOrange() : MeetingsLook::white(0.45);
    case BellHelpRole:
        return MeetingsLook::text(reminder ? "meetings.help.reminderSet" : "meetings.help.createReminder");
    default: return {};
    }
}

QHash<int, QByteArray> MeetingActionItemsModel::roleNames() const
{
    return {{ItemIDRole, "itemID"},           {TextRole, "text"},           {OwnerRole, "owner"},
            {DueRole, "due"},                 {MetaShownRole, "metaShown"}, {MetaDotRole, "metaDot"},
            {HasReminderRole, "hasReminder"}, {BellSymbolRole, "bellSymbol"}, {BellColourRole, "bellColour"},
            {BellHelpRole, "bellHelp"}};
}

} // namespace vorlex
