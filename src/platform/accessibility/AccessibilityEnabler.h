#pragma once

#include "platform/windows/RunningApplication.h"

#include <QtCore/QString>

namespace vorlex {

// Which applications keep their accessibility tree switched off until asked: Chromium and
// Electron builds, and Gecko. On the Linux desktop they build their trees whenever desktop
// accessibility is on (org.a11y.Status IsEnabled), which the accessibility grant switches on,
// so there is nothing to write to them; what is left is telling them apart and remembering
// which launch was already seen.
namespace AccessibilityEnabler {

// The process maps a Chromium engine: its executable is named chrome or electron (or has it as
// a word of its name), or it loaded libcef.
bool needsManualAccessibility(const RunningApplication& app);
// The process loaded libxul.so.
bool isGeckoApp(const RunningApplication& app);

// The application's launch: bundle identifier (or "?"), "|", and its start time in seconds since
// 1970 (0 when unknown). A restart of the same application is a new launch.
QString launchKey(const RunningApplication& app);

} // namespace AccessibilityEnabler

// Asks for the application's tree on request (dictation starting, text insertion). Once per
// launch it looks whether the application is one of those above; since their trees follow the
// desktop's accessibility switch, nothing more is done. Returns at once.
void enableAccessibilityTree(const RunningApplication& app);

} // namespace vorlex
