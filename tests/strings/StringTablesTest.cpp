/*
 * Runs StringTableCheck and Localization on string tables written by hand into temporary folders,
 * and the check on the program's own folder too. A sound English and a sound German table are the
 * base: a case changes an entry or the order, writes the result as JSON and looks for the exact
 * failure line. The last test leaves the checker aside and asks Localization which plural form it
 * picks for a count.
 */
#include "StringTableCheck.h"

#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "support/QtPrinters.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace vorlex;
using vorlex::test::StringTableCheck;

namespace {

// A table as written: keys in order, each with its value as JSON.
using Entries = std::vector<std::pair<QString, QString>>;

// The file closes when it goes out of scope, so the content is on disk once this returns. A failed
// open ends only this helper, since ASSERT_TRUE returns from the function it stands in; the test
// is marked failed but runs on.
void write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Builds the JSON by hand because QJsonObject sorts its keys, and the order of the entries is
// itself under test. Keys get their quotes here, but values go in as they are, so each must
// already be valid JSON: a quoted text or an object of plural forms.
void writeTable(const QString& path, const Entries& entries)
{
    QByteArray json = "{\n";
    // JSON allows no comma after the last member: of two entries, the first ends in a comma and
    // the second in a bare line break.
    for (size_t i = 0; i < entries.size(); ++i)
        json += "  \"" + entries[i].first.toUtf8() + "\": " + entries[i].second.toUtf8() + (i + 1 < entries.size() ? ",\n" : "\n");
    write(path, json + "}\n");
}

// kGerman repeats these keys in this order, and the case for wrong order lists its entries by
// index, 0 to 7. A new entry has to go into the same place there and into that list.
const Entries kEnglish{
    {QStringLiteral("files"), QStringLiteral(R"({"one": "%lld file", "other": "%lld files"})")},
    {QStringLiteral("greeting"), QStringLiteral(R"("Hello")")},
    {QStringLiteral("model.fast"), QStringLiteral(R"("Fast — for short questions")")},
    {QStringLiteral("moved"), QStringLiteral(R"("%1$@ moved to %2$@")")},
    {QStringLiteral("quota"), QStringLiteral(R"("%lld%% of %@ used")")},
    {QStringLiteral("trait.witty"), QStringLiteral(R"("witty")")},
    {QStringLiteral("about"), QStringLiteral(R"("About Vorlex")")},
    {QStringLiteral("provider"), QStringLiteral(R"("OpenAI")")},
};

// A German table that passes: the arguments reordered by position, the provider's name kept.
const Entries kGerman{
    {QStringLiteral("files"), QStringLiteral(R"({"one": "eine Datei", "other": "%lld Dateien"})")},
    {QStringLiteral("greeting"), QStringLiteral(R"("Hallo")")},
    {QStringLiteral("model.fast"), QStringLiteral(R"("Schnell — für kurze Fragen")")},
    {QStringLiteral("moved"), QStringLiteral(R"("%2$@ erhielt %1$@")")},
    {QStringLiteral("quota"), QStringLiteral(R"({"one": "%lld %% von %@ belegt", "other": "%lld %% von %@ belegt"})")},
    {QStringLiteral("trait.witty"), QStringLiteral(R"("witzig")")},
    {QStringLiteral("about"), QStringLiteral(R"("Über Vorlex")")},
    {QStringLiteral("provider"), QStringLiteral(R"("OpenAI")")},
};

// The provider entry reads the same in both tables. Without this exception it would be reported as
// untranslated, as the greeting is when it stays "Hello".
const QByteArray kKept = R"({"all": ["provider"]})";

// Works on its own copy, so the shared tables stay sound for the next case, and leaves the entry
// in its place. A key that is not in the table changes nothing and raises no error.
Entries with(Entries entries, const QString& key, const QString& value)
{
    for (auto& entry : entries)
        if (entry.first == key)
            entry.second = value;
    return entries;
}

Entries without(Entries entries, const QString& key)
{
    std::erase_if(entries, [&](const auto& entry) { return entry.first == key; });
    return entries;
}

// The temporary folder is deleted with this object, so failures() has to run while it lives.
struct Folder {
    QTemporaryDir dir;
    Folder(const Entries& english = kEnglish, const QByteArray& kept = kKept)
    {
        writeTable(dir.filePath(QStringLiteral("en.json")), english);
        write(dir.filePath(QStringLiteral("kept.json")), kept);
    }
    // A second table for the same language replaces the first, because write truncates the file.
    void add(const QString& language, const Entries& entries) { writeTable(dir.filePath(language + QStringLiteral(".json")), entries); }
    QStringList failures() const { return StringTableCheck::failures(dir.path()); }
};

} // namespace

