#pragma once

#include "foundation/JSONValue.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace vorlex {

// Whether a server's tool changes something or only reads, so that the read-only ones can be
// allowed by default. The server's own hints win: a boolean readOnlyHint, else destructiveHint
// true; then a word of a change in its name or description makes it mutating, a word of reading
// read-only, and a tool that says neither counts as mutating.
bool toolIsMutating(const JSONValue& tool, const QString& name, const QString& description);

// True when the lower-cased name and description hold one of words: as a substring for a word
// in a script written without blanks (Thai, kana, Hangul, CJK), else at the start of a token
// (tokens split at everything that is not a letter, mark or number).
bool toolTextHasWord(const QStringList& words, const QString& name, const QString& description);

// The 309 words of a change in 32 languages, and the 17 of reading, in their order.
const QStringList& mutatingWords();
const QStringList& readWords();

} // namespace vorlex
