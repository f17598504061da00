#pragma once

#include "foundation/CancelToken.h"

#include <QCoro/QCoroTask>

class QWindow;

namespace vorlex {

class SettingsStore;

// The start-up's question before it switches the desktop's accessibility support on: that
// changes the whole session (every assistive program starts reading the windows), so the user
// decides. A no is stored and the start-up asks no more until the user asks from the
// permission chip.
namespace AccessibilityPrompt {

bool declined(const SettingsStore& settings);
// The permission chip asks again: the stored no goes.
void forgetDecline(SettingsStore& settings);

// Asks over the island panel (or alone, centred, without one) unless the user said no before;
// on a yes switches the support on. A cancelled token closes the question unanswered.
QCoro::Task<void> run(SettingsStore& settings, QWindow* islandPanel, CancelToken token);

} // namespace AccessibilityPrompt
} // namespace vorlex
