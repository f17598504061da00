#pragma once

#include "foundation/StandInCalls.h"

#include <QtCore/QFlags>

namespace vorlex {

// The global hotkeys that start talking, dictation and typing; a stand-in that listens to no key.
class HotkeyMonitor {
public:
    // Keys the application claims from the keyboard while it needs them.
    enum class FilterNeed { confirm = 1, clipboardKeys = 2 };
    Q_DECLARE_FLAGS(FilterNeeds, FilterNeed)

    HotkeyMonitor() { StandInCalls::record("HotkeyMonitor.init"); }

    FilterNeeds needs;

    void start() { StandInCalls::record("HotkeyMonitor.start"); }
    void stop() { StandInCalls::record("HotkeyMonitor.stop"); }
};

Q_DECLARE_OPERATORS_FOR_FLAGS(HotkeyMonitor::FilterNeeds)

} // namespace vorlex
