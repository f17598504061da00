#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vorlex {

// The rows of the memory view's entries card, newest first. A new list is laid over the old one
// as removals, moves and insertions, so a forgotten, added or restated entry touches only its
// own row and the card keeps the rest of its rows as they are drawn.
class MemoryEntryList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the memory view's model.")

public:
    struct Row {
        QUuid id;
        QString text;
        QString detail;
        // An assistant-made entry past the age limit: its detail line is dimmer.
        bool old = false;
        bool operator==(const Row&) const = default;
    };

    enum Role { idRole = Qt::UserRole + 1, textRole, detailRole, oldRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<Row>& rows() const { return m_rows; }
    // Rows are told apart by id; rows is expected to hold each id once.
    void assign(std::vector<Row> rows);

private:
    std::vector<Row> m_rows;
};

} // namespace vorlex
