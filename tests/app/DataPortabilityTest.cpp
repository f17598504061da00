// The data export and import on real folders, zip archives and SQLite files: what an archive
// holds, what an import replaces and keeps, archives that must change nothing, the bound of
// what an import unpacks, MCP servers that come in off, a database with a write-ahead log, an
// import that fails half way, the stores' pause and the new start.
#include "app/portability/DataPortability.h"
#include "app/portability/StorePauses.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SerialQueue.h"
#include "mcp/MCPRegistry.h"
#include "support/ManualClock.h"
#include "support/PrivateNamespace.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>

#include <archive.h>
#include <archive_entry.h>
#include <sqlite3.h>

#include <atomic>
#include <map>
#include <sys/stat.h>
#include <utime.h>

using namespace vorlex;
using namespace std::chrono_literals;
using Kind = DataPortability::Failure::Kind;

namespace {

// Flushing first lets the file hold what has been logged up to this call. A file that cannot be
// opened reads as empty, so checks for an expected line fail.
QString logText()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Creates missing parent folders and replaces an existing file. A nonzero mtime is set in seconds
// since the epoch; zero leaves the time of writing. A failed assertion here returns from this
// helper, not from the calling test.
void writeFile(const QString& path, const QByteArray& bytes, qint64 mtime = 0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    // The file is closed before utime(), since buffered bytes written out later would change the
    // modification time again.
    file.close();
    if (mtime) {
        const struct utimbuf times{mtime, mtime};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }
}

// A missing file and an empty one both read as empty, so tests that care about the difference
// check for existence separately.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything below root as it stands: folders, links with their targets, files with their
// bytes and modification times.
std::map<QString, QByteArray> snapshot(const QString& root)
{
    std::map<QString, QByteArray> items;
    // Hidden and System bring in dot files and links whose target is gone. Links are listed but
    // not followed, so nothing outside root gets into the map.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Cuts off root and the slash after it: with root "/h/data", the path
        // "/h/data/chats/A.json" becomes "chats/A.json".
        const QString name = info.filePath().mid(root.size() + 1);
        // Links are tested first because isDir() follows them: a link to a folder would otherwise
        // be recorded as a folder, and replacing one with the other would go unnoticed.
        if (info.isSymLink())
            items[name] = "link to " + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            items[name] = "folder";
        else
            items[name] = QByteArray::number(info.lastModified().toSecsSinceEpoch()) + ' ' + readFile(info.filePath());
    }
    return items;
}

// One entry for writeZip(). The constructor makes a regular file, so a test can write {"a.txt",
// "new"}; folder() and link() change the type and leave the content empty.
struct ZipEntry {
    QByteArray name;
    QByteArray content;
    mode_t type = AE_IFREG;
    QByteArray linkTarget;

    ZipEntry(QByteArray entryName, QByteArray bytes) : name(std::move(entryName)), content(std::move(bytes)) {}
    static ZipEntry folder(QByteArray name)
    {
        ZipEntry entry(std::move(name), {});
        entry.type = AE_IFDIR;
        return entry;
    }
    static ZipEntry link(QByteArray name, QByteArray target)
    {
        ZipEntry entry(std::move(name), {});
        entry.type = AE_IFLNK;
        entry.linkTarget = std::move(target);
        return entry;
    }
};

// An archive as some other program may make it.
void writeZip(const QString& path, const std::vector<ZipEntry>& entries)
{
    // Entries are written in the order given, and several tests count on that: a harmless entry
    // placed before a bad one shows whether an import leaves anything behind when it stops.
    archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    ASSERT_EQ(archive_write_open_filename(zip, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const ZipEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.constData());
        archive_entry_set_filetype(entry, item.type);
        archive_entry_set_perm(entry, 0644);
        if (item.type == AE_IFLNK)
            archive_entry_set_symlink(entry, item.linkTarget.constData());
        // The size has to be known before the header is written. For folders and links the content
        // is empty, so it is 0.
        archive_entry_set_size(entry, item.content.size());
        EXPECT_EQ(archive_write_header(zip, entry), ARCHIVE_OK) << item.name.constData();
        if (!item.content.isEmpty())
            archive_write_data(zip, item.content.constData(), size_t(item.content.size()));
        archive_entry_free(entry);
    }
    archive_write_close(zip);
    archive_write_free(zip);
}

