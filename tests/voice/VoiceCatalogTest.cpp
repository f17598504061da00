// The downloadable-voice catalogue over catalogue folders written by the test.
#include "foundation/Localization.h"
#include "voice/PropertyList.h"
#include "voice/VoiceCatalog.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace vorlex;
using Quality = VoiceCatalog::Quality;

namespace {

// One asset dictionary of the given keys; each value is already a plist element.
QByteArray asset(std::initializer_list<std::pair<const char*, QByteArray>> members)
{
    QByteArray dict = "<dict>";
    for (const auto& [key, value] : members)
        dict += "<key>" + QByteArray(key) + "</key>" + value;
    return dict + "</dict>";
}

QByteArray str(const char* text) { return "<string>" + QByteArray(text) + "</string>"; }
QByteArray integer(qint64 value) { return "<integer>" + QByteArray::number(value) + "</integer>"; }

// A voice with the usual keys: the id's fourth part is its quality.
QByteArray voice(const char* id, const char* name, const char* language, qint64 bytes)
{
    return asset({{"VoiceId", str(id)},
                  {"Name", str(name)},
                  {"Languages", "<array>" + str(language) + "</array>"},
                  {"_DownloadSize", integer(bytes)}});
}

QByteArray catalogue(const QList<QByteArray>& assets)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>Version</key><real>1.5</real><key>Assets</key><array>\n"
           + assets.join('\n') + "\n</array></dict></plist>\n";
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Two catalogue folders covering what the reader keeps, drops, merges and skips.
class VoiceCatalogTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(root.path()).mkpath("first") && QDir(root.path()).mkpath("second"));
        write(first() + "/voices.xml", catalogue({
            asset({{"VoiceId", str("com.x.voice.premium.tr-TR.Yelda")}, {"Name", str("Yelda")},
                   {"Languages", "<array>" + str("tr-TR") + str("en-US") + "</array>"},
                   {"_DownloadSize", integer(100)}, {"Gender", str("Female")}, {"VoiceGender", str("Male")}}),
            asset({{"VoiceId", str("com.x.voice.compact.tr.Cem")}, {"Name", str("Cem")}, {"Language", str("tr")},
                   {"_DownloadSize", "<real>50.7</real>"}, {"VoiceGender", str("Male")}}),
            // Languages that are no array of texts give way to Language.
            asset({{"VoiceId", str("com.x.voice.enhanced.pt-BR.Luciana")}, {"Name", str("Luciana")},
                   {"Languages", str("pt-BR")}, {"Language", str("pt-BR")}, {"_DownloadSize", integer(70)}}),
            voice("com.x.voice.compact.pt-PT.Joana", "Joana", "pt-PT", 60),
            voice("com.x.voice.compact.en_US.Under", "Under", "en_US", 10),
            // An empty Languages is taken, and so the asset has no language at all.
            asset({{"VoiceId", str("com.x.voice.compact.en-US.Empty")}, {"Name", str("Empty")},
                   {"Languages", "<array/>"}, {"Language", str("en-US")}, {"_DownloadSize", integer(10)}}),
            asset({{"VoiceId", str("com.x.voice.compact.en-US.Unsized")}, {"Name", str("Unsized")},
                   {"Languages", "<array>" + str("en-US") + "</array>"}}),
            voice("com.x.voice.compact.en-US.Zero", "Zero", "en-US", 0),
            voice("com.x.voice.compact.en-US.Negative", "Negative", "en-US", -5),
            asset({{"VoiceId", str("")}, {"Name", str("No id")}, {"Language", str("en-US")}, {"_DownloadSize", integer(1)}}),
            asset({{"VoiceId", str("com.x.voice.compact.en-US.Nameless")}, {"Language", str("en-US")},
                   {"_DownloadSize", integer(1)}}),
            voice("com.x.Three", "Three", "en-US", 10),
            voice("com.x.voice.superior.en-US.Word", "Word", "en-US", 10),
            voice("com.x.voice.enhanced.en-US.Dup", "Dup small", "en-US", 10),
            voice("com.x.voice.enhanced.en-US.Tie", "Tie first", "en-US", 30),
            voice("com.x.voice.enhanced.en-US.Bert", "Bert", "en-US", 10),
            voice("com.x.voice.premium.en-US.Zoe", "Zoe", "en-US", 10),
            voice("com.x.voice.premium.en-US.Installed", "Installed", "en-US", 10),
        }));
        write(second() + "/voices.xml", catalogue({
            voice("com.x.voice.enhanced.en-US.Dup", "Dup large", "en-US", 20),
            voice("com.x.voice.enhanced.en-US.Tie", "Tie second", "en-US", 30),
            voice("com.x.voice.enhanced.en-US.anna", "anna", "en-US", 10),
        }));
        // Each of these would add a voice, but the whole file is skipped.
        const QByteArray skipped = voice("com.x.voice.premium.en-US.Skipped", "Skipped", "en-US", 10);
        write(second() + "/cut.xml", catalogue({skipped}).chopped(20));
        write(second() + "/data.xml", catalogue({skipped, asset({{"Blob", "<data>AAAA</data>"}})}));
        write(second() + "/array.xml", "<plist version=\"1.0\"><array>" + skipped + "</array></plist>");
        write(second() + "/assets-not-dicts.xml", catalogue({skipped, str("loose")}));
        write(second() + "/upper.XML", catalogue({skipped}));
        write(second() + "/notes.txt", catalogue({skipped}));
        QFile::link(second() + "/gone", second() + "/gone.xml");
        ASSERT_TRUE(QDir(second()).mkdir("folder.xml"));
    }

    QString first() const { return root.path() + "/first"; }
    QString second() const { return root.path() + "/second"; }
    QStringList folders() const { return {first(), root.path() + "/missing", second()}; }

    std::vector<VoiceCatalog::Entry> load(const char* locale, QStringList installed = {})
    {
        return test::runTask(VoiceCatalog::load(QString::fromLatin1(locale), installed, folders()));
    }

    QTemporaryDir root;
};

