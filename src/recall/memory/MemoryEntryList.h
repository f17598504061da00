#pragma once

#include "recall/memory/MemoryItem.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vorlex {

// The rows of the memory view's entries card, newest first. A new list is laid over the old one
// as removals, moves and insertions, so a forgotten, added or restated entry touches only its
// own row and the card keeps the rest of its rows as they are drawn. Only the first rows are
// in the model at first, as far down as the page shows them (reveal); the card stands a space
// of the rest's estimated height in for them, so 300 entries do not make 300 rows at once.
class MemoryEntryList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the memory view's model.")
    // Rows not in the model yet.
    Q_PROPERTY(int hidden READ hidden NOTIFY hiddenChanged)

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

    // Rows added to the model at a time while the page shows more than it holds.
    static constexpr int revealStep = 12;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows in the model, a prefix of all of them.
    const std::vector<Row>& rows() const { return m_rows; }
    int hidden() const { return m_hidden; }
    // The entries in the order the rows take, each id once; a row's texts are made only while
    // it is in the model.
    void assign(std::vector<MemoryItem> items);
    // The page shows the card's rows down to spanBottom, while the rows in the model reach
    // down to shownHeight: adds the next rows when that falls short. They come in once the
    // caller's own update is over (the card's height follows them), from the latest values.
    Q_INVOKABLE void reveal(qreal shownHeight, qreal spanBottom);
    // The card went: the next one starts again from the rows it shows.
    void collapse();

Q_SIGNALS:
    void hiddenChanged();

private:
    // Lays the first `m_limit` of m_all over the rows in the model.
    void sync();

    std::vector<MemoryItem> m_all;
    std::vector<Row> m_rows;
    size_t m_limit = 0;
    int m_hidden = 0;
    qreal m_shownHeight = 0;
    qreal m_spanBottom = 0;
    bool m_revealQueued = false;
};

} // namespace vorlex
