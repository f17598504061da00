#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "support/PrivateNamespace.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vorlex;

namespace {

QString settingsPath() { return test::TemporaryHome::path() + QStringLiteral("/.config/Vorlex/settings.json"); }

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString logText()
{
    flushLog();
    return QString::fromUtf8(readFile(Paths::logFile()));
}

// Every cause the store announced through cannotSave.
struct Announcements {
    explicit Announcements(SettingsStore& store)
    {
        QObject::connect(&store, &SettingsStore::cannotSave, [this](const QString& cause) { causes.append(cause); });
    }
    QStringList causes;
};

} // namespace

TEST(SettingsStore, StoredValueWinsOverDefaultAndDefaultsAreNeverWritten)
{
    writeFile(settingsPath(), R"({"speakReplies": false})");
    SettingsStore store(settingsPath());
    store.registerDefaults({{QStringLiteral("speakReplies"), JSONValue(true)},
                            {QStringLiteral("maxIterations"), JSONValue(30)},
                            {QStringLiteral("provider"), JSONValue("claude")}});
    EXPECT_FALSE(store.boolean(QStringLiteral("speakReplies")));
    EXPECT_EQ(store.integer(QStringLiteral("maxIterations")), 30);
    EXPECT_EQ(store.string(QStringLiteral("provider")), QStringLiteral("claude"));
    EXPECT_FALSE(store.hasStoredValue(QStringLiteral("provider")));
    EXPECT_EQ(store.object(QStringLiteral("absent")), std::nullopt);

    store.set(QStringLiteral("provider"), JSONValue("gemini"));
    store.remove(QStringLiteral("speakReplies"));
    store.flush();
    EXPECT_EQ(readFile(settingsPath()), QByteArray("{\n  \"provider\": \"gemini\"\n}\n"));
    EXPECT_TRUE(store.boolean(QStringLiteral("speakReplies")));
}

TEST(SettingsStore, WrongTypeReadsAsFallbackAndStaysInTheFile)
{
    const QByteArray original = R"({"maxIterations": "many", "speakReplies": 1, "ratio": 2.5, "huge": 1e300, "list": ["a", 3]})";
    writeFile(settingsPath(), original);
    SettingsStore store(settingsPath());
    store.registerDefaults({{QStringLiteral("maxIterations"), JSONValue(30)}, {QStringLiteral("speakReplies"), JSONValue(true)},
                            {QStringLiteral("huge"), JSONValue(7)}});

    EXPECT_EQ(store.integer(QStringLiteral("maxIterations")), 30);
    EXPECT_TRUE(store.boolean(QStringLiteral("speakReplies")));
    EXPECT_EQ(store.string(QStringLiteral("speakReplies")), std::nullopt);
    EXPECT_EQ(store.integer(QStringLiteral("ratio")), 2); // cut toward zero
    EXPECT_EQ(store.integer(QStringLiteral("huge")), 7);
    EXPECT_DOUBLE_EQ(store.real(QStringLiteral("ratio")), 2.5);
    EXPECT_EQ(store.stringList(QStringLiteral("list")), std::nullopt);

    // A write of another key rewrites the file with every value as it was.
    store.set(QStringLiteral("effort"), JSONValue("high"));
    store.flush();
    EXPECT_EQ(readFile(settingsPath()), QByteArray("{\n  \"effort\": \"high\",\n  \"huge\": 1e+300,\n  \"list\": [\"a\",3],\n"
                                                   "  \"maxIterations\": \"many\",\n  \"ratio\": 2.5,\n  \"speakReplies\": 1\n}\n"));
}

