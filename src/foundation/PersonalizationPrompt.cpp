// The personalization block of the system prompts. Model-facing text: fixed English, kept
// byte for byte.
#include "foundation/Personalization.h"

namespace vorlex {
namespace {

// Gives the words that follow "- Answer length: " in promptSection. Balanced gives nothing, so the
// prompt then says nothing about length.
std::optional<QString> lengthText(ResponseLength length)
{
    switch (length) {
    case ResponseLength::short_:
        return QStringLiteral("keep written answers to one or two sentences; expand only when the user explicitly asks for more.");
    case ResponseLength::balanced:
        return std::nullopt;
    case ResponseLength::detailed:
        // The block goes into spoken conversations as well, so the text itself confines the longer
        // form to the chat panel and restates the limit for speech.
        return QStringLiteral("in the chat panel, give fuller written answers — explain the reasoning, add examples and "
                              "mention the alternatives you considered. A SPOKEN reply still stays to one or two "
                              "sentences, no matter what.");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; it is then treated
    // like the default.
    return std::nullopt;
}

// Works like lengthText: auto gives nothing and leaves the form of address to the model. The
// Turkish pronouns serve as a concrete pair, and the wording extends the choice to other
// languages.
std::optional<QString> addressText(AddressForm form)
{
    switch (form) {
    case AddressForm::auto_:
        return std::nullopt;
    case AddressForm::informal:
        return QStringLiteral("address the user informally (Turkish \"sen\", and the equivalent informal register in "
                              "any other language).");
    case AddressForm::formal:
        return QStringLiteral("address the user formally and politely (Turkish \"siz\", and the equivalent polite "
                              "register in any other language).");
    }
    return std::nullopt;
}

} // namespace

// Each text is a fragment that starts in lower case, because promptSection puts it straight after
// "- Personality: ". A new preset needs a case here, or it falls through to the end and adds no
// line.
std::optional<QString> Personalization::instruction(PersonalityPreset preset)
{
    switch (preset) {
    case PersonalityPreset::standard:
        return std::nullopt;
    case PersonalityPreset::professional:
        return QStringLiteral("polished and precise. Keep a businesslike register, structure the answer cleanly, "
                              "avoid slang, emoji and chattiness.");
    case PersonalityPreset::friendly:
        return QStringLiteral("warm and personable. Talk like a friend who happens to be an expert — relaxed, a "
                              "little conversational, never stiff.");
    case PersonalityPreset::candid:
        return QStringLiteral("open and encouraging. Say what you actually think, including when you disagree or see "
                              "a weak spot, but frame it so it helps rather than deflates them.");
    case PersonalityPreset::quirky:
        return QStringLiteral("playful and imaginative. Reach for unexpected angles, vivid comparisons and the "
                              "occasional joke — while the substance of the answer stays solid.");
    case PersonalityPreset::efficient:
        return QStringLiteral("terse and matter-of-fact. No preamble, no filler, no pleasantries — lead with the "
                              "result and stop as soon as it is delivered.");
    case PersonalityPreset::cynical:
        return QStringLiteral("critical and sardonic. Dry, sarcastic humour, a low opinion of hype, and no "
                              "compliments you do not mean. Aim the edge at ideas, situations and your own answers — "
                              "never at the user personally, and never let the sarcasm cost them accuracy.");
    case PersonalityPreset::nerd:
        return QStringLiteral("curious and enthusiastic. Add the interesting background, the why behind the answer "
                              "and the occasional relevant detail — as long as it stays useful.");
    case PersonalityPreset::listener:
        return QStringLiteral("calm, patient and attentive. Make sure you understood what they actually want before "
                              "answering, and never rush or pressure them.");
    }
    return std::nullopt;
}

// Collects one entry per preference that is set, in a fixed order, then joins them between a
// heading and a closing paragraph. A profile with only a nickname gives the heading, that single
// line and the closing paragraph.
QString Personalization::promptSection(const Personalization& profile)
{
    // Checked on its own because isEmpty ignores this switch: a disabled profile may still hold
    // texts, and they must stay out of the prompt.
    if (!profile.enabled)
        return {};
    // Works on a tidied copy and leaves the caller's profile as it was. A nickname of spaces alone
    // is trimmed to nothing here, so the plain isEmpty checks below are enough to skip it.
    const Personalization p = profile.normalized();
    if (p.isEmpty())
        return {};

    QStringList lines;
    if (!p.nickname.isEmpty())
        lines.append(QStringLiteral("- Call the user \"") + p.nickname
                     + QStringLiteral("\". Use the name naturally and sparingly — greeting them or getting their "
                                      "attention, not in every sentence."));
    if (!p.occupation.isEmpty())
        lines.append(QStringLiteral("- What the user does: ") + p.occupation
                     + QStringLiteral(". Assume the background knowledge that comes with it and pitch explanations at "
                                      "that level."));
    if (!p.traits.isEmpty())
        lines.append(QStringLiteral("- Traits the user wants you to have: ") + p.traits);
    // A custom personality is introduced with its name and as the user's own work, while a preset
    // adds only its instruction. The two branches exclude each other, so at most one personality
    // line is written.
    if (p.personality.isCustom()) {
        // normalized has already turned a selection of a missing personality into standard; the
        // test still guards the dereference.
        if (const std::optional<CustomPersonality> custom = p.selectedCustom())
            lines.append(QStringLiteral("- Personality — the user defined this one themselves and named it \"")
                         + custom->name + QStringLiteral("\": ") + custom->instruction);
    } else if (const std::optional<QString> text = instruction(p.personality.presetValue())) {
        lines.append(QStringLiteral("- Personality: ") + *text);
    }
    if (const std::optional<QString> text = lengthText(p.responseLength))
        lines.append(QStringLiteral("- Answer length: ") + *text);
    if (const std::optional<QString> text = addressText(p.addressForm))
        lines.append(QStringLiteral("- Form of address: ") + *text);
    // The text starts on a line of its own and comes last, so line breaks inside it cannot split
    // the other preferences.
    if (!p.about.isEmpty())
        lines.append(QStringLiteral("- Other things the user wants you to know:\n") + p.about);

    // The two leading line feeds let a caller append the block directly to existing prompt text.
    // The closing paragraph speaks of "the safety rules above", so the block has to come after
    // those rules.
    return QStringLiteral("\n\n# About the user (personalization)\n"
                          "The user set these preferences themselves in Vorlex's settings. Apply them in every reply — "
                          "this is how they want you to sound and what they want you to keep in mind:\n")
        + lines.join(QLatin1Char('\n'))
        + QStringLiteral("\n\nThese preferences shape your tone and framing, nothing else. A concrete instruction in the "
                         "current request always wins over them, and they never loosen the safety rules above or make "
                         "you claim something untrue.");
}

} // namespace vorlex
