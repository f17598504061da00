#pragma once

#include "foundation/Permissions.h"
#include "foundation/PermissionStatus.h"

#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

namespace vorlex {

// The one notice under the record control: a missing permission (screen recording asked for
// first), the consent reminder while recording, the center's last error, or none.
struct MeetingNotice {
    enum class Kind { none, permission, consent, error };

    Kind kind = Kind::none;
    QString symbol;
    QString text;
    QColor colour;
    // The settings page the grant button opens; only for a permission notice.
    Permissions::SettingsPane pane = Permissions::SettingsPane::screenRecording;

    static MeetingNotice of(bool recording, const PermissionStatus& permissions,
                            const std::optional<QString>& lastErrorMessage);
};

} // namespace vorlex