TEST(SettingsStore, KeysAreWrittenSortedAndReadBack)
{
    {
        SettingsStore store(settingsPath());
        store.set(QStringLiteral("zeta"), JSONValue(1));
        store.set(QStringLiteral("alpha"), JSONValue::array({JSONValue("x"), JSONValue("y")}));
        store.set(QStringLiteral("mid"), JSONValue("Türkçe \"metin\""));
    }
    EXPECT_EQ(readFile(settingsPath()),
              QByteArray("{\n  \"alpha\": [\"x\",\"y\"],\n  \"mid\": \"Türkçe \\\"metin\\\"\",\n  \"zeta\": 1\n}\n"));
    SettingsStore reread(settingsPath());
    EXPECT_EQ(reread.stringList(QStringLiteral("alpha")), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_EQ(reread.string(QStringLiteral("mid")), QStringLiteral("Türkçe \"metin\""));
    EXPECT_EQ(reread.integer(QStringLiteral("zeta")), 1);
}

TEST(SettingsStore, SignalsOnlyRealChanges)
{
    SettingsStore store(settingsPath());
    QStringList changed;
    QObject::connect(&store, &SettingsStore::valueChanged, [&](const QString& key) { changed.append(key); });
    store.set(QStringLiteral("a"), JSONValue(true));
    store.set(QStringLiteral("a"), JSONValue(true));
    store.remove(QStringLiteral("b"));
    store.set(QStringLiteral("a"), JSONValue());
    EXPECT_EQ(changed, (QStringList{QStringLiteral("a"), QStringLiteral("a")}));
    EXPECT_FALSE(store.hasStoredValue(QStringLiteral("a")));
}

TEST(SettingsStore, UndecodableFileIsMovedAsideAndStoreStartsFromDefaults)
{
    const QString dir = QFileInfo(settingsPath()).absolutePath();
    const QByteArray broken = "{\"provider\": \"openai\",";
    writeFile(settingsPath(), broken);
    writeFile(dir + QStringLiteral("/other.json"), "{}");
    writeFile(settingsPath() + QStringLiteral(".corrupt"), "an older casualty");
    QStringList resets;
    {
        SettingsStore store(settingsPath());
        store.registerDefaults({{QStringLiteral("provider"), JSONValue("claude")}});
        EXPECT_EQ(store.string(QStringLiteral("provider")), QStringLiteral("claude"));
        EXPECT_FALSE(QFile::exists(settingsPath()));
        store.set(QStringLiteral("effort"), JSONValue("high"));
        resets.append(store.resetAside());
    }
    EXPECT_EQ(readFile(settingsPath()), QByteArray("{\n  \"effort\": \"high\"\n}\n"));
    EXPECT_EQ(readFile(settingsPath() + QStringLiteral(".corrupt")), QByteArray("an older casualty"));
    EXPECT_EQ(readFile(dir + QStringLiteral("/other.json")), QByteArray("{}"));
    const QStringList aside = QDir(dir).entryList({QStringLiteral("settings.json.*.corrupt")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(dir + QLatin1Char('/') + aside.first()), broken);
    // The user can be told where the old file is, and the log says it too.
    EXPECT_EQ(resets, QStringList{dir + QLatin1Char('/') + aside.first()});
    EXPECT_TRUE(logText().contains(QStringLiteral("Ayar dosyası çözümlenemedi; ayarlar sıfırlandı, eski dosya: ")
                                   + resets.value(0)));

    // A top-level value that is not an object is no settings file either.
    writeFile(settingsPath(), "[1, 2]");
    SettingsStore again(settingsPath());
    EXPECT_EQ(again.string(QStringLiteral("effort")), std::nullopt);
    EXPECT_EQ(QDir(dir).entryList({QStringLiteral("settings.json.*.corrupt")}, QDir::Files).size(), 2);
}

TEST(SettingsStore, SixteenReadersWhileOneWriter)
{
    SettingsStore store(settingsPath());
    store.registerDefaults({{QStringLiteral("counter"), JSONValue(0)}, {QStringLiteral("name"), JSONValue("start")}});
    std::atomic<bool> writing{true};
    std::atomic<int> badReads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 16; ++r) {
        readers.emplace_back([&] {
            int64_t last = 0;
            while (writing) {
                const int64_t value = store.integer(QStringLiteral("counter"));
                const std::optional<QString> name = store.string(QStringLiteral("name"));
                // Values only grow, and a name is always one that was written whole.
                if (value < last || !name || !(name == QStringLiteral("start") || name->startsWith(QStringLiteral("name-"))))
                    ++badReads;
                last = value;
            }
        });
    }
    std::thread writer([&] {
        for (int i = 1; i <= 2000; ++i) {
            store.set(QStringLiteral("counter"), JSONValue(i));
            store.set(QStringLiteral("name"), JSONValue(QStringLiteral("name-%1").arg(i)));
        }
        writing = false;
    });
    writer.join();
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(badReads, 0);
    store.flush();
    SettingsStore reread(settingsPath());
    EXPECT_EQ(reread.integer(QStringLiteral("counter")), 2000);
    EXPECT_EQ(reread.string(QStringLiteral("name")), QStringLiteral("name-2000"));
}

TEST(SettingsStore, AFullDiskKeepsTheOldFileAndTheWriteIsTriedAgain)
{
    if (!test::inPrivateNamespace({QStringLiteral("-rm")}))
        return;
    test::SmallDisk disk(QFileInfo(settingsPath()).absolutePath(), 64 * 1024);
    writeFile(settingsPath(), R"({"effort": "low"})");
    SettingsStore store(settingsPath());
    Announcements told(store);
    disk.fill();

    const QString failed = QStringLiteral("Ayar dosyası yazılamadı (") + settingsPath()
                           + QStringLiteral("): No space left on device");
    store.set(QStringLiteral("effort"), JSONValue("high"));
    store.flush();
    EXPECT_EQ(logText().count(failed), 2) << "the write of the change, and once more at flush";
    store.set(QStringLiteral("provider"), JSONValue("gemini"));
    store.flush();
    EXPECT_EQ(logText().count(failed), 4) << "the next change tries again";
    EXPECT_EQ(readFile(settingsPath()), QByteArray(R"({"effort": "low"})"));
    EXPECT_EQ(store.saveProblem(), QStringLiteral("No space left on device"));
    QCoreApplication::processEvents();
    EXPECT_EQ(told.causes, QStringList{QStringLiteral("No space left on device")}) << "the user is told once";

    // With room again, the next flush (as at quit) saves what failed.
    disk.release();
    store.flush();
    EXPECT_EQ(readFile(settingsPath()), QByteArray("{\n  \"effort\": \"high\",\n  \"provider\": \"gemini\"\n}\n"));
    EXPECT_EQ(store.saveProblem(), QString());
}

TEST(SettingsStore, AnUndecodableFileThatCannotBeMovedAsideIsNeverWrittenOver)
{
    if (!test::inPrivateNamespace({QStringLiteral("-rm")}))
        return;
    const QByteArray broken = "{\"provider\": ";
    writeFile(settingsPath(), broken);
    // A file that is a mount point can be neither renamed nor replaced, so a write that went
    // ahead would fail and say so in the log.
    const QByteArray path = QFile::encodeName(settingsPath());
    ASSERT_EQ(::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr), 0);
    {
        SettingsStore store(settingsPath());
        Announcements told(store);
        store.set(QStringLiteral("effort"), JSONValue("high"));
        store.flush();
        EXPECT_EQ(store.string(QStringLiteral("effort")), QStringLiteral("high")) << "the change holds in memory";
        EXPECT_EQ(store.saveProblem(), QStringLiteral("Device or resource busy"));
        QCoreApplication::processEvents();
        EXPECT_EQ(told.causes, QStringList{QStringLiteral("Device or resource busy")});
    }
    ::umount(path.constData());
    EXPECT_EQ(readFile(settingsPath()), broken);
    EXPECT_TRUE(logText().contains(QStringLiteral("Ayar dosyası okunamadı ve kenara alınamadı (Device or resource busy)")));
    EXPECT_FALSE(logText().contains(QStringLiteral("yazılamadı")));
}

