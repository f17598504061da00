#pragma once

#include "meetings/Meeting.h"

#include <QtCore/QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vorlex {

class MeetingStore;

// The stored meetings newest first, one row per meeting id: a changed meeting redraws its own
// row, a new or deleted one inserts or removes only its row. The store itself is never reordered.
class MeetingListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the meetings page over the center's store.")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        MeetingIDRole = Qt::UserRole + 1,
        TitleRole,
        BadgeSymbolRole,
        BadgeColourRole,
        BadgeFillRole,
        DueLabelRole,
        DurationRole,
        SegmentsRole,
        StatusRole,
        StatusTextRole,
        DeletableRole,
    };

    explicit MeetingListModel(MeetingStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<Meeting>& rows() const { return m_rows; }
    // Redraws the length of every meeting without an end, which runs to the clock's now.
    Q_INVOKABLE void refreshRunning();

Q_SIGNALS:
    void countChanged();

private:
    void reload();

    MeetingStore& m_store;
    std::vector<Meeting> m_rows;
};

} // namespace vorlex
