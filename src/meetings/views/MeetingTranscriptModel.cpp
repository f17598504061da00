#include "meetings/views/MeetingTranscriptModel.h"

#include "meetings/views/KeyedRows.h"
#include "meetings/views/MeetingsLook.h"

namespace vorlex {

void MeetingTranscriptModel::setSegments(const std::vector<TranscriptSegment>& segments)
{
    replaceKeyedRows(
        m_rows, segments,
        [this](const auto& assign) {
            beginResetModel();
            assign();
            endResetModel();
        },
        [this](int row) { Q_EMIT dataChanged(index(row), index(row)); });
}

int MeetingTranscriptModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MeetingTranscriptModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TranscriptSegment& segment = m_rows[size_t(index.row())];
    switch (role) {
    case SegmentIDRole: return segment.id.toString(QUuid::WithoutBraces);
    case TimeLabelRole: return MeetingsLook::timeLabel(segment.start);
    case SpeakerRole: return segment.displaySpeaker();
    case SpeakerColourRole: return MeetingsLook::speakerColor(segment);
    case TextRole: return segment.text;
    default: return {};
    }
}

QHash<int, QByteArray> MeetingTranscriptModel::roleNames() const
{
    return {{SegmentIDRole, "segmentID"}, {TimeLabelRole, "timeLabel"}, {SpeakerRole, "speaker"},
            {SpeakerColourRole, "speakerColour"}, {TextRole, "text"}};
}

} // namespace vorlex
