#pragma once

#include "meetings/Meeting.h"

#include <QtCore/QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vorlex {

// A meeting's transcript in stored order, one row per segment id: a newer value of the same
// transcript redraws only the segments that changed, so a long one is not rebuilt.
class MeetingTranscriptModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the meeting page.")

public:
    enum Role { SegmentIDRole = Qt::UserRole + 1, TimeLabelRole, SpeakerRole, SpeakerColourRole, TextRole };

    using QAbstractListModel::QAbstractListModel;

    void setSegments(const std::vector<TranscriptSegment>& segments);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<TranscriptSegment> m_rows;
};

} // namespace vorlex
