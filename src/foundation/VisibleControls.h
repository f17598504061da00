#pragma once

#include <QtCore/QString>

namespace vorlex {

// A command or script as the user is asked to approve it: every character that would hide
// or reorder what runs drawn as "⟨U+202E⟩" (C0 and C1 controls but line feed and tab, the
// zero-width and direction marks, embeddings, overrides and isolates, the invisible operators,
// the byte-order mark, and the other format characters and line separators), everything else
// as it is. For showing only: what runs stays the exact text.
QString visibleControls(const QString& text);

} // namespace vorlex
