#include "meetings/views/MeetingTranscriptModel.h"

#include "meetings/views/MeetingsLook.h"

#include <algorithm>

namespace vorlex {

void MeetingTranscriptModel::setSegments(const std::vector<TranscriptSegment>& segments)
{
    const bool sameIDs = std::equal(m_rows.begin(), m_rows.end(), segments.begin(), segments.end(),
                                    [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.id == b.id; });
    if (!sameIDs) {
        beginResetModel();
        m_rows = segments;
        endResetModel();
        return;
    }
    for (size_t row = 0; row < segments.size(); ++row) {
        if (m_rows[row] == segments[row])
            continue;
        m_rows[row] = segments[row];
        const QModelIndex changed = index(int(row));
        Q_EMIT dataChanged(changed, changed);
    }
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
