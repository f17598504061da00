#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace vorlex {

// Streamed speech reads a reply sentence by sentence while it still grows. Offsets count
// characters as the reader sees them (grapheme clusters), not UTF-16 units.

// The whole sentences of text from offset on, each trimmed; pieces shorter than two characters
// are dropped. A sentence ends at ".", "!", "?", "…" or a line feed, but not at a "." before a
// number ("3.5"); a "." at the very end counts. offset moves just past the last end found.
QStringList splitSpokenSentences(const QString& text, int& offset);

// The characters of text from offset to the end, trimmed; empty when offset is past the end.
QString remainingTextFrom(const QString& text, int offset);

} // namespace vorlex
