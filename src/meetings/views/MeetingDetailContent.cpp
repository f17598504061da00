#include "meetings/views/MeetingDetailContent.h"

#include "foundation/Localization.h"
#include "meetings/views/MeetingsLook.h"

namespace vorlex {
using MeetingsLook::text;

MeetingDetailContent MeetingDetailContent::of(const Meeting& meeting, bool showTranscript, bool exported,
                                              bool exportFailed)
{
    MeetingDetailContent content;
    content.meetingBanner = meeting.errorMessage.has_value();
    content.exportBanner = exportFailed;
    content.exportDoneRow = exported && !exportFailed;
    content.retry = meeting.state == MeetingState::failed && meeting.audioRetained;
    content.processing = meeting.isProcessing();
    if (content.processing)
        content.processingText = text(meeting.state == MeetingState::transcribing ? "meetings.state.transcribing"
                                                                                  : "meetings.state.summarizing");
    if (showTranscript)
        content.main = Main::transcript;
    else if (meeting.summary)
        content.main = Main::summary;
    else if (meeting.state == MeetingState::ready)
        content.main = Main::noSummary;
    content.copyAndExport = meeting.summary.has_value();
    content.transcriptToggle = !meeting.segments.empty();
    if (content.transcriptToggle)
        content.toggleTitle = text(showTranscript ? "meetings.tab.summary" : "meetings.tab.transcript");
    return content;
}

} // namespace vorlex
