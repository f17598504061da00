#pragma once

#include "meetings/Meeting.h"

namespace vorlex {

// Which items the meeting detail page shows, top to bottom, for a meeting and the page's state.
struct MeetingDetailContent {
    enum class Main { none, transcript, summary, noSummary };

    bool meetingBanner = false;
    bool exportBanner = false;
    bool exportDoneRow = false;
    // Every banner ends with retry while the meeting failed with its audio kept.
    bool retry = false;
    bool processing = false;
    QString processingText;
    Main main = Main::none;
    // The copy button and the export menu, offered only with a summary.
    bool copyAndExport = false;
    bool transcriptToggle = false;
    QString toggleTitle;

    // exportFailed and exported are the page's last export; at most one of them holds.
    static MeetingDetailContent of(const Meeting& meeting, bool showTranscript, bool exported, bool exportFailed);
};

} // namespace vorlex
