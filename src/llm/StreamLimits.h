#pragma once

#include <QtCore/QtGlobal>

namespace vorlex {

// What one streamed provider reply may make a client hold. A peer that sends more has the
// reply stopped with a clear error instead of taking the process's memory; the caps lie far
// above anything a model writes in one turn.
namespace StreamLimits {

// One line of the event stream, without its break.
inline constexpr qsizetype kLine = qsizetype(8) << 20;
// All that one reply keeps: its text, its thinking, its tool inputs and its other blocks.
inline constexpr qsizetype kReplyText = qsizetype(8) << 20;
// The input of one tool call.
inline constexpr qsizetype kToolInput = qsizetype(4) << 20;

// Each throws AppError naming its cap in megabytes once size is past it.
void checkLine(qsizetype size);
void checkReplyText(qsizetype size);
void checkToolInput(qsizetype size);

} // namespace StreamLimits
} // namespace vorlex
