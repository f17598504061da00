#pragma once

#include "meetings/MeetingTranscriber.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>
#include <vector>

namespace vorlex {

// What a retry needs of the recording besides its audio: when each file began after the
// recording's start, and the names heard. Kept beside the audio as "<UUID>-meta.json", since a
// retry that took both offsets as 0 would misorder the sides whenever the system file began
// minutes in.
struct RecordingMeta {
    double micStartOffset = 0;
    double systemStartOffset = 0;
    std::vector<SpeakerMark> speakerMarks;

    static QString path(const QUuid& meetingID);
    // Written atomically; throws AppError when it cannot be.
    void write(const QUuid& meetingID) const;
    // Nothing when the file is missing or unreadable.
    static std::optional<RecordingMeta> read(const QUuid& meetingID);

    bool operator==(const RecordingMeta&) const = default;
};

} // namespace vorlex
