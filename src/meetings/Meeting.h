#pragma once

#include "meetings/MeetingSource.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlex {

class JSONValue;
class JSONWriter;

// Where a meeting stands in its processing; stored as the case name.
enum class MeetingState { recording, transcribing, summarizing, ready, failed };

// One line of a transcript. speaker says which audio track it came from: the microphone (me) or
// the meeting application's sound (others).
struct TranscriptSegment {
    enum class Speaker { me, others };

    QUuid id;
    Speaker speaker = Speaker::me;
    std::optional<QString> speakerName;
    std::optional<int64_t> speakerIndex;
    double start = 0;
    double end = 0;
    QString text;

    // The label of the line's speaker in the interface language of the moment: the user for the
    // microphone whatever name is stored, else the stored name (even an empty one) or "others".
    QString displaySpeaker() const;

    bool operator==(const TranscriptSegment&) const = default;
};

struct ActionItem {
    QUuid id;
    QString text;
    std::optional<QString> owner;
    std::optional<QDateTime> dueDate;
    std::optional<QUuid> reminderID;

    bool hasReminder() const { return reminderID.has_value(); }

    bool operator==(const ActionItem&) const = default;
};

struct MeetingSummary {
    QString overview;
    QStringList decisions;
    std::vector<ActionItem> actionItems;
    QStringList openQuestions;

    bool operator==(const MeetingSummary&) const = default;
};

// One recorded meeting. Its two audio files live in audioDirectory(), named by its id.
struct Meeting {
    QUuid id;
    QString title;
    MeetingSource source = MeetingSource::unknown;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    MeetingState state = MeetingState::recording;
    bool audioRetained = true;
    std::vector<TranscriptSegment> segments;
    std::optional<MeetingSummary> summary;
    std::optional<QString> errorMessage;

    bool isProcessing() const { return state == MeetingState::transcribing || state == MeetingState::summarizing; }
    // Sets the reminder of that action item; nothing without a summary or such an item.
    void setReminderID(const QUuid& actionItemID, const QUuid& reminderID);

    // The stored form: keys in field order, absent optionals left out, dates in whole seconds.
    void write(JSONWriter& writer) const;
    // Throws AppError naming the first fault: a missing or mistyped field, an unknown state or
    // source, a date that is not "yyyy-MM-ddTHH:mm:ssZ". Unknown keys are ignored.
    static Meeting read(const JSONValue& value);

    // $XDG_DATA_HOME/Vorlex/Meetings, made when first asked for (a failure shows later).
    static QString audioDirectory();
    static QString micFile(const QUuid& id);
    static QString systemFile(const QUuid& id);
    // What a retry needs of the recording besides the audio (RecordingMeta).
    static QString metaFile(const QUuid& id);
    // Removes both audio files of the id and their meta file; a missing file or a failure is
    // passed over.
    static void deleteAudioFiles(const QUuid& id);

    bool operator==(const Meeting&) const = default;
};

std::optional<MeetingState> meetingStateFrom(std::string_view text);
const char* meetingStateText(MeetingState state);

// "mm:ss" below an hour, else "h:mm:ss" with hours not wrapped; the value is truncated.
QString formatDuration(double seconds);

// The bytes of meetings.json: one compact array in list order.
QByteArray encodeMeetings(const std::vector<Meeting>& meetings);
// Throws AppError naming the first fault; one bad record makes the whole file undecodable.
std::vector<Meeting> decodeMeetings(const QByteArray& bytes);

} // namespace vorlex
