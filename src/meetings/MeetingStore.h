#pragma once

#include "foundation/StoreFile.h"
#include "meetings/Meeting.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace vorlex {

class SerialQueue;

// The recorded meetings, newest first as the center inserts them, kept in
// $XDG_DATA_HOME/Vorlex/meetings.json. Changes happen on the main thread and each one is
// announced; every save writes the whole list on the store's serial queue, and one that a later
// save overtakes while both wait is skipped. A file that does not decode is moved aside; one
// that cannot be read (or moved aside) is never written over: the list then lives in memory
// only and unreadable() says so.
class MeetingStore : public QObject {
    Q_OBJECT

public:
    // Loads the file, cleans the transcription tokens of old transcripts and settles the
    // meetings the last run left unfinished.
    explicit MeetingStore(QObject* parent = nullptr);
    ~MeetingStore() override;

    const std::vector<Meeting>& meetings() const { return m_meetings; }
    int count() const { return int(m_meetings.size()); }
    // A copy of the first meeting with the id.
    std::optional<Meeting> meeting(const QUuid& id) const;

    // Puts a new meeting first, then saves.
    void insert(Meeting meeting);
    // Changes the first meeting with the id in place and announces it; false when there is
    // none. The caller saves.
    bool modify(const QUuid& id, const std::function<void(Meeting&)>& change);
    // Queues a write of the current list and returns at once.
    void save();

    // Removes every meeting with the id and the id's audio files, then saves.
    void deleteMeeting(const QUuid& id);
    // Removes the id's audio files; the first meeting with it no longer keeps audio (saved).
    void deleteAudio(const QUuid& id);
    // Removes the audio of finished meetings started more than days ago; nothing below 1 day.
    void purgeAudio(int days);
    void stripWhisperTokens();
    void recoverInterrupted();
    // The meeting's start plus the length of its system-audio file, else of its microphone
    // file, else now.
    static QDateTime estimatedEndDate(const Meeting& meeting);

    // True when meetings.json is there but could not be read or set aside: nothing is written.
    bool unreadable() const { return m_file.isBlocked(); }

    static QString filePath();
    // "com.kestrova.vorlex.meetings.io", made on first use.
    static SerialQueue& ioQueue();
    // Blocks until every queued write has finished.
    static void drain();

Q_SIGNALS:
    void meetingsChanged();

private:
    StoreFile m_file;
    std::vector<Meeting> m_meetings;
};

} // namespace vorlex
