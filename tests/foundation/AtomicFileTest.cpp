/*
 * Checks that AtomicFile swaps in new content as a whole, keeps the permission bits of an existing
 * file and reports failures as an AppError with the system's text. The first test works in an
 * ordinary folder. The second goes on only when inPrivateNamespace returns true, and uses a
 * SmallDisk to make writes run out of room at chosen points.
 */
#include "foundation/AppError.h"
#include "foundation/AtomicFile.h"
#include "support/PrivateNamespace.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <sys/stat.h>

using namespace vorlex;

namespace {

// The mask drops the file type and keeps the permission, set-id and sticky bits. The struct starts
// zeroed, so a path that can't be examined gives 0.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// Reads without AtomicFile, so the check of the old content doesn't lean on the class under test.
// A file that can't be opened gives empty bytes, which differ from the expected text.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The message of the AppError that fn throws; empty when it throws none.
template <typename Fn>
QString failure(Fn fn)
{
    try {
        fn();
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

} // namespace

TEST(AtomicFile, ReplacesTheWholeFileAndKeepsItsPermissions)
{
    const QString folder = test::TemporaryHome::path() + QStringLiteral("/store");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/state.json");

    EXPECT_EQ(AtomicFile::read(path), std::nullopt) << "no file is no error";
    AtomicFile::write(path, "first");
    EXPECT_EQ(modeOf(path), 0600u) << "a new store file is the user's own";
    ::chmod(QFile::encodeName(path).constData(), 0640);
    AtomicFile::write(path, "second, longer");
    EXPECT_EQ(AtomicFile::read(path), QByteArray("second, longer"));
    EXPECT_EQ(modeOf(path), 0640u);
    AtomicFile::write(path, "");
    // An empty file reads as an empty array, distinct from the nullopt of a missing file.
    EXPECT_EQ(AtomicFile::read(path), QByteArray(""));
    // Hidden entries are listed too, so a temporary file left under a dot name would show up.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("state.json")});

    EXPECT_EQ(failure([&] { AtomicFile::write(folder + QStringLiteral("/absent/state.json"), "x"); }),
              QStringLiteral("No such file or directory"));
    EXPECT_EQ(failure([&] { AtomicFile::read(folder); }), QStringLiteral("Is a directory"))
        << "there but unreadable is an error, not a missing file";
}

TEST(AtomicFile, AFullDiskLeavesTheOldFileWholeAndNamesTheCause)
{
    if (!test::inPrivateNamespace({QStringLiteral("-rm")}))
        return;
    const QString folder = test::TemporaryHome::path() + QStringLiteral("/store");
    test::SmallDisk disk(folder, 64 * 1024);
    const QString path = folder + QStringLiteral("/state.json");
    AtomicFile::write(path, "old and whole");

    // No room at all, and room for the first page of three: the second is a write cut short.
    for (const qint64 free : {qint64(0), qint64(4096)}) {
        SCOPED_TRACE(free);
        disk.fill(free);
        EXPECT_EQ(failure([&] { AtomicFile::write(path, QByteArray(3 * 4096, 'n')); }),
                  QStringLiteral("No space left on device"));
        EXPECT_EQ(readFile(path), "old and whole");
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral(".filler"), QStringLiteral("state.json")}))
            << "nothing half-written is left behind";
        // Gives the room back, so the next round starts from the same state and the last write of
        // 12288 bytes fits.
        disk.release();
    }
    AtomicFile::write(path, QByteArray(3 * 4096, 'n'));
    EXPECT_EQ(readFile(path).size(), 3 * 4096);
}
