#include "meetings/views/MeetingRowLook.h"

#include "foundation/Localization.h"
#include "meetings/views/MeetingsLook.h"
#include "reminders/ReminderLabels.h"

namespace vorlex {

MeetingRowLook MeetingRowLook::of(const Meeting& meeting, const QDateTime& now)
{
    using namespace MeetingsLook;
    MeetingRowLook row;
    switch (meeting.state) {
    case MeetingState::recording:
        row.badgeSymbol = QStringLiteral("record.circle");
        row.badgeColour = recordingRed();
        break;
    case MeetingState::transcribing:
    case MeetingState::summarizing:
        row.badgeSymbol = QStringLiteral("waveform");
        row.badgeColour = white(0.55);
        row.status = Status::spinner;
        break;
    case MeetingState::ready:
        row.badgeSymbol = QStringLiteral("text.alignleft");
        row.badgeColour = white(0.55);
        break;
    case MeetingState::failed:
        row.badgeSymbol = QStringLiteral("exclamationmark.triangle");
        row.badgeColour = warningAmber();
        row.status = Status::failed;
        row.statusText = Localization::shared().string(QStringLiteral("meetings.error"));
        break;
    }
    row.badgeFill = withOpacity(row.badgeColour, 0.14);
    row.dueLabel = reminderDueLabel(meeting.startedAt);
    row.duration = formatDuration(meetingLength(meeting, now));
    if (meeting.state == MeetingState::ready && !meeting.segments.empty())
        row.segments = Localization::shared().format(QStringLiteral("meetings.segments"),
                                                     {qlonglong(meeting.segments.size())});
    row.deletable = meeting.state != MeetingState::recording;
    return row;
}

QColor MeetingRowLook::cardFill(bool hovering) { return MeetingsLook::white(hovering ? 0.09 : 0.05); }

QColor MeetingRowLook::cardBorder(bool hovering) { return MeetingsLook::white(hovering ? 0.15 : 0.07); }

} // namespace vorlex