TEST(StringTables, EveryTablePresentKeepsWhatTheProgramReliesOn)
{
    EXPECT_THAT(StringTableCheck::failures(QStringLiteral(VORLEX_STRING_TABLES)), testing::IsEmpty());
    EXPECT_THAT(StringTableCheck::missingGlyphs(QStringLiteral(VORLEX_STRING_TABLES)), testing::IsEmpty());
}

// The German quota has plural forms where English has one text, which passes because its %lld is a
// count. The Russian table has to replace quota as well as files: the German forms one and other
// would lack few and many.
TEST(StringTables, ASoundTranslationPasses)
{
    Folder folder;
    folder.add(QStringLiteral("de"), kGerman);
    // Russian's categories; a form that is not "other" may leave the count out.
    folder.add(QStringLiteral("ru"),
               with(with(kGerman, QStringLiteral("files"),
                         QStringLiteral(R"({"one": "один файл", "few": "%lld файла", "many": "%lld файлов", "other": "%lld файла"})")),
                    QStringLiteral("quota"), QStringLiteral(R"("%lld %% от %@")")));
    EXPECT_THAT(folder.failures(), testing::IsEmpty());
}

// Each fault in a table that is otherwise sound, and the failure that names it.
TEST(StringTables, EachFaultIsNamedWithItsLanguageAndKey)
{
    // Unpositioned placeholders are numbered from left to right. English's quota passes an integer
    // as argument 1 and a text as argument 2, so "%@ %% von %lld" reads argument 1 as a text and
    // fails, while "%2$@ erhielt %1$@" names its positions and may swap them. The failures list
    // plural categories in alphabetical order, hence few,many,one,other.
    const struct {
        const char* language;
        Entries table;
        const char* failure;
    } cases[] = {
        {"de", without(kGerman, QStringLiteral("greeting")), "de: greeting: is missing"},
        {"de", Entries{kGerman[1], kGerman[0], kGerman[2], kGerman[3], kGerman[4], kGerman[5], kGerman[6], kGerman[7]},
         "de: files: stands out of English's order"},
        {"de", [] { Entries t = kGerman; t.emplace_back(QStringLiteral("extra"), QStringLiteral(R"("Mehr")")); return t; }(),
         "de: extra: is not a key of English"},
        {"ru", kGerman, "ru: files: plural forms one,other, the language has few,many,one,other"},
        {"fr", with(kGerman, QStringLiteral("files"), QStringLiteral(R"({"one": "%lld fichier", "other": "%lld fichiers"})")),
         "fr: files: plural forms one,other, the language has many,one,other"},
        {"de", with(kGerman, QStringLiteral("files"), QStringLiteral(R"("%lld Dateien")")), "de: files: is one text, English has plural forms"},
        {"de", with(kGerman, QStringLiteral("greeting"), QStringLiteral(R"({"one": "Hallo", "other": "Hallo!"})")),
         "de: greeting: has plural forms but no count to choose them"},
        {"de", with(kGerman, QStringLiteral("files"), QStringLiteral(R"({"one": "eine Datei", "other": "Dateien"})")),
         "de: files: (other) leaves out argument 1"},
        {"de", with(kGerman, QStringLiteral("moved"), QStringLiteral(R"("%2$@ erhielt")")), "de: moved: leaves out argument 1"},
        {"de", with(kGerman, QStringLiteral("moved"), QStringLiteral(R"("%2$@ erhielt %1$@ von %3$@")")),
         "de: moved: reads argument 3, which English does not pass"},
        {"de", with(kGerman, QStringLiteral("quota"), QStringLiteral(R"("%@ %% von %lld")")),
         "de: quota: reads argument 1 as a text, English as an integer"},
        {"de", with(kGerman, QStringLiteral("moved"), QStringLiteral(R"("%2$@ erhielt %@")")),
         "de: moved: mixes positioned and unpositioned placeholders"},
        {"de", with(kGerman, QStringLiteral("quota"), QStringLiteral(R"("%lld von %@ belegt")")), "de: quota: has 0 \"%%\", English 1"},
        {"de", with(kGerman, QStringLiteral("model.fast"), QStringLiteral(R"("Schnell: für kurze Fragen")")),
         "de: model.fast: holds \" — \" 0 times, English 1 (title and detail split there)"},
        {"de", with(kGerman, QStringLiteral("trait.witty"), QStringLiteral(R"("witzig, schlagfertig")")),
         "de: trait.witty: holds a comma, at which the traits text is split"},
        {"de", with(kGerman, QStringLiteral("greeting"), QStringLiteral(R"("Hello")")),
         "de: greeting: is the English text, and kept.json does not keep it"},
        {"de", with(kGerman, QStringLiteral("greeting"), QStringLiteral(R"("")")), "de: greeting: is empty"},
        {"de", with(kGerman, QStringLiteral("greeting"), QStringLiteral(R"("greeting")")), "de: greeting: is its key"},
        {"de", with(kGerman, QStringLiteral("greeting"), QStringLiteral(R"("Hallo ")")), "de: greeting: ends with a blank that English lacks"},
        {"de", with(kGerman, QStringLiteral("about"), QStringLiteral(R"("Über das Programm")")), "de: about: lacks \"Vorlex\""},
        {"de", with(kGerman, QStringLiteral("greeting"), QStringLiteral(R"("Hallo ⌘")")),
         "de: greeting: names \"⌘\", which this desktop does not have"},
        {"xx", kGerman, "xx: is not an interface language"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so that no table of an earlier one is checked again.
        Folder folder;
        folder.add(QString::fromLatin1(c.language), c.table);
        // Contains, not an exact list, because one table can have several faults: the German table
        // under "ru" lacks forms in quota as well as in files. The expected text is read as UTF-8
        // since some failures hold a dash or "⌘".
        EXPECT_THAT(folder.failures(), testing::Contains(QString::fromUtf8(c.failure))) << c.failure;
    }
}

// English has no translation to compare with, but its own rules hold, and kept.json names
// only keys that exist.
TEST(StringTables, EnglishAndKeptFollowTheirOwnRules)
{
    // The new about text also drops "Vorlex", yet no failure is expected for that: the name is
    // demanded of a translation whose English text has it.
    const Entries english = with(with(kEnglish, QStringLiteral("greeting"), QStringLiteral(R"("Show it in the Finder")")),
                                 QStringLiteral("about"), QStringLiteral(R"("Stored in the macOS keychain")"));
    // The list is returned by value, so it outlives the temporary Folder, which is gone after this
    // statement.
    const QStringList failures = Folder(english, R"({"de": ["provider", "gone"], "klingon": ["provider"]})").failures();
    EXPECT_THAT(failures, testing::UnorderedElementsAre(QStringLiteral("en: greeting: names \"Finder\", which this desktop does not have"),
                                                        QStringLiteral("en: about: names \"macOS\", which this desktop does not have"),
                                                        QStringLiteral("kept.json: de: gone: is not a key of English"),
                                                        QStringLiteral("kept.json: klingon: is not an interface language")));
}

TEST(StringTables, EveryScriptOfTheLanguagesHasAFontAndAGlyphNoneDrawsIsNamed)
{
    QTemporaryDir dir;
    // U+0378 is not assigned in Unicode, so a font is not expected to draw it. The "a" beside it
    // is drawn and must not be named. The first entry yields no failure only where fonts for all
    // its scripts are installed.
    writeTable(dir.filePath(QStringLiteral("en.json")),
               {{QStringLiteral("scripts"), QStringLiteral(R"("ไทย हिन्दी العربية 简体中文 日本語 ひらがな 한국어 Ελληνικά Русский Čeština Tiếng Việt « » ¿ ¡ … —")")},
                {QStringLiteral("unassigned"), QStringLiteral("\"a\u0378\"")}});
    EXPECT_THAT(StringTableCheck::missingGlyphs(dir.path()), testing::ElementsAre(QStringLiteral("en: unassigned: no installed font draws U+0378")));
}

// The form each count picks, as the languages' plural rules give it (CLDR): Arabic's 11 is
// "many" and 101 "other"; Russian's 21 and 101 are "one", Polish's "many"; French's 0 is "one"
// and a million "many".
TEST(StringTables, CountsPickTheFormTheirLanguageCallsFor)
{
    QTemporaryDir dir;
    // Gives each form its own category as text, so the formatted result tells which form was
    // picked: one and other become {"one": "one", "other": "other"}. arg replaces both %1 in the
    // member.
    const auto forms = [](QStringList categories) {
        QStringList members;
        for (const QString& category : categories)
            members.append(QStringLiteral("\"%1\": \"%1\"").arg(category));
        return QStringLiteral("{%1}").arg(members.join(QStringLiteral(", ")));
    };
    writeTable(dir.filePath(QStringLiteral("en.json")), {{QStringLiteral("count"), forms({QStringLiteral("one"), QStringLiteral("other")})}});
    // Each picked list runs parallel to counts below, so a new count needs a new entry in every
    // row. Russian's 11 is "many" although 21 is "one", because numbers ending in 11 are excepted;
    // Arabic's 3 and 5 both fall in "few", which covers 3 to 10.
    const struct {
        AppLanguage language;
        QStringList categories;
        QStringList picked; // at 0, 1, 2, 3, 5, 11, 21, 101 and 1,000,000
    } cases[] = {
        {AppLanguage::arabic,
         {"zero", "one", "two", "few", "many", "other"},
         {"zero", "one", "two", "few", "few", "many", "many", "other", "other"}},
        {AppLanguage::russian, {"one", "few", "many", "other"}, {"many", "one", "few", "few", "many", "many", "one", "one", "many"}},
        {AppLanguage::polish, {"one", "few", "many", "other"}, {"many", "one", "few", "few", "many", "many", "many", "many", "many"}},
        {AppLanguage::french, {"one", "many", "other"}, {"one", "one", "other", "other", "other", "other", "other", "other", "many"}},
    };
    for (const auto& c : cases)
        writeTable(dir.filePath(c.language.rawValue() + QStringLiteral(".json")), {{QStringLiteral("count"), forms(c.categories)}});
    // The settings file lies in the temporary folder, away from the user's own. The store is
    // declared before localization, so it is destroyed after it.
    SettingsStore store(dir.filePath(QStringLiteral("settings.json")));
    Localization localization(store, dir.path());
    const qint64 counts[] = {0, 1, 2, 3, 5, 11, 21, 101, 1'000'000};
    for (const auto& c : cases) {
        // One Localization goes through all the languages, so a switch has to take effect on the
        // next format call.
        localization.setLanguage(c.language);
        QStringList picked;
        for (const qint64 count : counts)
            picked.append(localization.format(QStringLiteral("count"), {count}));
        EXPECT_EQ(picked, c.picked) << c.language.rawValue().toStdString();
    }
}