// The names in an archive and the bytes of its manifest.
std::pair<QStringList, QByteArray> readZip(const QString& path)
{
    QStringList names;
    QByteArray manifest;
    archive* zip = archive_read_new();
    archive_read_support_format_zip(zip);
    EXPECT_EQ(archive_read_open_filename(zip, QFile::encodeName(path).constData(), 65536), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    // The loop ends at the end of the archive and also at an error, so a damaged archive shows up
    // as missing names.
    while (archive_read_next_header(zip, &entry) == ARCHIVE_OK) {
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry));
        names.append(name);
        if (name == DataPortability::kManifestName) {
            char buffer[4096];
            // The manifest is gathered in pieces of up to 4096 bytes; a result of 0 ends the entry
            // and a negative one is an error, and both stop the loop.
            for (la_ssize_t n; (n = archive_read_data(zip, buffer, sizeof buffer)) > 0;)
                manifest.append(buffer, n);
        }
    }
    archive_read_free(zip);
    // Sorting makes the comparison independent of the order in the archive. It goes by character
    // code, so "Notlar/" comes before "chats/".
    names.sort();
    return {names, manifest};
}

// Has two uses: the exact bytes an export under the fixture's clock must write, and the valid
// manifest of archives that the tests build themselves.
const QByteArray kManifest = R"({"app":"Vorlex","build":"100","date":"2026-01-31T09:15:00Z","format":1})";

// A store that notes its pauses, standing in for the stores of the process.
struct NotedStore {
    std::vector<QString> calls;

    // Both callbacks hold a pointer to this object, so it must stay where it is for as long as the
    // pauses may call them. The pause is a coroutine that finishes without waiting.
    void addTo(StorePauses& pauses)
    {
        pauses.add({[this]() -> QCoro::Task<void> {
                        calls.push_back(QStringLiteral("pause"));
                        co_return;
                    },
                    [this] { calls.push_back(QStringLiteral("resume")); }});
    }
};

// Each test works on a data folder in the temporary home, with TMPDIR pointing at a folder of its
// own. Whatever an import forgets to remove there can then be seen by expectNothingChanged().
class DataPortabilityTest : public testing::Test {
protected:
    DataPortabilityTest()
        : data(Paths::dataDir()), temporary(test::TemporaryHome::path() + QStringLiteral("/tmp")),
          environment{{"TMPDIR", QFile::encodeName(temporary)}}
    {
        QDir().mkpath(temporary);
        QDir().mkpath(data);
        store.addTo(pauses);
    }

    // Runs the import to its end and lets its exception through. The default bound allows 1 GiB,
    // far more than these archives hold, so a test meets the size limit when it passes a smaller
    // bound.
    void import(const QString& archive, DataPortability::UnpackBound bound = {qint64(1) << 30})
    {
        test::runTask(DataPortability::readArchive(archive, data, bound, pauses));
    }

    // The failure of an import that must not go through.
    DataPortability::Failure failedImport(const QString& archive, DataPortability::UnpackBound bound = {qint64(1) << 30})
    {
        // Catches the import's own failure type alone; an exception of an unrelated type leaves
        // the helper and fails the test.
        try {
            import(archive, bound);
        } catch (const DataPortability::Failure& failure) {
            return failure;
        }
        ADD_FAILURE() << "imported";
        // The test has already been marked as failed here; the value merely lets the caller go on.
        return DataPortability::Failure::notAnExport();
    }

