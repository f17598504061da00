/*
 * Loads a store's file once and replaces it as a whole on a shared serial queue. load() decides
 * whether the file may be written at all: it sets m_blocked when the old content could neither be
 * read nor moved aside, and write() checks that before it queues anything. load() must therefore
 * come before the first write().
 */
#include "foundation/StoreFile.h"

#include "foundation/AppError.h"
#include "foundation/AtomicFile.h"
#include "foundation/CorruptFile.h"
#include "foundation/Log.h"
#include "foundation/SerialQueue.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <future>
#include <optional>

namespace vorlex {

StoreFile::StoreFile(QString path, SerialQueue& queue, Texts texts)
    : m_path(std::move(path)), m_queue(queue), m_texts(std::move(texts))
{
}

void StoreFile::load(const std::function<void(const QByteArray& bytes)>& decode)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = AtomicFile::read(m_path);
    } catch (const AppError& error) {
        // The list may still be in there: never write over it.
        m_blocked = true;
        logError(m_texts.unreadable + error.localizedDescription());
        return;
    }
    if (!bytes)
        return;
    try {
        decode(*bytes);
    } catch (const AppError& error) {
        logError(m_texts.undecodable + error.localizedDescription());
        try {
            moveCorruptFileAside(m_path);
        } catch (const AppError& moveError) {
            m_blocked = true;
            logError(m_texts.notMovedAside + moveError.localizedDescription());
        }
    }
}

void StoreFile::write(std::function<QByteArray()> encode)
{
    if (m_blocked) {
        logError(m_texts.writeSkipped);
        return;
    }
    // Each write takes the next number, and a job runs only if its number is still the latest.
    // With writes 1, 2 and 3 waiting, the counter is 3, so jobs 1 and 2 return without encoding.
    const quint64 generation = ++*m_latestWrite;
    m_queue.post(
        [path = m_path, encode = std::move(encode), generation, latest = m_latestWrite, failed = m_texts.writeFailed] {
            // A later write carries the whole list too; this one would only be written over.
            if (latest->load() != generation)
                return;
            try {
                QDir().mkpath(QFileInfo(path).path());
                AtomicFile::write(path, encode());
            } catch (const AppError& error) {
                logError(failed + error.localizedDescription());
            }
        });
}

void StoreFile::drain(SerialQueue& queue)
{
    std::promise<void> done;
    queue.post([&done] { done.set_value(); });
    done.get_future().wait();
}

} // namespace vorlex
