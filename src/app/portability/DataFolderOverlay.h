#pragma once

#include <QtCore/QString>

#include <vector>

namespace vorlex {

// Lays the items of an unpacked archive over the data folder so that it can be undone: every
// item it replaces is first moved into a backup folder beside the data folder (the same disk,
// so moving is a rename), and every item it makes is noted. commit drops the backup; rollback
// removes what was made and moves every replaced item back, so the data folder is as it was.
// Never follows a link: a link in the data folder is an item like a file. Runs on one thread.
class DataFolderOverlay {
public:
    explicit DataFolderOverlay(QString dataFolder);

    // Makes the data folder with its missing parents.
    void makeDataFolder();
    // Copies source (a folder or a regular file) over target, a path in the data folder:
    // files replace files of the same path, folders are merged, and a database's stale log
    // and journal go with it. A file where target is a folder, or a folder where it is a file,
    // throws Failure conflictingItem; anything else that fails throws AppError. What was done
    // stays noted for rollback.
    void copyTree(const QString& source, const QString& target);
    void commit();
    void rollback();

private:
    struct Step {
        enum class Kind { madeFile, madeFolder, movedAside };
        Kind kind;
        QString path;
        // Where a moved item waits.
        QString backup;
    };

    void moveAside(const QString& path);
    void makeFolder(const QString& path);

    QString m_dataFolder;
    QString m_backup;
    std::vector<Step> m_steps;
};

} // namespace vorlex
