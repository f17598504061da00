#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/Personalization.h"
#include "foundation/SettingsStore.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

using namespace vorlex;

namespace {

const QUuid kFirst = QUuid::fromString(QStringLiteral("6f1c2a4e-0b7d-4c1e-9a55-3d2f8e7b6a10"));
const QUuid kSecond = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000000"));

PersonalitySelection standard() { return PersonalitySelection::preset(PersonalityPreset::standard); }

} // namespace

TEST(Personalization, NormalisationTrimsAndCutsByUserPerceivedCharacters)
{
    Personalization p;
    p.nickname = QStringLiteral("  ") + QString(61, QLatin1Char('a')) + QStringLiteral("\n");
    p.occupation = QStringLiteral(" \t\n ");
    // 121 flags: each is two code points of two UTF-16 units, one character.
    for (int i = 0; i < 121; ++i)
        p.traits += QStringLiteral("🇹🇷");
    // A letter and a combining accent make one character.
    for (int i = 0; i < 1501; ++i)
        p.about += QStringLiteral("e\u0301");
    const Personalization n = p.normalized();
    EXPECT_EQ(n.nickname, QString(60, QLatin1Char('a')));
    EXPECT_EQ(n.occupation, QString());
    EXPECT_EQ(n.traits.size(), 121 * 4); // within 1,500 characters
    EXPECT_EQ(n.about.size(), 1500 * 2);
    EXPECT_TRUE(n.enabled);

    // Trimming comes before cutting, so a cut text may end in a blank.
    p.nickname = QString(59, QLatin1Char('b')) + QStringLiteral(" tail");
    EXPECT_EQ(p.normalized().nickname, QString(59, QLatin1Char('b')) + QLatin1Char(' '));
}

TEST(Personalization, CustomPersonalitiesAreBoundedAndSelectionsRepaired)
{
    Personalization p;
    for (int i = 0; i < 11; ++i)
        p.customPersonalities.append({QUuid::createUuid(), QStringLiteral("Name %1").arg(i), QStringLiteral("Be %1.").arg(i)});
    Personalization n = p.normalized();
    ASSERT_EQ(n.customPersonalities.size(), 10);
    EXPECT_EQ(n.customPersonalities.back().name, QStringLiteral("Name 9"));

    Personalization q;
    q.customPersonalities = {{kFirst, QStringLiteral("  Pirate  "), QStringLiteral(" \n ")},
                             {kSecond, QString(45, QLatin1Char('n')), QStringLiteral("Speak plainly.")}};
    q.personality = PersonalitySelection::custom(kFirst);
    n = q.normalized();
    ASSERT_EQ(n.customPersonalities.size(), 1);
    EXPECT_EQ(n.customPersonalities[0].name, QString(40, QLatin1Char('n')));
    EXPECT_EQ(n.customPersonalities[0].id, kSecond);
    EXPECT_EQ(n.personality, standard());

    // A custom selection keeps pointing at a personality that exists, even the all-zero id.
    q.personality = PersonalitySelection::custom(kSecond);
    EXPECT_EQ(q.normalized().personality, PersonalitySelection::custom(kSecond));
    EXPECT_NE(PersonalitySelection::custom(kSecond), standard());
}

TEST(Personalization, EditingCustomPersonalities)
{
    Personalization p;
    p.updateCustom({kFirst, QStringLiteral("Pirate"), QStringLiteral("Talk like a pirate.")});
    EXPECT_EQ(p.personality, PersonalitySelection::custom(kFirst));
    p.updateCustom({kSecond, QStringLiteral("Poet"), QStringLiteral("Rhyme.")});
    p.updateCustom({kFirst, QStringLiteral("Captain"), QStringLiteral("Give orders.")});
    ASSERT_EQ(p.customPersonalities.size(), 2);
    EXPECT_EQ(p.customPersonalities[0].name, QStringLiteral("Captain"));
    EXPECT_EQ(p.selectedCustom()->instruction, QStringLiteral("Give orders."));

    p.removeCustom(kSecond);
    EXPECT_EQ(p.personality, PersonalitySelection::custom(kFirst));
    p.removeCustom(kFirst);
    EXPECT_EQ(p.personality, standard());
    EXPECT_TRUE(p.customPersonalities.isEmpty());
}

