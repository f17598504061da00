/*
 * Turns meetings into JSON and back, builds the paths of a meeting's files from its id, and gives
 * the texts for speakers and durations. encodeMeetings and decodeMeetings go through
 * Meeting::write and Meeting::read, which hand segments and summaries to a writing and a reading
 * helper each; the two sides of a pair must agree on keys and on which fields may be absent. The
 * readers check fields through recordfields and stop at a value they cannot accept. The paths all
 * start from audioDirectory, whose mutex guards the only static data that changes.
 */
#include "meetings/Meeting.h"

#include "foundation/AppError.h"
#include "foundation/JSONValue.h"
#include "foundation/JSONWriter.h"
#include "foundation/Localization.h"
#include "foundation/Paths.h"
#include "records/RecordFields.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <array>
#include <cmath>
#include <mutex>

namespace vorlex {

namespace {

// The position of a text is the number of its state: meetingStateText indexes with it and
// meetingStateFrom casts the index back, so the order must follow the enumerators of MeetingState.
// A changed text makes Meeting::read reject records saved with the old one.
constexpr std::array<const char*, 5> stateTexts{"recording", "transcribing", "summarizing", "ready", "failed"};

// Takes the length from size(), so chars needs no terminator. The view does not own the
// characters: over a temporary it is good only until the end of the full expression, so it is used
// on the spot and not stored.
std::string_view view(const auto& chars) { return std::string_view(chars.data(), chars.size()); }

void writeTexts(JSONWriter& writer, const QStringList& texts)
{
    writer.beginArray();
    for (const QString& text : texts)
        writer.value(text);
    writer.endArray();
}

// value is already the content of the field; key is not looked up here but passed on to the
// recordfields calls, for the array and its items alike.
QStringList readTexts(const JSONValue& value, std::string_view key)
{
    QStringList texts;
    for (const JSONValue& item : recordfields::array(value, key))
        texts.append(recordfields::qstring(item, key));
    return texts;
}

double number(const JSONValue& value, std::string_view key)
{
    // Relies on fail not returning, since x is dereferenced right after it.
    const std::optional<double> x = value.numberValue();
    if (!x)
        recordfields::fail(key, "is not a number");
    return *x;
}

// An unset name or index leaves out its key altogether, and readSegment leaves the member unset
// when it finds none.
void writeSegment(JSONWriter& writer, const TranscriptSegment& segment)
{
    writer.beginObject();
    writer.key("id").value(view(recordfields::uuidChars(segment.id)));
    writer.key("speaker").value(segment.speaker == TranscriptSegment::Speaker::me ? "me" : "others");
    if (segment.speakerName)
        writer.key("speakerName").value(*segment.speakerName);
    if (segment.speakerIndex)
        writer.key("speakerIndex").value(*segment.speakerIndex);
    writer.key("start").value(segment.start);
    writer.key("end").value(segment.end);
    writer.key("text").value(segment.text);
    writer.endObject();
}

TranscriptSegment readSegment(const JSONValue& value)
{
    using namespace recordfields;
    const JSONValue::Object& fields = object(value, "segment");
    TranscriptSegment segment;
    segment.id = uuid(required(fields, "id"), "id");
    const std::string& speaker = string(required(fields, "speaker"), "speaker");
    // A text other than these two ends the read instead of falling back to one side, as the
    // speaker decides how echo removal treats the segment.
    if (speaker == "me")
        segment.speaker = TranscriptSegment::Speaker::me;
    else if (speaker == "others")
        segment.speaker = TranscriptSegment::Speaker::others;
    else
        fail("speaker", "is not a speaker");
    if (const JSONValue* name = optional(fields, "speakerName"))
        segment.speakerName = qstring(*name, "speakerName");
    if (const JSONValue* index = optional(fields, "speakerIndex"))
        segment.speakerIndex = integer(*index, "speakerIndex");
    segment.start = number(required(fields, "start"), "start");
    segment.end = number(required(fields, "end"), "end");
    segment.text = qstring(required(fields, "text"), "text");
    return segment;
}

void writeSummary(JSONWriter& writer, const MeetingSummary& summary)
{
    using recordfields::dateChars;
    using recordfields::uuidChars;
    writer.beginObject();
    writer.key("overview").value(summary.overview);
    writer.key("decisions");
    writeTexts(writer, summary.decisions);
    writer.key("actionItems").beginArray();
    // The items keep their order. Owner, due date and reminder are written only when set, matching
    // the optional lookups in readSummary.
    for (const ActionItem& item : summary.actionItems) {
        writer.beginObject();
        writer.key("id").value(view(uuidChars(item.id)));
        writer.key("text").value(item.text);
        if (item.owner)
            writer.key("owner").value(*item.owner);
        if (item.dueDate)
            writer.key("dueDate").value(view(dateChars(*item.dueDate)));
        if (item.reminderID)
            writer.key("reminderID").value(view(uuidChars(*item.reminderID)));
        writer.endObject();
    }
    writer.endArray();
    writer.key("openQuestions");
    writeTexts(writer, summary.openQuestions);
    writer.endObject();
}

MeetingSummary readSummary(const JSONValue& value)
{
    using namespace recordfields;
    const JSONValue::Object& fields = object(value, "summary");
    MeetingSummary summary;
    summary.overview = qstring(required(fields, "overview"), "overview");
    summary.decisions = readTexts(required(fields, "decisions"), "decisions");
    for (const JSONValue& entry : array(required(fields, "actionItems"), "actionItems")) {
        const JSONValue::Object& itemFields = object(entry, "actionItem");
        ActionItem item;
        item.id = uuid(required(itemFields, "id"), "id");
        item.text = qstring(required(itemFields, "text"), "text");
        if (const JSONValue* owner = optional(itemFields, "owner"))
            item.owner = qstring(*owner, "owner");
        if (const JSONValue* due = optional(itemFields, "dueDate"))
            item.dueDate = date(*due, "dueDate");
        if (const JSONValue* reminder = optional(itemFields, "reminderID"))
            item.reminderID = uuid(*reminder, "reminderID");
        summary.actionItems.push_back(std::move(item));
    }
    summary.openQuestions = readTexts(required(fields, "openQuestions"), "openQuestions");
    return summary;
}

} // namespace

// The match is exact, case included: "ready" gives the state at index 3, "Ready" gives nullopt,
// which Meeting::read turns into a failure.
std::optional<MeetingState> meetingStateFrom(std::string_view text)
{
    for (std::size_t i = 0; i < stateTexts.size(); ++i)
        if (text == stateTexts[i])
            return MeetingState(i);
    return std::nullopt;
}

const char* meetingStateText(MeetingState state) { return stateTexts[std::size_t(state)]; }

QString TranscriptSegment::displaySpeaker() const
{
    // For the user's own side a stored speakerName is ignored; for the others a name that is set
    // wins over the localised word.
    if (speaker == Speaker::me)
        return Localization::shared().string(QStringLiteral("meetings.speaker.me"));
    return speakerName ? *speakerName : Localization::shared().string(QStringLiteral("meetings.speaker.others"));
}

// Without a summary, or when no item has the id, nothing changes and the caller is not told.
void Meeting::setReminderID(const QUuid& actionItemID, const QUuid& reminder)
{
    if (!summary)
        return;
    for (ActionItem& item : summary->actionItems)
        if (item.id == actionItemID) {
            item.reminderID = reminder;
            return;
        }
}

// The keys written without a condition are those that read asks for with required, and the
// conditional ones those it takes as optional. A new field has to be optional in read if records
// saved before it are to load.
void Meeting::write(JSONWriter& writer) const
{
    using recordfields::dateChars;
    using recordfields::uuidChars;
    writer.beginObject();
    writer.key("id").value(view(uuidChars(id)));
    writer.key("title").value(title);
    writer.key("source").value(meetingSourceText(source));
    writer.key("startedAt").value(view(dateChars(startedAt)));
    if (endedAt)
        writer.key("endedAt").value(view(dateChars(*endedAt)));
    writer.key("state").value(meetingStateText(state));
    writer.key("audioRetained").value(audioRetained);
    writer.key("segments").beginArray();
    for (const TranscriptSegment& segment : segments)
        writeSegment(writer, segment);
    writer.endArray();
    if (summary) {
        // The key is written inside the check because writeSummary supplies the value that must
        // follow it.
        writer.key("summary");
        writeSummary(writer, *summary);
    }
    if (errorMessage)
        writer.key("errorMessage").value(*errorMessage);
    writer.endObject();
}

// Fills a local meeting and returns it only once every field has been accepted, so a rejected
// record leaves no half-read meeting behind.
Meeting Meeting::read(const JSONValue& value)
{
    using namespace recordfields;
    const JSONValue::Object& fields = object(value, "meeting");
    Meeting meeting;
    meeting.id = uuid(required(fields, "id"), "id");
    meeting.title = qstring(required(fields, "title"), "title");
    const std::optional<MeetingSource> source = meetingSourceFrom(string(required(fields, "source"), "source"));
    if (!source)
        fail("source", "is not a meeting source");
    meeting.source = *source;
    meeting.startedAt = date(required(fields, "startedAt"), "startedAt");
    if (const JSONValue* ended = optional(fields, "endedAt"))
        meeting.endedAt = date(*ended, "endedAt");
    const std::optional<MeetingState> state = meetingStateFrom(string(required(fields, "state"), "state"));
    if (!state)
        fail("state", "is not a meeting state");
    meeting.state = *state;
    meeting.audioRetained = boolean(required(fields, "audioRetained"), "audioRetained");
    for (const JSONValue& item : array(required(fields, "segments"), "segments"))
        meeting.segments.push_back(readSegment(item));
    if (const JSONValue* summary = optional(fields, "summary"))
        meeting.summary = readSummary(*summary);
    if (const JSONValue* error = optional(fields, "errorMessage"))
        meeting.errorMessage = qstring(*error, "errorMessage");
    return meeting;
}

QString Meeting::audioDirectory()
{
    // The folder follows the data folder (tests move it); it is made once for each place.
    static std::mutex lock;
    static QString made;
    const QString path = Paths::dataDir() + QStringLiteral("/Meetings");
    const std::lock_guard<std::mutex> guard(lock);
    // Only the last path is remembered: going from one data folder to another and back calls
    // mkpath three times, which does no harm as it accepts a folder that exists. The comparison
    // and the assignment share one lock because callers on several threads may get here together.
    if (made != path) {
        QDir().mkpath(path);
        made = path;
    }
    return path;
}

// Depends only on the id and the current data folder, so the path can be built again at any time
// and need not be stored. The call may create the folder, through audioDirectory, but not the
// file.
QString Meeting::micFile(const QUuid& id)
{
    return audioDirectory() + QLatin1Char('/') + QString::fromLatin1(view(recordfields::uuidChars(id))) + QStringLiteral("-mic.m4a");
}

QString Meeting::systemFile(const QUuid& id)
{
    return audioDirectory() + QLatin1Char('/') + QString::fromLatin1(view(recordfields::uuidChars(id)))
        + QStringLiteral("-system.m4a");
}

QString Meeting::metaFile(const QUuid& id)
{
    return audioDirectory() + QLatin1Char('/') + QString::fromLatin1(view(recordfields::uuidChars(id))) + QStringLiteral("-meta.json");
}

void Meeting::deleteAudioFiles(const QUuid& id)
{
    // For a file that does not exist QFile::remove just returns false, so a meeting with one
    // track, or a second call, still goes through all three.
    QFile::remove(micFile(id));
    QFile::remove(systemFile(id));
    QFile::remove(metaFile(id));
}

QString formatDuration(double seconds)
{
    // Fractions are cut, not rounded: 59.9 gives "00:59". The value must be finite and fit int64_t
    // for this conversion.
    const int64_t s = int64_t(std::trunc(seconds));
    const int64_t m = s % 3600 / 60;
    const int64_t r = s % 60;
    // Below an hour there are two fields. 3725 seconds goes past this: 3725 % 3600 / 60 is 2 and
    // 3725 % 60 is 5, giving "1:02:05". Hours are neither padded nor capped.
    if (s < 3600)
        return QString::asprintf("%02lld:%02lld", static_cast<long long>(m), static_cast<long long>(r));
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600), static_cast<long long>(m),
                             static_cast<long long>(r));
}

QByteArray encodeMeetings(const std::vector<Meeting>& meetings)
{
    JSONWriter writer;
    writer.beginArray();
    for (const Meeting& meeting : meetings)
        meeting.write(writer);
    writer.endArray();
    // Checked once after the whole list, before the bytes are taken, so a failed encoding does not
    // reach the caller as data.
    if (!writer.ok())
        throw AppError(QStringLiteral("the meeting list could not be encoded"));
    return writer.takeBytes();
}

// An empty array gives an empty list. One record that Meeting::read rejects ends the whole
// decoding, as nothing here catches the error, so the caller gets every meeting or none.
std::vector<Meeting> decodeMeetings(const QByteArray& bytes)
{
    const JSONValue root = JSONValue::parse(bytes);
    const JSONValue::Array* items = root.arrayValue();
    if (!items)
        throw AppError(QStringLiteral("the file is not a JSON array"));
    std::vector<Meeting> meetings;
    meetings.reserve(items->size());
    for (const JSONValue& item : *items)
        meetings.push_back(Meeting::read(item));
    return meetings;
}

} // namespace vorlex
