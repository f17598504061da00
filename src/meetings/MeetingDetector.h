#pragma once

#include "meetings/MeetingSource.h"

#include <QtCore/QString>

namespace vorlex::MeetingDetector {

// A meeting window found on the desktop: what the meeting prompt card announces and the key
// under which the meeting center remembers having asked about it.
struct Detection {
    MeetingSource source = MeetingSource::unknown;
    QString bundleID;
    // The window title without the browser's suffix.
    QString title;
    QString identity;

    bool operator==(const Detection&) const = default;
};

} // namespace vorlex::MeetingDetector