TEST(Personalization, TraitsToggleAndMatchIgnoringCaseOnly)
{
    struct Case {
        const char* traits;
        const char* trait;
        const char* after;
    };
    const std::vector<Case> cases{
        {"witty, direct", "WITTY", "direct"},
        {"Witty, witty", "witty", "witty"},
        {"café", "cafe", "café, cafe"},
        {" witty ,, direct ,\n patient ", "curious", "witty, direct, patient, curious"},
        {"", " spaced ", " spaced "},
        {"风趣、直接，耐心", "直接", "风趣, 耐心"},
        {"ذكي، صريح", "صبور", "ذكي, صريح, صبور"},
    };
    for (const Case& c : cases) {
        Personalization p;
        p.traits = QString::fromUtf8(c.traits);
        p.toggleTrait(QString::fromUtf8(c.trait));
        EXPECT_EQ(p.traits, QString::fromUtf8(c.after)) << c.traits << " / " << c.trait;
    }
    Personalization p;
    p.traits = QStringLiteral("Witty,  Gen Z ");
    EXPECT_TRUE(p.hasTrait(QStringLiteral("gen z")));
    EXPECT_TRUE(p.hasTrait(QStringLiteral("WITTY")));
    EXPECT_FALSE(p.hasTrait(QStringLiteral("wittý")));

    const QStringList options = Personalization::traitOptions();
    ASSERT_EQ(options.size(), 12);
    EXPECT_EQ(options.front(), Localization::shared().string(QStringLiteral("trait.witty")));
    EXPECT_EQ(options.back(), Localization::shared().string(QStringLiteral("trait.genz")));
}

TEST(Personalization, EmptinessIgnoresEnabled)
{
    Personalization p;
    EXPECT_TRUE(p.isEmpty());
    p.enabled = false;
    EXPECT_TRUE(p.isEmpty());
    p.nickname = QStringLiteral("   ");
    EXPECT_TRUE(p.isEmpty());
    p.responseLength = ResponseLength::short_;
    EXPECT_FALSE(p.isEmpty());
}

TEST(Personalization, SelectionStoredForm)
{
    EXPECT_EQ(PersonalitySelection::custom(kFirst).storageValue(), QStringLiteral("custom:6F1C2A4E-0B7D-4C1E-9A55-3D2F8E7B6A10"));
    EXPECT_EQ(PersonalitySelection::preset(PersonalityPreset::nerd).storageValue(), QStringLiteral("nerd"));
    const std::vector<std::pair<const char*, PersonalitySelection>> cases{
        {"custom:6f1c2a4e-0b7d-4c1e-9a55-3d2f8e7b6a10", PersonalitySelection::custom(kFirst)},
        {"custom:6F1C2A4E-0B7D-4C1E-9A55-3D2F8E7B6A1", standard()},
        {"custom:{6F1C2A4E-0B7D-4C1E-9A55-3D2F8E7B6A10}", standard()},
        {"custom:", standard()},
        {"friendly", PersonalitySelection::preset(PersonalityPreset::friendly)},
        {"Friendly", standard()},
        {"", standard()},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(PersonalitySelection::fromStorageValue(QString::fromLatin1(text)), expected) << text;
}

TEST(Personalization, StoredProfileReadsBackNormalised)
{
    SettingsStore store(test::TemporaryHome::path() + QStringLiteral("/settings.json"));
    AppSettings settings(store);
    EXPECT_EQ(settings.personalization(), Personalization());

    Personalization p;
    p.nickname = QStringLiteral("  Ayşe ");
    p.traits = QStringLiteral("direct");
    p.updateCustom({kFirst, QStringLiteral("Pirate "), QStringLiteral("Talk like a pirate.")});
    p.responseLength = ResponseLength::detailed;
    p.addressForm = AddressForm::formal;
    settings.setPersonalization(p);

    EXPECT_EQ(settings.personalization(), p.normalized());
    EXPECT_EQ(store.string(QStringLiteral("personalizationNickname")), QStringLiteral("Ayşe"));
    EXPECT_EQ(store.string(QStringLiteral("personalizationPersonality")), QStringLiteral("custom:6F1C2A4E-0B7D-4C1E-9A55-3D2F8E7B6A10"));
    EXPECT_EQ(store.string(QStringLiteral("personalizationLength")), QStringLiteral("detailed"));
    EXPECT_EQ(store.string(QStringLiteral("personalizationAddress")), QStringLiteral("formal"));
    const JSONValue stored = *store.object(QStringLiteral("personalizationCustomPersonalities"));
    ASSERT_TRUE(stored.isArray());
    EXPECT_EQ(stored.arrayValue()->at(0).member("id")->toQString(), QStringLiteral("6F1C2A4E-0B7D-4C1E-9A55-3D2F8E7B6A10"));

    // A list that does not decode is no list at all; unknown words read as the defaults.
    store.set(QStringLiteral("personalizationCustomPersonalities"),
              JSONValue::array({JSONValue::object({{"id", JSONValue(kSecond.toString(QUuid::WithoutBraces))},
                                                   {"name", JSONValue("Poet")},
                                                   {"instruction", JSONValue("Rhyme.")}}),
                                JSONValue::object({{"id", JSONValue("not-a-uuid")}, {"name", JSONValue("x")}, {"instruction", JSONValue("y")}})}));
    store.set(QStringLiteral("personalizationLength"), JSONValue("long"));
    store.set(QStringLiteral("personalizationAddress"), JSONValue("Formal"));
    const Personalization read = settings.personalization();
    EXPECT_TRUE(read.customPersonalities.isEmpty());
    EXPECT_EQ(read.personality, standard());
    EXPECT_EQ(read.responseLength, ResponseLength::balanced);
    EXPECT_EQ(read.addressForm, AddressForm::auto_);
}
