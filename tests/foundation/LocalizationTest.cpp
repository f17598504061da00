#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsStore.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QTextLayout>

#include <thread>

using namespace vorlex;
using vorlex::test::ScopedEnvironment;

namespace {

const QString kTables = QStringLiteral(VORLEX_TEST_FIXTURES "/strings");

QString settingsPath() { return test::TemporaryHome::path() + QStringLiteral("/settings.json"); }

ScopedEnvironment locale(const QByteArray& lang)
{
    return ScopedEnvironment{{"LANGUAGE", std::nullopt}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANG", lang}};
}

} // namespace

TEST(Localization, LooksUpTheLanguageThenEnglishThenTheKey)
{
    SettingsStore store(settingsPath());
    store.set(QStringLiteral("appLanguage"), JSONValue("tr"));
    Localization localization(store, kTables);
    ASSERT_EQ(localization.current(), AppLanguage::turkish);
    EXPECT_EQ(localization.string(QStringLiteral("greeting")), QStringLiteral("Merhaba"));
    EXPECT_EQ(localization.string(QStringLiteral("farewell")), QString()); // an empty translation stands
    EXPECT_EQ(localization.string(QStringLiteral("only.english")), QStringLiteral("Only in English"));
    EXPECT_EQ(localization.string(QStringLiteral("not.text")), QStringLiteral("also English"));
    EXPECT_EQ(localization.string(QStringLiteral("nowhere.at.all")), QStringLiteral("nowhere.at.all"));

    // A language without a table of its own shows English.
    localization.setLanguage(AppLanguage::german);
    EXPECT_EQ(localization.string(QStringLiteral("greeting")), QStringLiteral("Hello"));
    EXPECT_EQ(localization.string(QStringLiteral("farewell")), QStringLiteral("Goodbye"));
}

TEST(Localization, FormatsInTheLocaleOfTheLanguage)
{
    SettingsStore store(settingsPath());
    Localization localization(store, kTables);
    localization.setLanguage(AppLanguage::english);
    EXPECT_EQ(localization.format(QStringLiteral("count"), {QStringLiteral("Qwen3"), 2.25}), QStringLiteral("Qwen3 has 2.2 GB"));
    localization.setLanguage(AppLanguage::turkish);
    EXPECT_EQ(localization.format(QStringLiteral("count"), {QStringLiteral("Qwen3"), 2.3}), QStringLiteral("Qwen3: 2,3 GB"));
    // The English text of a key the language lacks is still filled in the language's locale.
    localization.setLanguage(AppLanguage::german);
    EXPECT_EQ(localization.format(QStringLiteral("count"), {QStringLiteral("Qwen3"), 2.3}), QStringLiteral("Qwen3 has 2,3 GB"));
}

// Plural forms follow the rules of the table's language; a language without the key takes
// English's forms.
TEST(Localization, CountsTakeThePluralFormTheirLanguageCallsFor)
{
    SettingsStore store(settingsPath());
    Localization localization(store, kTables);
    localization.setLanguage(AppLanguage::english);
    EXPECT_EQ(localization.format(QStringLiteral("files"), {1}), QStringLiteral("1 file"));
    EXPECT_EQ(localization.format(QStringLiteral("files"), {qint64(25)}), QStringLiteral("25 files"));
    EXPECT_EQ(localization.format(QStringLiteral("files"), {0}), QStringLiteral("0 files"));
    EXPECT_EQ(localization.string(QStringLiteral("files")), QStringLiteral("%lld files"));
    // A count that is not the first argument still decides.
    EXPECT_EQ(localization.format(QStringLiteral("files.in"), {QStringLiteral("Docs"), 1}), QStringLiteral("Docs: 1 file"));

    localization.setLanguage(AppLanguage::german);
    EXPECT_EQ(localization.format(QStringLiteral("files"), {1}), QStringLiteral("1 file"));
    localization.setLanguage(AppLanguage::turkish);
    EXPECT_EQ(localization.format(QStringLiteral("files"), {1}), QStringLiteral("1 dosya (tek)"));
    EXPECT_EQ(localization.format(QStringLiteral("files"), {3}), QStringLiteral("3 dosya"));
}

TEST(Localization, StartsFromTheStoredChoiceElseTheSystemLanguage)
{
    const ScopedEnvironment environment = locale("de_DE.UTF-8");
    SettingsStore store(settingsPath());
    EXPECT_EQ(Localization(store, kTables).current(), AppLanguage::german);
    store.set(QStringLiteral("appLanguage"), JSONValue("TR"));
    EXPECT_EQ(Localization(store, kTables).current(), AppLanguage::german);
    EXPECT_EQ(store.string(QStringLiteral("appLanguage")), QStringLiteral("TR")); // not rewritten
    store.set(QStringLiteral("appLanguage"), JSONValue("pt-PT"));
    EXPECT_EQ(Localization(store, kTables).current(), AppLanguage::portuguesePortugal);

    store.remove(QStringLiteral("appLanguage"));
    const ScopedEnvironment traditional = locale("zh_TW.UTF-8");
    EXPECT_EQ(Localization(store, kTables).current(), AppLanguage::english);
}

TEST(Localization, LanguageChangeIsStoredAndSignalledOnTheMainThreadAfterwards)
{
    const ScopedEnvironment environment = locale("en_US.UTF-8");
    SettingsStore store(settingsPath());
    Localization localization(store, kTables);
    int changes = 0;
    bool onMainThread = true;
    QStringList told;
    QObject::connect(&localization, &Localization::languageChanged, [&] {
        ++changes;
        told.append(QStringLiteral("signal"));
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    QObject observer;
    NotificationCenter::shared().observe(QStringLiteral("VorlexLanguageDidChange"), &observer,
                                         [&] { told.append(QStringLiteral("notification")); });

    localization.setLanguage(AppLanguage::english);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(store.hasStoredValue(QStringLiteral("appLanguage")));

    // From another thread: the next lookup anywhere already uses the new language, the signal
    // follows on the main thread.
    std::thread([&] { localization.setLanguage(AppLanguage::turkish); }).join();
    EXPECT_EQ(changes, 0);
    QString seen;
    std::thread([&] { seen = localization.string(QStringLiteral("greeting")); }).join();
    EXPECT_EQ(seen, QStringLiteral("Merhaba"));
    EXPECT_EQ(store.string(QStringLiteral("appLanguage")), QStringLiteral("tr"));
    EXPECT_TRUE(test::processEventsUntil([&] { return changes == 1; }));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(told, (QStringList{QStringLiteral("signal"), QStringLiteral("notification")}))
        << "the signal first, then the notification that observers know by name";
}

TEST(Localization, TheEmbeddedEnglishTableHasEveryKeyTheSourcesUse)
{
    const QStringList used{
#include "UsedTextKeys.inc"
    };
    // Found every way: a direct lookup, a key kept in a table, a key passed through a helper.
    ASSERT_TRUE(used.contains(QStringLiteral("settings.sound.off")));
    ASSERT_TRUE(used.contains(QStringLiteral("trait.witty")));
    ASSERT_TRUE(used.contains(QStringLiteral("model.qwen3_4b.detail")));
    ASSERT_TRUE(used.contains(QStringLiteral("error.hub.cut")));
    QFile file(QStringLiteral(":/strings/en.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const JSONValue table = JSONValue::parse(file.readAll());
    ASSERT_TRUE(table.isObject());
    QStringList missing;
    for (const QString& key : used) {
        // A plain text, or plural forms with their "other" form.
        const JSONValue* entry = table.member(key.toStdString());
        const JSONValue* text = entry && entry->isObject() ? entry->member("other") : entry;
        if (!text || !text->isString() || text->toQString().isEmpty())
            missing.append(key);
    }
    EXPECT_TRUE(missing.isEmpty()) << "missing from resources/strings/en.json: " << missing.join(QStringLiteral(", ")).toStdString();
}

// A Latin name first would make an Arabic line read left to right as a whole; isolated, the
// line stays right to left and the name keeps its own direction inside it.
TEST(Localization, TextArgumentsStandIsolatedWhileTheLanguageIsRightToLeft)
{
    QTemporaryDir dir;
    const auto write = [&](const char* name, const char* json) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    };
    write("en.json", R"({"ready": "%@ is ready with %lld tools", "only.english": "%@ only"})");
    write("ar.json", R"({"ready": "%@ جاهز مع %lld أدوات"})");
    SettingsStore store(settingsPath());
    Localization localization(store, dir.path());
    const QVariantList arguments{QStringLiteral("OpenAI"), 3};

    localization.setLanguage(AppLanguage::arabic);
    const QString arabic = localization.format(QStringLiteral("ready"), arguments);
    EXPECT_TRUE(arabic.startsWith(QStringLiteral("\u2068OpenAI\u2069 جاهز"))) << arabic.toStdString();
    EXPECT_TRUE(arabic.isRightToLeft());
    EXPECT_FALSE(QString(arabic).remove(QChar(0x2068)).remove(QChar(0x2069)).isRightToLeft()) << "the isolates are what turns it";
    // Laid out in the text's own direction, as the views lay it out, the name then stands at
    // the right, where the line starts; without the isolates it would stand at the left.
    const auto nameStandsRightOfWord = [](const QString& text) {
        QTextLayout layout(text, QFont());
        QTextOption option;
        option.setTextDirection(Qt::LayoutDirectionAuto);
        layout.setTextOption(option);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        return line.cursorToX(int(text.indexOf(QStringLiteral("OpenAI")))) > line.cursorToX(int(text.indexOf(QStringLiteral("جاهز"))));
    };
    EXPECT_TRUE(nameStandsRightOfWord(arabic));
    EXPECT_FALSE(nameStandsRightOfWord(QString(arabic).remove(QChar(0x2068)).remove(QChar(0x2069))));
    // English shown for a key Arabic lacks sits in the mirrored interface too.
    EXPECT_EQ(localization.format(QStringLiteral("only.english"), {QStringLiteral("Qwen3")}), QStringLiteral("\u2068Qwen3\u2069 only"));

    localization.setLanguage(AppLanguage::english);
    EXPECT_EQ(localization.format(QStringLiteral("ready"), arguments), QStringLiteral("OpenAI is ready with 3 tools"));
}
