#pragma once

#include <QtCore/QString>

namespace vorlex {

// The program's one diagnostic log. Each line goes to the systemd journal (to stderr when no
// journal is reachable) on the caller's thread, and is appended to Paths::logFile() on the log
// queue as local time "HH:mm:ss.SSS", " [", the level ("INFO" or "HATA "), "] ", the text and
// a line feed. The file holds one launch: startLogSession rewrites it with a header. The file
// is the user's alone (0600, in a 0700 folder); past 10 MB it moves to "Vorlex.log.1",
// replacing the one there, and a new file goes on.
//
// Every call returns at once, from any thread, and never throws; file failures are ignored.
// A text holding an unpaired UTF-16 surrogate has no UTF-8 form, so it writes no file line
// (the journal still gets it, with U+FFFD in the surrogate's place).

void logInfo(const QString& text);
void logError(const QString& text);

// Replaces the whole file with a session header, erasing the lines queued before it. The file's
// location is read from the environment here (and on the first line, if that comes first).
void startLogSession(const QString& title);

// Blocks until everything queued so far is written: for shut-down and tests.
void flushLog();

} // namespace vorlex