    // What an import that failed left: the data folder as it was, no temporary folder, no
    // backup beside the data folder.
    void expectNothingChanged(const std::map<QString, QByteArray>& before)
    {
        // Compares contents, links and modification times, so a file rewritten with the same bytes
        // but a new time also counts as a change.
        EXPECT_EQ(snapshot(data), before);
        EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        // The folder that holds the data folder may have no other visible entry, which is where a
        // forgotten backup would show.
        EXPECT_EQ(QDir(QFileInfo(data).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Vorlex")});
    }

    test::ManualClock clock;
    const QString data;
    // The order of these members matters: the environment is initialised from the temporary path,
    // so the path has to be declared before it.
    const QString temporary;
    test::ScopedEnvironment environment;
    StorePauses pauses;
    NotedStore store;
};

} // namespace

TEST_F(DataPortabilityTest, ExportThenImportRestoresTheData)
{
    // Fixed times in the past let the comparison after the import tell a restored time from the
    // time of the import itself.
    writeFile(data + "/chats/A.json", "{\"a\":1}", 1700000000);
    writeFile(data + "/chats/B.json", "{\"b\":2}", 1700000100);
    writeFile(data + "/Notlar/çay.txt", "demlik", 1700000200);
    writeFile(data + "/Notlar/.DS_Store", "nested");
    writeFile(data + "/Models/weights.bin", "model");
    writeFile(data + "/clipboard/index.json", "[]");
    writeFile(data + "/metrics.json", "{}");
    writeFile(data + "/.DS_Store", "top");
    // A link out of the data folder. The expected names below do not have it, so the export must
    // neither store nor follow it.
    ASSERT_EQ(::symlink("/etc", QFile::encodeName(data + "/etc-link").constData()), 0);
    const QString archive = test::TemporaryHome::path() + "/Vorlex-2026-01-31.zip";
    // The target already exists, so the export also has to replace a file that is not a zip.
    writeFile(archive, "an older archive");

    test::runTask(DataPortability::exportArchive(archive));
    const auto [names, manifest] = readZip(archive);
    // Models, clipboard, metrics.json and the link are left out. A .DS_Store is left out at the
    // top of the data folder but kept inside Notlar, so that exclusion goes by place and not by
    // name alone.
    EXPECT_EQ(names, (QStringList{"Notlar/", "Notlar/.DS_Store", "Notlar/çay.txt", "chats/", "chats/A.json",
                                  "chats/B.json", "vorlex-export.json"}));
    EXPECT_EQ(manifest, kManifest);
    EXPECT_TRUE(logText().contains(QStringLiteral("Veriler dışa aktarıldı: Vorlex-2026-01-31.zip (0.0 sn, 0.0 MB)")));
    EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // The pattern begins with a dot, and such names are listed only with the Hidden filter.
    EXPECT_EQ(QDir(test::TemporaryHome::path()).entryList(QStringList{QStringLiteral(".Vorlex-*")}, QDir::Hidden | QDir::Files),
              QStringList()) << "no temporary file beside the archive";

    // Taken of the whole data folder, including what the archive leaves out; the expected state
    // after the import is built from it.
    const std::map<QString, QByteArray> exported = snapshot(data);
    // One change of each sort: an archived file altered, one deleted, a file the archive does not
    // know, and two files the export leaves out.
    writeFile(data + "/chats/A.json", "{\"a\":\"changed\"}");
    QFile::remove(data + "/chats/B.json");
    writeFile(data + "/chats/C.json", "{\"c\":3}", 1700000300);
    writeFile(data + "/Models/weights.bin", "newer model");
    writeFile(data + "/metrics.json", "{\"newer\":true}");
    // A link where the archive has a folder is replaced, never written through.
    const QString outside = test::TemporaryHome::path() + "/outside";
    QDir().mkpath(outside);
    ASSERT_TRUE(QDir(data + "/Notlar").removeRecursively());
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(data + "/Notlar").constData()), 0);
    const std::map<QString, QByteArray> changed = snapshot(data);

    import(archive);
    // Starts from the state at the export and takes over the three names the archive does not hold
    // in their newer form. The entry for Notlar is "folder" again, so a link left in place would
    // fail the comparison.
    std::map<QString, QByteArray> expected = exported;
    expected["chats/C.json"] = changed.at("chats/C.json");
    expected["Models/weights.bin"] = changed.at("Models/weights.bin");
    expected["metrics.json"] = changed.at("metrics.json");
    EXPECT_EQ(snapshot(data), expected) << "archived files come back with their times; the rest stays";
    // Had the import written through the link, çay.txt would now lie in this folder.
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_EQ(store.calls, std::vector<QString>{QStringLiteral("pause")}) << "the stores stay paused for the new start";
    // The data folder is compared with itself here; what counts in this call is that no temporary
    // folder and no backup remain after a success.
    expectNothingChanged(snapshot(data));
}

