#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <memory>

namespace vorlex {

class SerialQueue;

// The one file a store keeps its whole list in. Reading happens on the caller's thread at
// start; every write encodes and replaces the whole file on the store's serial queue, and a
// write that a later one overtakes while both wait is skipped. A file that does not decode is
// moved aside and the store starts empty; one that cannot be read, or cannot be moved aside, is
// never written over: the file then stays blocked for the rest of the run and each write is
// only logged.
class StoreFile {
public:
    // The store's log lines (Turkish), each followed by the cause where there is one.
    struct Texts {
        QString unreadable;
        QString undecodable;
        QString notMovedAside;
        // Logged instead of a write while the file is blocked; no cause follows.
        QString writeSkipped;
        QString writeFailed;
    };

    StoreFile(QString path, SerialQueue& queue, Texts texts);

    const QString& path() const { return m_path; }
    bool isBlocked() const { return m_blocked; }

    // Hands the file's bytes to decode, which throws AppError for bytes it cannot read. Nothing
    // is handed on when there is no file, nor when it cannot be read or decoded.
    void load(const std::function<void(const QByteArray& bytes)>& decode);
    // Queues encode, run on the queue, and the atomic write of its bytes; the folder is made
    // when missing. An AppError from either is logged.
    void write(std::function<QByteArray()> encode);

    // Blocks until everything posted to queue before has run: for shut-down.
    static void drain(SerialQueue& queue);

private:
    QString m_path;
    SerialQueue& m_queue;
    Texts m_texts;
    bool m_blocked = false;
    std::shared_ptr<std::atomic<quint64>> m_latestWrite = std::make_shared<std::atomic<quint64>>(0);
};

} // namespace vorlex
