#pragma once

#include "tasks/policy/CommandVerdict.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace vorlex {

// The verdict on what a background task or the agent's desktop script wants to run, from the
// text alone: it runs nothing, touches no file and keeps no state, so it may be asked from any
// thread. A command is one bash command line run with `bash --noprofile --norc -c` in the
// task's working folder; what the text does not show (substitutions, expansions, an unlisted
// program, options that run other programs) needs the user's approval rather than a refusal.
// Scanning goes by UTF-16 code units, as bash reads its bytes: every character that bash gives
// a meaning is ASCII, so a combining mark after a quote cannot hide the quote.
namespace CommandPolicy {

CommandVerdict shellCommandPolicy(const QString& command);
// A desktop script is a bash script: refused when it asks for administrator rights, else
// judged as one command line.
CommandVerdict appleScriptPolicy(const QString& script);
// True when a script the policy allows still acts for the user: it types or presses keys, or
// sends, or names a messaging or mail program.
bool appleScriptNeedsApproval(const QString& script);

// The parts of the verdict, exposed for their tests.
// One mask character per code unit for everything quoted or escaped, quote marks included.
QString maskQuoted(const QString& command);
struct Segment {
    qsizetype start = 0;
    qsizetype length = 0;
};
// The pieces of the masked text between |, ;, &, newlines and carriage returns, trimmed, with
// their places in the text; empty pieces dropped.
std::vector<Segment> commandSegments(const QString& masked);
bool pathLeavesWorkspace(const QString& argument);
bool redirectLeavesWorkspace(const QString& command, const QString& masked);
QStringList quotedStrings(const QString& command);
// True when the sed script writes a file outside the working folder or runs a command.
bool sedScriptWritesOutside(const QString& script);

} // namespace CommandPolicy

} // namespace vorlex