// The cases share one data folder and are checked against one snapshot, so each must leave it
// untouched for the next.
TEST_F(DataPortabilityTest, ArchivesThatAreNoExportOfOursChangeNothing)
{
    writeFile(data + "/chats/A.json", "{\"a\":1}", 1700000000);
    writeFile(data + "/notes.txt", "mine");
    const std::map<QString, QByteArray> before = snapshot(data);
    const QString outside = test::TemporaryHome::path() + "/outside.txt";
    const ZipEntry manifest{"vorlex-export.json", kManifest};
    const ZipEntry replacement{"notes.txt", "theirs"};
    // 2,100 times "d/" is 4,200 bytes, and with the 11 of the file name 4,211, more than the 4,096
    // that Linux allows for a path.
    const QByteArray deepName = QByteArray("d/").repeated(2100) + "deepest.txt";
    // An empty message means that the kind alone is checked. Cases without a bound of their own
    // get 1 GiB.
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        Kind failure;
        QString message;
        DataPortability::UnpackBound bound{qint64(1) << 30};
    };
    const Localization& texts = Localization::shared();
    // Most cases put a replacement for notes.txt beside the faulty part, so an import that wrote
    // entries before it had checked the whole archive would change that file. The link case points
    // chats at the home folder and then names chats/outside.txt, which would land on the path
    // checked below. In the size cases 2,000 bytes exceed a limit of 1,500, and both figures are
    // so small that the message shows them as 0.0.
    const std::vector<Case> cases{
        {"a name with ..", {manifest, replacement, {"../outside.txt", "escaped"}}, Kind::notAnExport, {}},
        {"an absolute name", {manifest, replacement, {QFile::encodeName(outside), "escaped"}}, Kind::notAnExport, {}},
        {"a link", {manifest, ZipEntry::link("chats", QFile::encodeName(test::TemporaryHome::path())),
                    {"chats/outside.txt", "escaped"}}, Kind::notAnExport, {}},
        {"no manifest", {replacement}, Kind::notAnExport, {}},
        {"a manifest that is no JSON", {{"vorlex-export.json", "{\"app\":"}, replacement}, Kind::notAnExport, {}},
        {"another application's manifest", {{"vorlex-export.json", R"({"app":"Other"})"}, replacement},
         Kind::notAnExport, {}},
        {"a manifest without a text app", {{"vorlex-export.json", R"({"app":1})"}, replacement}, Kind::notAnExport, {}},
        {"an MCP server list the registry cannot read", {manifest, {"mcp-servers.json", R"({"mcpServers":[]})"}},
         Kind::notAnExport, {}},
        {"more than the free space", {manifest, replacement, {"big.bin", QByteArray(2000, 'b')}}, Kind::tooLarge,
         texts.format(QStringLiteral("settings.data.import.noRoom"), {QStringLiteral("0.0"), QStringLiteral("0.0")}),
         {1500}},
        {"more than the cap", {manifest, replacement, {"big.bin", QByteArray(2000, 'b')}}, Kind::tooLarge,
         texts.format(QStringLiteral("settings.data.import.overCap"), {QStringLiteral("0.0"), QStringLiteral("0.0")}),
         {qint64(1) << 30, 1500}},
        // 2,100 folders deep: more than any path of the data folder can hold.
        {"a tree too deep", {manifest, replacement, {deepName, "deep"}}, Kind::archiving,
         texts.string(QStringLiteral("settings.data.archive.nameTooLong"))},
        {"a name longer than a file name may be", {manifest, {QByteArray(300, 'n'), "long"}}, Kind::archiving,
         texts.string(QStringLiteral("settings.data.archive.nameTooLong"))},
    };
    const QString archive = test::TemporaryHome::path() + "/archive.zip";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(archive);
        writeZip(archive, c.entries);
        const DataPortability::Failure failure = failedImport(archive, c.bound);
        EXPECT_EQ(failure.kind(), c.failure);
        if (!c.message.isEmpty())
            EXPECT_EQ(failure.message(), c.message);
        // Looks outside the data folder, which the snapshot does not cover.
        EXPECT_FALSE(QFile::exists(outside));
        expectNothingChanged(before);
        EXPECT_TRUE(store.calls.empty()) << "no store pauses before the archive has proved to be an export";
    }

    // Damage: no zip at all, and an export cut off half way.
    writeFile(archive, "PK but no zip at all");
    EXPECT_EQ(failedImport(archive).message(), texts.string(QStringLiteral("settings.data.archive.damaged")));
    expectNothingChanged(before);
    QFile::remove(archive);
    // Random bytes hardly compress, so the archive stays at about 64 KiB and its half ends inside
    // this entry, after the intact manifest. The fixed seed gives the same bytes in each run.
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    writeZip(archive, {manifest, {"noise.bin", noise}});
    const QByteArray whole = readFile(archive);
    // Cutting the end off also removes the zip's central directory, which lies after the entries.
    writeFile(archive, whole.left(whole.size() / 2));
    EXPECT_EQ(failedImport(archive).message(), texts.string(QStringLiteral("settings.data.archive.damaged")));
    expectNothingChanged(before);
}

