#pragma once

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

namespace vorlex {

// Writes files beneath one folder and nowhere else: every folder on the way is opened through
// the one above it with RESOLVE_BENEATH, so a link inside (made by `cp -s` or unpacked from an
// archive) cannot lead a write out. A file is written to a new name beside its target, synced
// and renamed over it, as AtomicFile does. Any thread.
class ConfinedWriter {
public:
    explicit ConfinedWriter(QString folder) : m_folder(std::move(folder)) {}

    // relativePath: "/"-separated, without "." or ".." parts. Makes the missing folders on the
    // way. Throws AppError with the system's error text.
    void write(const QString& relativePath, QByteArrayView bytes) const;

private:
    QString m_folder;
};

} // namespace vorlex
