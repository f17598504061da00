#include "foundation/SettingsStore.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <atomic>
#include <thread>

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
    store.flush();
    EXPECT_EQ(readFile(settingsPath()), original);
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
    {
        SettingsStore store(settingsPath());
        store.registerDefaults({{QStringLiteral("provider"), JSONValue("claude")}});
        EXPECT_EQ(store.string(QStringLiteral("provider")), QStringLiteral("claude"));
        EXPECT_FALSE(QFile::exists(settingsPath()));
        store.set(QStringLiteral("effort"), JSONValue("high"));
    }
    EXPECT_EQ(readFile(settingsPath()), QByteArray("{\n  \"effort\": \"high\"\n}\n"));
    EXPECT_EQ(readFile(settingsPath() + QStringLiteral(".corrupt")), QByteArray("an older casualty"));
    EXPECT_EQ(readFile(dir + QStringLiteral("/other.json")), QByteArray("{}"));
    const QStringList aside = QDir(dir).entryList({QStringLiteral("settings.json.*.corrupt")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(dir + QLatin1Char('/') + aside.first()), broken);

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
