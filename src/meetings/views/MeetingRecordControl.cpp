#include "meetings/views/MeetingRecordControl.h"

#include "foundation/Localization.h"
#include "meetings/Meeting.h"
#include "meetings/views/MeetingsLook.h"

#include <algorithm>
#include <cmath>

namespace vorlex {
using MeetingsLook::text;

QString MeetingRecordControl::percentageText(double transcriptionProgress)
{
    if (!(transcriptionProgress > 0))
        return {};
    const int percent = int(std::trunc(std::min(transcriptionProgress, 1.0) * 100));
    return Localization::shared().format(QStringLiteral("meetings.transcribing.progress"), {percent});
}

MeetingRecordControl MeetingRecordControl::of(bool recording, const PermissionStatus& permissions, double elapsed,
                                              double transcriptionProgress)
{
    using namespace MeetingsLook;
    MeetingRecordControl control;
    const bool granted = permissions.screenRecording && permissions.microphone;
    control.enabled = granted;
    control.tooltip = text(granted ? "meetings.help.record" : "meetings.help.noPermission");
    control.symbol = QString::fromLatin1(recording ? "stop.fill" : "record.circle");
    control.title = text(recording ? "meetings.stop" : "meetings.record");
    if (recording) {
        control.foreground = QColor(Qt::black);
        control.fill = recordingRed();
        control.border = QColor(Qt::transparent);
        control.trailing = formatDuration(elapsed);
        control.trailingIsTime = true;
        control.trailingColor = control.foreground;
    } else {
        control.foreground = white(granted ? 0.92 : 0.35);
        control.fill = white(granted ? 0.07 : 0.04);
        control.border = white(granted ? 0.12 : 0.06);
        control.trailing = percentageText(transcriptionProgress);
        control.trailingColor = white(0.55);
    }
    return control;
}

} // namespace vorlex
