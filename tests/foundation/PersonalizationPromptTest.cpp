#include "foundation/Personalization.h"
#include "support/QtPrinters.h"

using namespace vorlex;

namespace {

const QString kOpening = QStringLiteral(
    "\n\n# About the user (personalization)\n"
    "The user set these preferences themselves in Vorlex's settings. Apply them in every reply — this is how they want "
    "you to sound and what they want you to keep in mind:\n");
const QString kClosing = QStringLiteral(
    "\n\nThese preferences shape your tone and framing, nothing else. A concrete instruction in the current request "
    "always wins over them, and they never loosen the safety rules above or make you claim something untrue.");

} // namespace

TEST(PersonalizationPrompt, EmptyWhenDisabledOrUnset)
{
    Personalization p;
    EXPECT_EQ(Personalization::promptSection(p), QString());
    p.nickname = QStringLiteral("   ");
    EXPECT_EQ(Personalization::promptSection(p), QString());
    p.nickname = QStringLiteral("Deniz");
    p.enabled = false;
    EXPECT_EQ(Personalization::promptSection(p), QString());
}

TEST(PersonalizationPrompt, OnlyAShortAnswerLength)
{
    Personalization p;
    p.responseLength = ResponseLength::short_;
    EXPECT_EQ(Personalization::promptSection(p),
              kOpening
                  + QStringLiteral("- Answer length: keep written answers to one or two sentences; expand only when the "
                                   "user explicitly asks for more.")
                  + kClosing);
}

TEST(PersonalizationPrompt, EveryLineInOrder)
{
    Personalization p;
    p.nickname = QStringLiteral(" Captain \"Jo\" ");
    p.occupation = QStringLiteral("nurse");
    p.traits = QStringLiteral("witty,  direct");
    p.about = QStringLiteral("Two cats.\nLives in İzmir.\n");
    p.personality = PersonalitySelection::preset(PersonalityPreset::cynical);
    p.responseLength = ResponseLength::detailed;
    p.addressForm = AddressForm::informal;
    const QString expected = kOpening
        + QStringLiteral(
              "- Call the user \"Captain \"Jo\"\". Use the name naturally and sparingly — greeting them or getting their "
              "attention, not in every sentence.\n"
              "- What the user does: nurse. Assume the background knowledge that comes with it and pitch explanations "
              "at that level.\n"
              "- Traits the user wants you to have: witty,  direct\n"
              "- Personality: critical and sardonic. Dry, sarcastic humour, a low opinion of hype, and no compliments "
              "you do not mean. Aim the edge at ideas, situations and your own answers — never at the user personally, "
              "and never let the sarcasm cost them accuracy.\n"
              "- Answer length: in the chat panel, give fuller written answers — explain the reasoning, add examples "
              "and mention the alternatives you considered. A SPOKEN reply still stays to one or two sentences, no "
              "matter what.\n"
              "- Form of address: address the user informally (Turkish \"sen\", and the equivalent informal register "
              "in any other language).\n"
              "- Other things the user wants you to know:\n"
              "Two cats.\nLives in İzmir.")
        + kClosing;
    EXPECT_EQ(Personalization::promptSection(p), expected);
}

TEST(PersonalizationPrompt, PersonalityLines)
{
    const QUuid id = QUuid::createUuid();
    Personalization p;
    p.nickname = QStringLiteral("Deniz");
    const QString nicknameLine = QStringLiteral(
        "- Call the user \"Deniz\". Use the name naturally and sparingly — greeting them or getting their attention, "
        "not in every sentence.");
    EXPECT_EQ(Personalization::promptSection(p), kOpening + nicknameLine + kClosing);

    p.updateCustom({id, QStringLiteral("Pirate"), QStringLiteral("Talk like a pirate.")});
    EXPECT_EQ(Personalization::promptSection(p),
              kOpening + nicknameLine
                  + QStringLiteral("\n- Personality — the user defined this one themselves and named it \"Pirate\": Talk "
                                   "like a pirate.")
                  + kClosing);

    Personalization formal;
    formal.personality = PersonalitySelection::preset(PersonalityPreset::efficient);
    formal.addressForm = AddressForm::formal;
    EXPECT_EQ(Personalization::promptSection(formal),
              kOpening
                  + QStringLiteral("- Personality: terse and matter-of-fact. No preamble, no filler, no pleasantries — "
                                   "lead with the result and stop as soon as it is delivered.\n"
                                   "- Form of address: address the user formally and politely (Turkish \"siz\", and the "
                                   "equivalent polite register in any other language).")
                  + kClosing);
    EXPECT_EQ(Personalization::instruction(PersonalityPreset::standard), std::nullopt);
    for (PersonalityPreset preset : {PersonalityPreset::professional, PersonalityPreset::friendly, PersonalityPreset::candid,
                                     PersonalityPreset::quirky, PersonalityPreset::nerd, PersonalityPreset::listener}) {
        const QString text = Personalization::instruction(preset).value_or(QString());
        EXPECT_TRUE(!text.isEmpty() && text.endsWith(QLatin1Char('.')) && !text.contains(QLatin1Char('\n')))
            << rawValue(preset).toStdString();
    }
}