TEST_F(DataPortabilityTest, AnEntryThatHoldsMoreThanItDeclaresStopsAtTheDeclaredSize)
{
    const QString archive = test::TemporaryHome::path() + "/archive.zip";
    writeZip(archive, {{"vorlex-export.json", kManifest}, {"big.bin", QByteArray(1 << 20, 'b')}});
    // Its headers say the megabyte of the file is ten bytes; one that says so in only one of
    // them the library itself finds damaged.
    QByteArray bytes = readFile(archive);
    // The entries are written in order, so the last local header and the last central header both
    // belong to big.bin.
    const qsizetype local = bytes.lastIndexOf(QByteArray("PK\x03\x04", 4));
    const qsizetype central = bytes.lastIndexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(local, 0);
    ASSERT_GT(central, 0);
    // The name follows the fixed part of each header, 30 bytes in the local one and 46 in the
    // central one. Finding it there proves that the signatures were not met by chance inside other
    // bytes.
    ASSERT_EQ(bytes.mid(local + 30, 7), "big.bin");
    ASSERT_EQ(bytes.mid(central + 46, 7), "big.bin");
    const quint32 ten = 10;
    // The uncompressed size lies 22 bytes into the local header and 24 into the central one, four
    // bytes in each. The number is copied as it lies in memory, which matches the zip format on a
    // little-endian machine.
    bytes.replace(local + 22, 4, reinterpret_cast<const char*>(&ten), 4);
    bytes.replace(central + 24, 4, reinterpret_cast<const char*>(&ten), 4);
    writeFile(archive, bytes);
    const std::map<QString, QByteArray> before = snapshot(data);

    const DataPortability::Failure failure = failedImport(archive);
    // The bound here is the default 1 GiB, so the megabyte itself would fit; the import stops
    // because the entry yields more than the ten bytes it declares.
    EXPECT_EQ(failure.kind(), Kind::tooLarge);
    EXPECT_EQ(failure.message(), Localization::shared().string(QStringLiteral("settings.data.import.moreThanDeclared")));
    expectNothingChanged(before);
}

TEST_F(DataPortabilityTest, AnExportThatCompressesFortyToOneImportsAgain)
{
    // Three megabytes of chats, as alike as chats are.
    QByteArray chat;
    // The loop stops at the first whole line past three megabytes, so the text is slightly longer
    // than that.
    while (chat.size() < 3 * 1024 * 1024)
        chat += "{\"role\":\"assistant\",\"text\":\"Here is the summary you asked for.\"},\n";
    writeFile(data + "/chats/long.json", chat, 1700000000);
    const QString archive = test::TemporaryHome::path() + "/Vorlex.zip";
    test::runTask(DataPortability::exportArchive(archive));
    RecordProperty("dataBytes", std::to_string(chat.size()));
    RecordProperty("archiveBytes", std::to_string(QFileInfo(archive).size()));
    // Proves that the case is what its name says: for three megabytes the archive has to stay
    // under about 78,600 bytes.
    ASSERT_GT(chat.size(), 40 * QFileInfo(archive).size());
    const std::map<QString, QByteArray> exported = snapshot(data);
    writeFile(data + "/chats/long.json", "{}");

    import(archive, DataPortability::unpackBound(data));
    EXPECT_EQ(snapshot(data), exported);
}

// Info-ZIP's zip and unzip, which nobody here wrote: our export passes unzip's own check, and
// a data folder zipped by hand with zip comes back in.
TEST_F(DataPortabilityTest, ArchivesOfInfoZIPAndOursAgree)
{
    // Runs a program to its end without a time limit, expects exit code 0 and returns its standard
    // output. An empty folder leaves the child in the working directory of the test.
    const auto run = [](const QString& program, const QStringList& arguments, const QString& folder = QString()) {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(-1)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    writeFile(data + "/chats/A.json", "{\"a\":1}", 1700000000);
    writeFile(data + "/Notlar/çay.txt", QByteArray(100000, 'c'), 1700000200);
    const QString archive = test::TemporaryHome::path() + "/ours.zip";
    test::runTask(DataPortability::exportArchive(archive));
    // With -t unzip unpacks each entry in memory and compares its checksum; a mismatch gives a
    // nonzero exit code, which run() reports.
    run(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive});
    // -Z1 prints the names alone, one to a line. This list is not sorted, so it also fixes the
    // order in the archive, with the manifest last.
    EXPECT_EQ(run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{"Notlar/", "Notlar/çay.txt", "chats/", "chats/A.json", "vorlex-export.json"}));

    const QString byHand = test::TemporaryHome::path() + "/by-hand";
    writeFile(byHand + "/vorlex-export.json", kManifest);
    writeFile(byHand + "/chats/B.json", "{\"b\":2}", 1700000300);
    writeFile(byHand + "/Notlar/çay.txt", QByteArray(100000, 'd'), 1700000400);
    const QString zipped = test::TemporaryHome::path() + "/by-hand.zip";
    // Zipping "." from inside the folder makes the names relative to it, so the manifest ends up
    // at the top of the archive.
    run(QStringLiteral("zip"), {QStringLiteral("-rq9"), zipped, QStringLiteral(".")}, byHand);
    import(zipped, DataPortability::unpackBound(data));
    // The hand-made archive has chats but no A.json: an import adds to a folder that exists and
    // does not empty it first.
    EXPECT_EQ(readFile(data + "/chats/A.json"), "{\"a\":1}");
    EXPECT_EQ(readFile(data + "/chats/B.json"), "{\"b\":2}");
    EXPECT_EQ(readFile(data + "/Notlar/çay.txt"), QByteArray(100000, 'd'));
    EXPECT_EQ(QFileInfo(data + "/chats/B.json").lastModified().toSecsSinceEpoch(), 1700000300);
}

