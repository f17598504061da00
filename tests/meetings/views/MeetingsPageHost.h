#pragma once

#include "meetings/views/MeetingsPageModel.h"
#include "support/ViewHarness.h"

namespace vorlex::test {

// The meetings page as the island hosts it: 380 wide and 430 high on the island's black.
inline void showMeetingsPage(ViewHarness& views, MeetingsPageModel& page)
{
    views.loadSource(QStringLiteral("import QtQuick\nimport Vorlex.Meetings.Views\n"
                                    "Rectangle { color: \"black\"; implicitHeight: 430\n"
                                    "required property MeetingsPageModel model\n"
                                    "MeetingsView { anchors.fill: parent; page: parent.model } }\n"),
                     {{QStringLiteral("model"), QVariant::fromValue(&page)}}, 380);
    views.settle();
}

} // namespace vorlex::test
