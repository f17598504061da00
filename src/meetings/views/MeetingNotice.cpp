#include "meetings/views/MeetingNotice.h"

#include "foundation/Localization.h"
#include "meetings/views/MeetingsLook.h"

namespace vorlex {
namespace {

MeetingNotice permissionNotice(Permissions::SettingsPane pane, const char* key)
{
    MeetingNotice notice;
    notice.kind = MeetingNotice::Kind::permission;
    notice.symbol = QStringLiteral("exclamationmark.circle.fill");
    notice.text = Localization::shared().string(QString::fromLatin1(key));
    notice.colour = MeetingsLook::warningAmber();
    notice.pane = pane;
    return notice;
}

} // namespace

MeetingNotice MeetingNotice::of(bool recording, const PermissionStatus& permissions,
                                const std::optional<QString>& lastErrorMessage)
{
    if (!recording && !permissions.screenRecording)
        return permissionNotice(Permissions::SettingsPane::screenRecording, "meetings.permission.screen");
    if (!recording && !permissions.microphone)
        return permissionNotice(Permissions::SettingsPane::microphone, "meetings.permission.microphone");
    MeetingNotice notice;
    if (recording) {
        notice.kind = Kind::consent;
        notice.symbol = QStringLiteral("person.2.wave.2");
        notice.text = Localization::shared().string(QStringLiteral("meetings.consentBanner"));
        notice.colour = MeetingsLook::white(0.45);
    } else if (lastErrorMessage) {
        notice.kind = Kind::error;
        notice.symbol = QStringLiteral("exclamationmark.circle.fill");
        notice.text = *lastErrorMessage;
        notice.colour = MeetingsLook::warningAmber();
    }
    return notice;
}

} // namespace vorlex