// A root-owned 0600 file in a folder everyone may write to, read as "nobody": a store that
// took the file for missing could replace it.
TEST(SettingsStore, AFileThatCannotBeReadStaysUntouchedAndRefusesWrites)
{
    constexpr const char* kFileVariable = "VORLEX_TEST_SETTINGS_FILE";
    if (test::inOtherUserRun()) {
        const QString path = qEnvironmentVariable(kFileVariable);
        SettingsStore store(path);
        Announcements told(store);
        store.registerDefaults({{QStringLiteral("effort"), JSONValue("medium")}});
        EXPECT_EQ(store.string(QStringLiteral("effort")), QStringLiteral("medium")) << "defaults stand in";
        store.set(QStringLiteral("effort"), JSONValue("high"));
        store.flush();
        EXPECT_EQ(store.saveProblem(), QStringLiteral("Permission denied"));
        QCoreApplication::processEvents();
        EXPECT_EQ(told.causes, QStringList{QStringLiteral("Permission denied")});
        const QString log = logText();
        EXPECT_TRUE(log.contains(QStringLiteral("Ayar dosyası açılamadı (") + path
                                 + QStringLiteral("): Permission denied — değişiklikler kaydedilmeyecek.")))
            << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("yazılamadı")));
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can own a file that another user cannot read";
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vorlex-shared-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
    const QString path = folder.filePath(QStringLiteral("settings.json"));
    const QByteArray stored = R"({"effort": "low"})";
    writeFile(path, stored);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);

    test::runAsOtherUser(kFileVariable, path);
    EXPECT_EQ(readFile(path), stored);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.json")});
}
