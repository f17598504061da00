#pragma once

#include "foundation/StandInCalls.h"
#include "notch/actions/NotchActions.h"

namespace vorlex {

class AppState;
class ChecklistCenter;
class ClipboardStore;
class MeetingCenter;
class ReminderStore;
class Speaker;
class TaskStore;

// The island panel at the top of the screen and its hover, drops and size; a stand-in that
// shows no window.
class NotchController {
public:
    NotchController(AppState&, TaskStore&, ReminderStore&, MeetingCenter&, ClipboardStore&, ChecklistCenter&,
                    NotchActions, Speaker&)
    {
        StandInCalls::record("NotchController.init");
    }

    void showPanel() { StandInCalls::record("NotchController.showPanel"); }
};

} // namespace vorlex
