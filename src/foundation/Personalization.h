#pragma once

#include "foundation/JSONValue.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <optional>

namespace vorlex {

// The built-in personalities, in the order the settings offer them; raw value = case name.
enum class PersonalityPreset { standard, professional, friendly, candid, quirky, efficient, cynical, nerd, listener };

// Length of written answers. Raw values "short", "balanced", "detailed" (the trailing
// underscore only keeps the C++ keyword out of the name).
enum class ResponseLength { short_, balanced, detailed };

// Form of address. Raw values "auto", "informal", "formal".
enum class AddressForm { auto_, informal, formal };

QString rawValue(PersonalityPreset preset);
QString rawValue(ResponseLength length);
QString rawValue(AddressForm form);

// A personality the user wrote: stored as {"id", "name", "instruction"}, the id as its
// canonical upper-case text.
struct CustomPersonality {
    QUuid id;
    QString name;
    QString instruction;

    friend bool operator==(const CustomPersonality&, const CustomPersonality&) = default;

    static JSONValue encode(const QList<CustomPersonality>& list);
    // Nothing unless value is an array of objects that each hold a valid UUID text under "id"
    // and texts under "name" and "instruction".
    static std::optional<QList<CustomPersonality>> decode(const JSONValue& value);
};

// The chosen personality: a preset, or a custom personality by id.
class PersonalitySelection {
public:
    PersonalitySelection() = default;
    static PersonalitySelection preset(PersonalityPreset preset);
    static PersonalitySelection custom(const QUuid& id);

    bool isCustom() const { return m_custom; }
    // The preset; standard for a custom selection.
    PersonalityPreset presetValue() const { return m_preset; }
    // The custom personality's id.
    const QUuid& customId() const { return m_customId; }

    // A preset as its raw value, a custom one as "custom:" and the upper-case UUID text.
    QString storageValue() const;
    // "custom:" with a valid UUID text, else a preset's raw value, else standard.
    static PersonalitySelection fromStorageValue(const QString& text);

    friend bool operator==(const PersonalitySelection&, const PersonalitySelection&) = default;

private:
    bool m_custom = false;
    PersonalityPreset m_preset = PersonalityPreset::standard;
    QUuid m_customId;
};

// How the user wants to be addressed and how the assistant should sound; turned into a block
// of the system prompts of every conversation with a model.
struct Personalization {
    bool enabled = true;
    QString nickname;
    QString occupation;
    QString traits;
    QString about;
    PersonalitySelection personality;
    QList<CustomPersonality> customPersonalities;
    ResponseLength responseLength = ResponseLength::balanced;
    AddressForm addressForm = AddressForm::auto_;

    friend bool operator==(const Personalization&, const Personalization&) = default;

    // Every field trimmed and cut to its limit (in user-perceived characters), at most ten
    // complete custom personalities, and a selection of a missing one turned into standard.
    Personalization normalized() const;
    // Nothing set beyond the defaults (enabled plays no part).
    bool isEmpty() const;
    std::optional<CustomPersonality> selectedCustom() const;
    // Replaces the personality with the same id, or appends it; either way selects it.
    void updateCustom(const CustomPersonality& personality);
    // Removes the personalities with that id; a selection of it becomes standard.
    void removeCustom(const QUuid& id);
    // Whether traits lists trait, ignoring case only.
    bool hasTrait(const QString& trait) const;
    // Removes the first listed trait equal to trait ignoring case, else appends trait; the
    // list is written back tidied, joined with ", ".
    void toggleTrait(const QString& trait);

    // The twelve suggested traits, in the interface language current now.
    static QStringList traitOptions();
    // The preset's instruction for the model; nothing for standard.
    static std::optional<QString> instruction(PersonalityPreset preset);
    // The English block for system prompts: empty, or two line feeds, the heading, the
    // preferences and the closing paragraph, with no line feed at the end.
    static QString promptSection(const Personalization& profile);
};

} // namespace vorlex
