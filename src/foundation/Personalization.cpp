/*
 * Holds the user's personalization and turns it to and from its stored forms. A personality is
 * either a built-in preset or a reference by id to an entry in customPersonalities, and
 * PersonalitySelection writes both as a single text. Edits such as updateCustom and toggleTrait
 * change the fields directly and apply no length limits; normalized makes a trimmed and bounded
 * copy, on which isEmpty relies. Traits are kept as one comma-separated text, which hasTrait and
 * toggleTrait split again on each call.
 */
#include "foundation/Personalization.h"

#include "foundation/Graphemes.h"
#include "foundation/Localization.h"

#include <QtCore/QRegularExpression>

namespace vorlex {
namespace {

// The presets that fromStorageValue can recognise: one missing here would still be written by
// storageValue but read back as standard.
constexpr PersonalityPreset kPresets[] = {
    PersonalityPreset::standard, PersonalityPreset::professional, PersonalityPreset::friendly,
    PersonalityPreset::candid,   PersonalityPreset::quirky,       PersonalityPreset::efficient,
    PersonalityPreset::cynical,  PersonalityPreset::nerd,         PersonalityPreset::listener,
};

// Marks a stored selection as a custom id; what follows it must pass parseUuid.
const QString kCustomPrefix = QStringLiteral("custom:");

// The hyphenated 36-character form only, as stored ids are written; braces and other forms
// that QUuid would also take are not ids of ours.
std::optional<QUuid> parseUuid(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

// Ids are written in upper case, while parseUuid reads either case.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Trims before cutting, so leading spaces do not use up the limit.
QString bounded(const QString& text, int limit) { return Graphemes::prefix(text.trimmed(), limit); }

// Chinese, Japanese and Arabic users separate a list with their own commas (、，،), so those
// split traits as the ASCII comma does.
QStringList traitList(const QString& traits)
{
    static const QRegularExpression separators(QStringLiteral("[,\u3001\uFF0C\u060C]"));
    QStringList items;
    for (const QString& piece : traits.split(separators, Qt::SkipEmptyParts)) {
        // Pieces that hold only spaces are dropped: "witty, ,direct" gives witty and direct.
        const QString item = piece.trimmed();
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

} // namespace

// These texts are what storageValue writes and fromStorageValue compares with, so changing one
// makes selections stored under the old text fall back to standard.
QString rawValue(PersonalityPreset preset)
{
    switch (preset) {
    case PersonalityPreset::standard: return QStringLiteral("standard");
    case PersonalityPreset::professional: return QStringLiteral("professional");
    case PersonalityPreset::friendly: return QStringLiteral("friendly");
    case PersonalityPreset::candid: return QStringLiteral("candid");
    case PersonalityPreset::quirky: return QStringLiteral("quirky");
    case PersonalityPreset::efficient: return QStringLiteral("efficient");
    case PersonalityPreset::cynical: return QStringLiteral("cynical");
    case PersonalityPreset::nerd: return QStringLiteral("nerd");
    case PersonalityPreset::listener: return QStringLiteral("listener");
    }
    return {};
}

QString rawValue(ResponseLength length)
{
    switch (length) {
    case ResponseLength::short_: return QStringLiteral("short");
    case ResponseLength::balanced: return QStringLiteral("balanced");
    case ResponseLength::detailed: return QStringLiteral("detailed");
    }
    return {};
}

QString rawValue(AddressForm form)
{
    switch (form) {
    case AddressForm::auto_: return QStringLiteral("auto");
    case AddressForm::informal: return QStringLiteral("informal");
    case AddressForm::formal: return QStringLiteral("formal");
    }
    return {};
}

// Writes an array of objects with id, name and instruction, the same three members that decode
// requires. Nothing is trimmed or left out here.
JSONValue CustomPersonality::encode(const QList<CustomPersonality>& list)
{
    JSONValue::Array items;
    for (const CustomPersonality& personality : list) {
        items.push_back(JSONValue::object({
            {"id", JSONValue(uuidText(personality.id))},
            {"name", JSONValue(personality.name)},
            {"instruction", JSONValue(personality.instruction)},
        }));
    }
    return JSONValue(std::move(items));
}

// All or nothing: a value that is not an array, or one entry with a missing member, a member that
// is not text or a malformed id, gives nothing for the whole list. An empty array is valid and
// gives an empty list.
std::optional<QList<CustomPersonality>> CustomPersonality::decode(const JSONValue& value)
{
    const JSONValue::Array* items = value.arrayValue();
    if (!items)
        return std::nullopt;
    QList<CustomPersonality> list;
    for (const JSONValue& item : *items) {
        const JSONValue* id = item.member("id");
        const JSONValue* name = item.member("name");
        const JSONValue* instruction = item.member("instruction");
        if (!id || !id->isString() || !name || !name->isString() || !instruction || !instruction->isString())
            return std::nullopt;
        const std::optional<QUuid> uuid = parseUuid(id->toQString());
        if (!uuid)
            return std::nullopt;
        list.append({*uuid, name->toQString(), instruction->toQString()});
    }
    return list;
}

PersonalitySelection PersonalitySelection::preset(PersonalityPreset preset)
{
    PersonalitySelection selection;
    selection.m_preset = preset;
    return selection;
}

PersonalitySelection PersonalitySelection::custom(const QUuid& id)
{
    PersonalitySelection selection;
    selection.m_custom = true;
    selection.m_customId = id;
    return selection;
}

// A preset gives its plain name, such as "nerd"; a custom one gives "custom:" and the 36-character
// id, 43 characters in all.
QString PersonalitySelection::storageValue() const
{
    return m_custom ? kCustomPrefix + uuidText(m_customId) : rawValue(m_preset);
}

// Does not fail: a text that matches nothing becomes the standard preset. A "custom:" text with a
// malformed id falls through to the preset loop, finds no match there and ends as standard too.
// The comparison is case-sensitive, so "Nerd" also gives standard. Whether a custom id still has
// an entry is not known here; normalized checks that.
PersonalitySelection PersonalitySelection::fromStorageValue(const QString& text)
{
    if (text.startsWith(kCustomPrefix)) {
        if (const std::optional<QUuid> id = parseUuid(text.mid(kCustomPrefix.size())))
            return custom(*id);
    }
    for (PersonalityPreset candidate : kPresets) {
        if (rawValue(candidate) == text)
            return preset(candidate);
    }
    return preset(PersonalityPreset::standard);
}

// Leaves this object as it is and returns a cleaned copy, with text limits counted by
// Graphemes::prefix.
Personalization Personalization::normalized() const
{
    Personalization copy = *this;
    copy.nickname = bounded(nickname, 60);
    copy.occupation = bounded(occupation, 120);
    copy.traits = bounded(traits, 1500);
    copy.about = bounded(about, 1500);
    copy.customPersonalities.clear();
    for (const CustomPersonality& personality : customPersonalities) {
        CustomPersonality cut{personality.id, bounded(personality.name, 40), bounded(personality.instruction, 600)};
        // An entry needs both a name and an instruction after trimming. Skipped entries do not
        // count towards the ten: of twelve with the second one blank, the first and the third to
        // eleventh are kept.
        if (cut.name.isEmpty() || cut.instruction.isEmpty())
            continue;
        copy.customPersonalities.append(cut);
        if (copy.customPersonalities.size() == 10)
            break;
    }
    // Has to follow the rebuilding of the list, because selectedCustom searches the copy: a
    // selected entry that was dropped above, or never existed, must not stay selected.
    if (copy.personality.isCustom() && !copy.selectedCustom())
        copy.personality = PersonalitySelection::preset(PersonalityPreset::standard);
    return copy;
}

// Compares the normalized copy with the defaults, so a nickname of spaces or a custom personality
// without an instruction still counts as empty. A different length, address form or preset alone
// makes it non-empty.
bool Personalization::isEmpty() const
{
    const Personalization n = normalized();
    return n.nickname.isEmpty() && n.occupation.isEmpty() && n.traits.isEmpty() && n.about.isEmpty()
        && n.personality == PersonalitySelection::preset(PersonalityPreset::standard) && n.customPersonalities.isEmpty()
        && n.responseLength == ResponseLength::balanced && n.addressForm == AddressForm::auto_;
}

// Gives nothing for a preset, and also for a custom selection whose id has no entry in the list,
// which normalized uses to detect a dangling reference.
std::optional<CustomPersonality> Personalization::selectedCustom() const
{
    if (!personality.isCustom())
        return std::nullopt;
    for (const CustomPersonality& candidate : customPersonalities) {
        if (candidate.id == personality.customId())
            return candidate;
    }
    return std::nullopt;
}

// Replaces the entry with the same id in place, keeping its position, or appends a new one. Either
// way it becomes the selected personality.
void Personalization::updateCustom(const CustomPersonality& updated)
{
    auto existing = std::find_if(customPersonalities.begin(), customPersonalities.end(),
                                 [&](const CustomPersonality& p) { return p.id == updated.id; });
    if (existing != customPersonalities.end())
        *existing = updated;
    else
        customPersonalities.append(updated);
    personality = PersonalitySelection::custom(updated.id);
}

void Personalization::removeCustom(const QUuid& id)
{
    customPersonalities.removeIf([&](const CustomPersonality& p) { return p.id == id; });
    // The selection changes only when it pointed at the removed entry; another custom personality
    // or a preset stays selected.
    if (personality.isCustom() && personality.customId() == id)
        personality = PersonalitySelection::preset(PersonalityPreset::standard);
}

// Compares whole items without regard to case: with "Direct, witty", "direct" is found but "wit"
// is not.
bool Personalization::hasTrait(const QString& trait) const
{
    const QStringList items = traitList(traits);
    return std::any_of(items.begin(), items.end(),
                       [&](const QString& item) { return item.compare(trait, Qt::CaseInsensitive) == 0; });
}

// Removes the first item equal to trait, or appends trait when there is none. The text is rebuilt
// with ", " between items, so other separators and stray spaces disappear: toggling "Witty" in
// "witty，direct" leaves "direct", and toggling "curious" then gives "direct, curious".
void Personalization::toggleTrait(const QString& trait)
{
    QStringList items = traitList(traits);
    auto match = std::find_if(items.begin(), items.end(),
                              [&](const QString& item) { return item.compare(trait, Qt::CaseInsensitive) == 0; });
    if (match != items.end())
        items.erase(match);
    else
        items.append(trait);
    traits = items.join(QStringLiteral(", "));
}

// Looks the texts up on each call, in the order of the keys; the results are display texts and not
// keys.
QStringList Personalization::traitOptions()
{
    static const char* const keys[] = {
        textKey("trait.witty"),     textKey("trait.direct"),         textKey("trait.encouraging"),
        textKey("trait.skeptical"), textKey("trait.curious"),        textKey("trait.patient"),
        textKey("trait.forwardThinking"), textKey("trait.traditional"), textKey("trait.practical"),
        textKey("trait.chatty"),    textKey("trait.poetic"),         textKey("trait.genz"),
    };
    const Localization& localization = Localization::shared();
    QStringList options;
    for (const char* key : keys)
        options.append(localization.string(QString::fromLatin1(key)));
    return options;
}

} // namespace vorlex
