#pragma once

#include "foundation/StandInCalls.h"
#include "guides/ChecklistActions.h"

namespace vorlex {

class ChecklistCenter;

// The getting-started checklist's own panel; a stand-in that shows no window.
class ChecklistController {
public:
    ChecklistController(ChecklistCenter&, ChecklistActions) { StandInCalls::record("ChecklistController.init"); }
};

} // namespace vorlex
