#pragma once

#include <QtCore/QString>

namespace vorlex::test {

// A tmpfs of a few pages mounted at a folder while it lives, to run a store out of disk space
// on purpose. Mounting needs the private mounts of inPrivateNamespace({"-rm"}).
class SmallDisk {
public:
    // Creates path when missing; the test fails when it cannot mount.
    SmallDisk(const QString& path, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Takes all the free space but about keepFree bytes (whole pages) with a file of its own.
    void fill(qint64 keepFree = 0);
    // Gives that space back.
    void release();

private:
    QString m_path;
    QString m_filler;
    bool m_mounted = false;
};

} // namespace vorlex::test
