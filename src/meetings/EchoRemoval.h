#pragma once

#include "meetings/Meeting.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <string>
#include <vector>

namespace vorlex {

// The meeting's loudspeaker leaks into the user's microphone, so the other side's words are
// transcribed twice. These drop a microphone line whose text is found, almost unchanged, among
// the system lines within one second of it.

// One element per Unicode scalar, in its canonical decomposition, so that canonically equivalent
// scalars compare equal.
using EchoCharacters = std::vector<std::u32string>;

// Only the letters, marks and digits of the text (every script), in order.
QString echoNormalized(const QString& text);

// The text lowercased as Turkish (I → ı, İ → i on both sides alike), normalised, split.
EchoCharacters echoCharacters(const QString& text);

// How well a occurs somewhere inside b: 1 − (the least edit distance of a to any stretch of b)
// / length of a. 0 when either is empty.
double echoSimilarity(const EchoCharacters& a, const EchoCharacters& b);

// True, and one more on the counter, when a microphone segment repeats the system segments that
// lie within one second of it.
bool isEchoCopy(const TranscriptSegment& segment, const QList<TranscriptSegment>& systemSegments, int& counter);

// The segments without echo copies, in their order; logs how many went.
QList<TranscriptSegment> removeEchoCopies(const QList<TranscriptSegment>& segments);

} // namespace vorlex