// Such a clash depends on what the data folder holds, so the archive alone does not show it and
// the manifest is valid in both cases.
TEST_F(DataPortabilityTest, AFileOverAFolderOrAFolderOverAFileChangesNothing)
{
    writeFile(data + "/chats/A.json", "{\"a\":1}", 1700000000);
    writeFile(data + "/notes.txt", "mine", 1700000100);
    const std::map<QString, QByteArray> before = snapshot(data);
    const ZipEntry manifest{"vorlex-export.json", kManifest};
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        QString item;
    };
    // a.txt comes before the clashing entry and is new to the data folder, so the snapshot would
    // show it if it stayed behind after the failure.
    const std::vector<Case> cases{
        {"a file named like the chats folder", {manifest, {"a.txt", "new"}, {"chats", "a file"}}, "chats"},
        {"a folder named like a file", {manifest, {"a.txt", "new"}, ZipEntry::folder("notes.txt/"),
                                        {"notes.txt/inner.txt", "inner"}}, "notes.txt"},
    };
    const QString archive = test::TemporaryHome::path() + "/archive.zip";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record would otherwise carry over from the case before.
        store.calls.clear();
        QFile::remove(archive);
        writeZip(archive, c.entries);
        const DataPortability::Failure failure = failedImport(archive);
        EXPECT_EQ(failure.kind(), Kind::conflictingItem);
        EXPECT_EQ(failure.message(),
                  Localization::shared().format(QStringLiteral("settings.data.import.conflictingItem"), {c.item}));
        expectNothingChanged(before);
        // Here the stores have been paused when the clash is found, so the failure must resume
        // them, unlike archives refused before any pause.
        EXPECT_EQ(store.calls, (std::vector<QString>{QStringLiteral("pause"), QStringLiteral("resume")}));
    }
}

// Uses a server whose command would leave a visible trace, so that a start during the import or
// through connectAll() can be noticed.
TEST_F(DataPortabilityTest, ImportedMCPServersComeInOffAndRunNothing)
{
    const QString marker = test::TemporaryHome::path() + "/ran";
    MCPServerConfig local;
    local.name = QStringLiteral("helper");
    local.command = QStringLiteral("/bin/sh");
    // If the command ran, the shell would create the marker file through the redirection.
    local.arguments = {QStringLiteral("-c"), QStringLiteral("id > '") + marker + QStringLiteral("'")};
    local.allowedTools = {QStringLiteral("run")};
    local.didSeedTools = true;
    MCPServerConfig remote;
    remote.name = QStringLiteral("remote");
    remote.url = QStringLiteral("https://mcp.example.com/mcp");
    // didSeedTools is set for the local server and left at its default here, so the loop below
    // sees it come out true from both.
    remote.allowedTools = {QStringLiteral("fetch")};
    const QString archive = test::TemporaryHome::path() + "/archive.zip";
    writeZip(archive, {{"vorlex-export.json", kManifest}, {"mcp-servers.json", MCPRegistry::encodeFile({local, remote})}});

    import(archive);
    // A new registry reads the imported file from disk, so the checks are about what was stored.
    MCPRegistry registry(data + "/mcp-servers.json", nullptr);
    ASSERT_EQ(registry.servers().size(), 2);
    for (const MCPServerConfig& server : registry.servers()) {
        SCOPED_TRACE(server.name.toStdString());
        EXPECT_FALSE(server.enabled);
        EXPECT_TRUE(server.imported);
        EXPECT_TRUE(server.allowedTools.isEmpty());
        EXPECT_TRUE(server.didSeedTools) << "no tool is allowed on its own once the server is on";
    }
    // The settings needed to switch a server on later come through unchanged; what is taken away
    // is the permission to run.
    EXPECT_EQ(registry.servers()[0].command, local.command);
    EXPECT_EQ(registry.servers()[0].arguments, local.arguments);
    EXPECT_EQ(registry.servers()[1].url, remote.url);
    // Connecting all servers must pass over those that are off, so the marker is still missing
    // afterwards.
    test::runTask(registry.connectAll());
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(logText().contains(QStringLiteral("İçe aktarma: 2 MCP sunucusu kapalı olarak alındı.")));
}

