#pragma once

#include "state/chats/ChatSession.h"
#include "state/chats/ChatSessionSummary.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>
#include <vector>

namespace vorlex {

class SerialQueue;

// The user's conversations on disk: one JSON file per session in $XDG_DATA_HOME/Vorlex/chats,
// named by the session's upper-case UUID and ".json". Writes and deletions run in order on one
// serial queue; reads run on the caller's thread and, thanks to atomic writes, always see whole
// files, and load() sees what is queued and not yet written. A file that cannot be decoded is skipped with a log line and left where it is.
namespace ChatStore {

// The sessions folder, created with its parents when missing (a failure shows up when a write
// fails).
QString folder();
QString fileFor(const QUuid& id);
// "com.kestrova.vorlex.chat.io", made on first use.
SerialQueue& ioQueue();

// Queues a write of a copy of session; a session without messages is never written.
void save(const ChatSession& session);
// A stored session as the queue will leave it: the newest copy still queued for writing, none
// when its removal is queued, else its file; none when that cannot be read, and none with a
// log line when it does not decode.
std::optional<ChatSession> load(const QUuid& id);
// The session to resume at launch: the newest file when it decodes, else a new empty session
// (not written until it has a message). Moves the legacy history into a session first.
ChatSession loadLatest();
// Up to limit summaries, newest first; unreadable files count against the limit.
std::vector<ChatSessionSummary> recentSummaries(int limit);
// Queues the removal of the session's file; a missing file is no error.
void remove(const QUuid& id);

// Turns the single "chat-history.json" of earlier versions into one session, once: the legacy
// file goes only after its session was written.
void migrateLegacyHistory();
// The session files, newest modification first.
std::vector<QString> sessionFiles();

// Blocks until every write and deletion queued so far has finished: for shut-down. Never call
// it from the queue itself.
void drain();

} // namespace ChatStore
} // namespace vorlex