QStringList names(const std::vector<VoiceCatalog::Entry>& entries)
{
    QStringList out;
    for (const auto& entry : entries)
        out.append(entry.name);
    return out;
}

} // namespace

TEST_F(VoiceCatalogTest, LoadKeepsTheLocalesLanguageBestQualityFirstThenByName)
{
    struct Case {
        const char* locale;
        QStringList names;
    };
    const Case cases[] = {
        // Dup large outweighs Dup small; the tie stays with the first folder; Installed is left out.
        {"en-US", {"Zoe", "anna", "Bert", "Dup large", "Tie first", "Under", "Three", "Word"}},
        {"tr-TR", {"Yelda", "Cem"}},
        {"pt-BR", {"Luciana", "Joana"}},
        {"en_US", {"Under"}},
        {"EN", {"Zoe", "anna", "Bert", "Dup large", "Tie first", "Under", "Three", "Word"}},
        {"", {"Yelda", "Zoe", "anna", "Bert", "Dup large", "Luciana", "Tie first", "Cem", "Joana", "Under", "Three", "Word"}},
        {"de-DE", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(load(c.locale, {"com.x.voice.premium.en-US.Installed"})), c.names) << c.locale;
    EXPECT_TRUE(names(load("en-US")).contains("Installed"));
}

TEST_F(VoiceCatalogTest, EntriesCarryTheAssetsFields)
{
    const auto entries = load("tr");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (VoiceCatalog::Entry{"com.x.voice.premium.tr-TR.Yelda", "Yelda", "tr-TR", Quality::premium,
                                               QStringLiteral("Female"), 100}));
    EXPECT_EQ(entries[1], (VoiceCatalog::Entry{"com.x.voice.compact.tr.Cem", "Cem", "tr", Quality::compact,
                                               QStringLiteral("Male"), 50}));
    const auto dup = load("en-US");
    const auto large = std::find_if(dup.begin(), dup.end(), [](const auto& e) { return e.name == "Dup large"; });
    ASSERT_NE(large, dup.end());
    EXPECT_EQ(large->bytes, 20);
    EXPECT_EQ(large->gender, std::nullopt);
}

TEST(VoiceCatalog, WithoutCatalogueFoldersTheListIsEmpty)
{
    EXPECT_TRUE(VoiceCatalog::catalogFolders().isEmpty());
    EXPECT_TRUE(test::runTask(VoiceCatalog::load(QStringLiteral("en-US"), {})).empty());
}

TEST(VoiceCatalog, QualityComesFromTheFourthPartOfTheId)
{
    struct Case {
        const char* id;
        Quality quality;
    };
    const Case cases[] = {
        {"com.x.voice.premium.en-US.Zoe", Quality::premium}, {"com.x.voice.enhanced.en-US.Ava", Quality::enhanced},
        {"com.x.voice.compact.en-US.Sam", Quality::compact}, {"com.x.voice.other.en-US.Sam", Quality::other},
        {"com.x.voice.Premium.en-US.Sam", Quality::other},   {"com.x.voice.superior.en-US.Sam", Quality::other},
        {"com.x.premium", Quality::other},                   {"com..x..voice..premium", Quality::premium},
        {"", Quality::other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoiceCatalog::qualityFromVoiceId(QString::fromLatin1(c.id)), c.quality) << c.id;
    EXPECT_EQ(VoiceCatalog::label(Quality::premium), QStringLiteral("Premium"));
    EXPECT_EQ(VoiceCatalog::labelKey(Quality::other), QStringLiteral("settings.voice.quality.other"));
}

TEST(PropertyList, ReadsTheValueTypesAndRefusesAnythingElse)
{
    const auto read = [](const char* body) {
        return PropertyList::parse("<?xml version=\"1.0\"?><plist version=\"1.0\">" + QByteArray(body) + "</plist>");
    };
    const std::optional<JSONValue> value =
        read("<dict><key>s</key><string>a &amp; b</string><key>i</key><integer> -42 </integer>"
             "<key>r</key><real>2.5</real><key>t</key><true/><key>f</key><false/>"
             "<key>a</key><array><dict/><array/><string/></array></dict>");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, JSONValue::parse(std::string_view(
                          R"({"s":"a & b","i":-42,"r":2.5,"t":true,"f":false,"a":[{},[],""]})")));
    for (const char* bad : {"<data>AAAA</data>", "<date>2024-01-01T00:00:00Z</date>", "<integer>12x</integer>",
                            "<real>nan</real>", "<dict><string>no key</string></dict>", "<dict><key>k</key></dict>",
                            "<string>a<b/></string>", "<string>one</string><string>two</string>", "", "<array>"})
        EXPECT_EQ(read(bad), std::nullopt) << bad;
    EXPECT_EQ(PropertyList::parse("<dict/>"), std::nullopt); // no plist element
    QByteArray deep = "<plist>";
    for (int i = 0; i < 600; ++i)
        deep += "<array>";
    EXPECT_EQ(PropertyList::parse(deep), std::nullopt);
}