TEST_F(DataPortabilityTest, ADatabaseWithAWriteAheadLogSurvivesExportAndImport)
{
    const QString database = data + "/Activity/activity.sqlite";
    QDir().mkpath(QFileInfo(database).absolutePath());
    sqlite3* owner = nullptr;
    // An assertion inside a lambda returns from the lambda alone, so the test goes on after a
    // failed statement.
    const auto run = [&](const char* sql) { ASSERT_EQ(sqlite3_exec(owner, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
    const auto open = [&] { ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &owner), SQLITE_OK); };
    // Reads the texts in the order of insertion, by id, through whichever connection is open at
    // the time.
    const auto rows = [&] {
        QStringList texts;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(owner, "SELECT text FROM seen ORDER BY id", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            texts.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        sqlite3_finalize(statement);
        return texts;
    };
    open();
    // With automatic checkpoints off, the rows stay in the -wal file. A plain copy of the main
    // file alone would lose them.
    run("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
        "CREATE TABLE seen(id INTEGER PRIMARY KEY, text TEXT);"
        "INSERT INTO seen(text) VALUES ('editor'), ('browser'), ('terminal');");
    ASSERT_GT(QFileInfo(database + "-wal").size(), 0) << "the rows are only in the log so far";

    // The owner closes the database while an import replaces it and opens it again after.
    pauses.add({[&]() -> QCoro::Task<void> {
                    // By the time of the import the test has closed the connection itself;
                    // sqlite3_close() does nothing with a null pointer.
                    sqlite3_close(owner);
                    owner = nullptr;
                    co_return;
                },
                [&] { open(); }});
    const QString archive = test::TemporaryHome::path() + "/archive.zip";
    // The owner's connection is open during the export, and no pauses are handed over, so the
    // export has to cope with a live database.
    test::runTask(DataPortability::exportArchive(archive));
    // Neither -wal nor -shm is listed, so the archived database file must itself contain the three
    // rows from the log.
    EXPECT_EQ(readZip(archive).first, (QStringList{"Activity/", "Activity/activity.sqlite", "vorlex-export.json"}));

    // A crash after more rows leaves a log and an index of the old database behind.
    run("INSERT INTO seen(text) VALUES ('mail');");
    // Both files are read before the close, because closing the last connection moves the log into
    // the database and deletes them.
    const QByteArray staleLog = readFile(database + "-wal");
    const QByteArray staleIndex = readFile(database + "-shm");
    sqlite3_close(owner);
    owner = nullptr;
    // Puts the old log and index back beside the database. If they survived the import, SQLite
    // could apply pages of the old database to the restored one.
    writeFile(database + "-wal", staleLog);
    writeFile(database + "-shm", staleIndex);

    import(archive);
    EXPECT_FALSE(QFile::exists(database + "-wal"));
    EXPECT_FALSE(QFile::exists(database + "-shm"));
    // The import succeeded, so the stores are not resumed and the test opens the database itself.
    open();
    // 'mail' was added after the export, so its absence shows that the archived state came back
    // and the old log was not applied.
    EXPECT_EQ(rows(), (QStringList{"editor", "browser", "terminal"}));
    run("PRAGMA integrity_check;");
    sqlite3_close(owner);
}

TEST_F(DataPortabilityTest, AnImportThatFailsHalfWayLeavesTheDataFolderAsItWas)
{
    if (!test::inPrivateNamespace({QStringLiteral("-rm")}))
        return;
    const QString archive = test::TemporaryHome::path() + "/archive.zip";
    // 512 KiB of random bytes against a disk of 256 KiB: the file cannot fit, whatever else is on
    // the disk. The seed keeps the bytes the same in each run.
    QByteArray big(512 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
    writeZip(archive, {{"vorlex-export.json", kManifest},
                       {"a.txt", "new a"},
                       ZipEntry::folder("b/"),
                       {"b/inner.txt", "new inner"},
                       {"c.bin", big},
                       {"d.txt", "new d"}});

    // The data folder's disk has room for the small files, not for the large one.
    test::SmallDisk disk(QFileInfo(data).absolutePath(), 256 * 1024);
    // Written after the small disk has been set up. writeFile() creates the missing folders, so
    // the data folder needs no step of its own.
    writeFile(data + "/a.txt", "old a", 1700000000);
    writeFile(data + "/b/inner.txt", "old inner", 1700000100);
    // Lies in a folder that the archive also holds but is not in the archive itself, so undoing
    // the import must bring back more than the files it replaced.
    writeFile(data + "/b/kept.txt", "kept", 1700000200);
    writeFile(data + "/c.bin", "old c", 1700000300);
    const std::map<QString, QByteArray> before = snapshot(data);

    try {
        import(archive);
        ADD_FAILURE() << "imported";
    } catch (const AppError& error) {
        // This is the system's text for a full disk. It shows that writing failed, and not a size
        // check made beforehand.
        EXPECT_EQ(error.message(), QStringLiteral("No space left on device"));
    }
    expectNothingChanged(before);
    // The stores were paused before the first change and run again after the failure, on the old
    // data.
    EXPECT_EQ(store.calls, (std::vector<QString>{QStringLiteral("pause"), QStringLiteral("resume")}));
}

TEST(StorePauses, AHeldQueueRunsWhatCameBeforeAndHoldsWhatComesAfter)
{
    SerialQueue queue(QStringLiteral("test.io"));
    StorePauses pauses;
    pauses.add(StorePauses::holdingQueue(queue));
    // Written on the queue's thread and read on the test's, hence atomic.
    std::atomic<int> written{0};
    std::promise<void> go;
    // A shared future can be copied into the posted job. The job blocks on it, which keeps the
    // queue busy until the test says go.
    std::shared_future<void> started = go.get_future().share();
    queue.post([&, started] {
        started.wait();
        written = 1;
    });

    // The pause is begun while the first job is still blocked, and the job is released afterwards.
    // In the other order the job might have finished already, and the test would not show that a
    // pause waits for it.
    QCoro::Task<void> pausing = pauses.pauseAll();
    go.set_value();
    test::runTask(std::move(pausing));
    EXPECT_EQ(written, 1) << "what was posted before the pause has run";
    EXPECT_TRUE(pauses.isPaused());

    // The queue's one thread waits in the hold, so nothing posted now can run.
    queue.post([&] { written = 2; });
    // Draining can finish once the job posted during the hold has run, so its state shows whether
    // the hold is still in force.
    QCoro::Task<void> drained = queue.drain();
    QCoreApplication::processEvents();
    EXPECT_FALSE(drained.isReady());

    // Has to come before the wait on the drain, which could not end while the hold is in force.
    pauses.resumeAll();
    test::runTask(std::move(drained));
    EXPECT_EQ(written, 2);
    EXPECT_FALSE(pauses.isPaused());
}

// Starts a script in place of the program. It records its arguments and its parent's process id,
// and the test then steps the clock up to the moment of quitting.
TEST(DataPortabilityRelaunch, StartsTheProgramDetachedAndQuitsAFifthOfASecondLater)
{
    test::ManualClock clock;
    // A name that a shell would take apart: no shell sees it.
    const QString program = test::TemporaryHome::path() + "/re launch $HOME;.sh";
    const QString record = test::TemporaryHome::path() + "/arguments";
    writeFile(program, QByteArray("#!/bin/sh\n{ printf '%s\\n' \"$@\"; echo \"$PPID\"; } > '") + QFile::encodeName(record)
                           + ".part' && mv '" + QFile::encodeName(record) + ".part' '" + QFile::encodeName(record) + "'\n");
    ASSERT_TRUE(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    const QStringList arguments = DataPortability::relaunchArguments();
    EXPECT_EQ(arguments, (QStringList{"--relaunch-after", QString::number(QCoreApplication::applicationPid())}));
    DataPortability::relaunch(program);
    // The script writes to a .part file and renames it when done, so once the record exists it is
    // complete.
    ASSERT_TRUE(test::processEventsUntil([&] { return QFile::exists(record); }));
    const QStringList lines = QString::fromUtf8(readFile(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two arguments and the parent's process id, one to a line. Had the program name been split or
    // expanded by a shell, the script would not have been found.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.mid(0, 2), arguments);
    // A detached process has been handed over to another parent; a plain child would report the id
    // of this process.
    EXPECT_NE(lines[2], QString::number(QCoreApplication::applicationPid())) << "not a child of ours";

    clock.advance(199ms);
    // 199 ms and 1 ms make the 200 after which the application quits. The last millisecond passes
    // inside the running event loop, because a quit before exec() has no effect.
    QTimer::singleShot(0, [&] { clock.advance(1ms); });
    QTimer guard;
    guard.setSingleShot(true);
    // Ends the loop after ten seconds of real time if the quit never comes. The exit code 1 sets
    // this apart from a regular quit with 0.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(10s);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the application quits";
}
