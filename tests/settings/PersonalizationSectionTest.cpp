// The personalization page over temporary settings: the trait chips on the draft, drafts
// against what is stored, the user's own personalities and their editor, reset and the
// instruction preview.
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "settings/SettingsView.h"
#include "settings/sections/PersonalizationSection.h"
#include "state/AppState.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

// The tests change drafts and choices through section and view, then compare them with stored(),
// which reads what was actually saved. The fixture has a settings file and an AppSettings of its
// own, so nothing touches the program's shared settings. The order of the members matters:
// settings and state are built on store, view on both of them, and section is a reference into
// view. The constructor's body runs once all of them exist, so the page has appeared before a test
// begins.
class PersonalizationSectionTest : public testing::Test {
protected:
    PersonalizationSectionTest() { view.appear(); }

    // The labels of the chips marked as selected, in the order of the chips and not of the draft.
    QStringList selectedTraits() const
    {
        QStringList labels;
        for (const QVariant& chip : section.traitChips())
            if (chip.toMap().value(QStringLiteral("selected")).toBool())
                labels.append(chip.toMap().value(QStringLiteral("label")).toString());
        return labels;
    }
    // Asks the settings and not the page, so an unsaved draft never shows up here.
    Personalization stored() const { return settings.personalization(); }

    SettingsStore store{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppSettings settings{store};
    AppState state{store};
    SettingsView view{state, nullptr, PermissionStatus{}, SettingsView::Actions{}, SettingsView::Services{&settings, nullptr, {}, {}}};
    PersonalizationSection& section = *view.personal();
};

// The draft is one comma-separated text, and the chips are read from it. Spaces around a piece and
// empty pieces are ignored, so "Witty ,  direct,,Curious" selects three chips.
TEST_F(PersonalizationSectionTest, TraitChipsReadAndRewriteTheDraftOnly)
{
    // The English labels are lower case; matching ignores case only.
    view.setTraitsDraft(QStringLiteral("Witty ,  direct,,Curious"));
    EXPECT_EQ(selectedTraits(), (QStringList{"witty", "direct", "curious"}));
    // Switching a chip off rewrites the whole draft: the remaining pieces keep the case they were
    // typed in and are joined by a comma and one space. Switching one on appends its label at the
    // end.
    section.toggleTrait(QStringLiteral("direct"));
    EXPECT_EQ(view.traitsDraft(), "Witty, Curious");
    section.toggleTrait(QStringLiteral("patient"));
    EXPECT_EQ(view.traitsDraft(), "Witty, Curious, patient");
    EXPECT_TRUE(section.traitsDirty());
    EXPECT_TRUE(view.hasUnsavedChanges());
    // All of this has happened in the draft; nothing has been committed yet.
    EXPECT_EQ(stored().traits, "");

    view.setTraitsDraft(QStringLiteral("WITTY"));
    EXPECT_EQ(selectedTraits(), QStringList{"witty"});
    // An accented letter is a different letter, so this matches no chip.
    view.setTraitsDraft(QStringLiteral("w\u00EDtty"));
    EXPECT_TRUE(selectedTraits().isEmpty());

    // A chip added to a full draft is still appended; the store cuts it to the limit.
    view.setTraitsDraft(QString(1500, QLatin1Char('a')));
    // The draft becomes 1500 characters plus the 7 of ", witty", 1507 in all, and the commit below
    // stores the first 1500.
    section.toggleTrait(QStringLiteral("witty"));
    EXPECT_TRUE(view.traitsDraft().endsWith(QStringLiteral(", witty")));
    section.commitTraits();
    EXPECT_EQ(stored().traits.size(), 1500);
    // Once committed, the draft counts as saved even though the store shortened the text.
    EXPECT_FALSE(section.traitsDirty());
}

// Follows a draft through an unrelated save, its own commit, and switching the whole page off and
// on.
TEST_F(PersonalizationSectionTest, DraftsAreStoredOnlyBySaveAndThePageKeepsItsOwnText)
{
    view.setNicknameDraft(QStringLiteral("Captain "));
    EXPECT_TRUE(section.nicknameDirty());
    // Another choice meanwhile stores the profile with the old nickname.
    section.selectPersonality(QStringLiteral("candid"));
    EXPECT_EQ(stored().personality, PersonalitySelection::preset(PersonalityPreset::candid));
    EXPECT_EQ(stored().nickname, "");
    EXPECT_TRUE(section.nicknameDirty());

    section.commitNickname();
    EXPECT_EQ(stored().nickname, "Captain");
    // The store trims the name to "Captain", but the page keeps the trailing space as typed. The
    // draft is compared with the page's own copy, so the trimming doesn't leave it dirty.
    EXPECT_EQ(view.personalization().nickname, "Captain ");
    EXPECT_EQ(view.nicknameDraft(), "Captain ");
    EXPECT_FALSE(section.nicknameDirty());
    EXPECT_FALSE(view.hasUnsavedChanges());

    section.setLength(QStringLiteral("detailed"));
    section.setAddress(QStringLiteral("formal"));
    EXPECT_EQ(stored().responseLength, ResponseLength::detailed);
    EXPECT_EQ(stored().addressForm, AddressForm::formal);
    // A value that names no known length is ignored, and the earlier choice stays.
    section.setLength(QStringLiteral("novel"));
    EXPECT_EQ(stored().responseLength, ResponseLength::detailed);

    // Off hides the cards but keeps the drafts and an open editor.
    view.setAboutDraft(QStringLiteral("likes trains"));
    section.startNewCustom();
    section.setEnabled(false);
    EXPECT_FALSE(stored().enabled);
    EXPECT_TRUE(section.editorOpen());
    // The uncommitted text about the user still counts as unsaved while personalization is off.
    EXPECT_TRUE(view.hasUnsavedChanges());
    section.setEnabled(true);
    EXPECT_EQ(view.aboutDraft(), "likes trains");
    EXPECT_TRUE(section.editorOpen());
}

// Takes one personality from its first draft through editing to deletion, and fills the list to
// its limit of ten on the way.
TEST_F(PersonalizationSectionTest, OwnPersonalitiesAreCreatedEditedAndDeleted)
{
    section.startNewCustom();
    EXPECT_EQ(section.editorTitle(), Localization::shared().string(QStringLiteral("settings.personalization.custom.new")));
    EXPECT_FALSE(section.createShown());
    // A name made only of spaces counts as empty. The draft can't be saved, and saveCustom() then
    // leaves the editor open with nothing stored.
    section.setDraftName(QStringLiteral("   "));
    section.setDraftInstruction(QStringLiteral("Be brief."));
    EXPECT_FALSE(section.draftSavable());
    section.saveCustom();
    EXPECT_TRUE(section.editorOpen());

    section.setDraftName(QStringLiteral("  Coach  "));
    // Saving trims both ends, while the line break and the tab inside the text stay.
    section.setDraftInstruction(QStringLiteral("Push me.\n\tEvery day. "));
    section.saveCustom();
    EXPECT_FALSE(section.editorOpen());
    ASSERT_EQ(stored().customPersonalities.size(), 1);
    // A copy, because the id is needed later to find this personality again among the others.
    const CustomPersonality coach = stored().customPersonalities.front();
    EXPECT_EQ(coach.name, "Coach");
    EXPECT_EQ(coach.instruction, "Push me.\n\tEvery day.");
    // Saving a new personality also selects it.
    EXPECT_EQ(section.personality(), PersonalitySelection::custom(coach.id).storageValue());
    const QVariantMap card = section.personalityChoices().back().toMap();
    EXPECT_EQ(card.value(QStringLiteral("title")).toString(), "Coach");
    // On the card the line break becomes a return mark with a space on each side, and the tab
    // becomes a space, hence the two spaces before "Every".
    EXPECT_TRUE(card.value(QStringLiteral("detail")).toString().contains(QStringLiteral("Push me. \u23CE  Every day.")));
    EXPECT_TRUE(section.editShown());

    // Edit then Cancel changes nothing; edit then Save keeps place and selection.
    section.editSelected();
    EXPECT_EQ(section.editorTitle(), Localization::shared().string(QStringLiteral("settings.personalization.custom.edit")));
    section.setDraftName(QStringLiteral("Trainer"));
    section.cancelCustom();
    EXPECT_EQ(stored().customPersonalities.front().name, "Coach");
    // Nine more beside the first make ten. Each one is selected as it is saved, so the first has
    // to be selected again before it can be edited.
    for (int i = 0; i < 9; ++i) {
        section.startNewCustom();
        section.setDraftName(QStringLiteral("P%1").arg(i));
        section.setDraftInstruction(QStringLiteral("x"));
        section.saveCustom();
    }
    section.selectPersonality(PersonalitySelection::custom(coach.id).storageValue());
    section.editSelected();
    section.setDraftName(QStringLiteral("Trainer"));
    section.saveCustom();
    ASSERT_EQ(stored().customPersonalities.size(), 10);
    // The edit replaces the entry where it stands: it is still first, with the same id, and the
    // count hasn't grown.
    EXPECT_EQ(stored().customPersonalities.front().name, "Trainer");
    EXPECT_EQ(stored().personality, PersonalitySelection::custom(coach.id));

    // At ten the create button gives way to the caption; deleting the selected one selects
    // standard and brings the button back.
    EXPECT_FALSE(section.createShown());
    EXPECT_TRUE(section.fullShown());
    EXPECT_TRUE(section.fullCaption().contains(QStringLiteral("10")));
    section.deleteSelected();
    EXPECT_EQ(stored().customPersonalities.size(), 9);
    EXPECT_EQ(stored().personality, PersonalitySelection::preset(PersonalityPreset::standard));
    EXPECT_TRUE(section.createShown());
    EXPECT_FALSE(section.fullShown());
    EXPECT_FALSE(section.editShown());
}

// Each kind of change alone has to bring up the reset card. An editor with an unsaved personality
// is open during every reset, to show that the reset empties the stored profile and the nickname
// draft but leaves that editor alone.
TEST_F(PersonalizationSectionTest, ResetShowsOnAnyDifferenceAndLeavesAnOpenEditor)
{
    const std::vector<std::pair<const char*, std::function<void()>>> differences{
        {"nickname", [&] { view.setNicknameDraft(QStringLiteral("Ada")); section.commitNickname(); }},
        {"personality", [&] { section.selectPersonality(QStringLiteral("nerd")); }},
        {"short", [&] { section.setLength(QStringLiteral("short")); }},
        {"formal", [&] { section.setAddress(QStringLiteral("formal")); }},
        {"own", [&] {
             section.startNewCustom();
             section.setDraftName(QStringLiteral("Mine"));
             section.setDraftInstruction(QStringLiteral("Mine."));
             section.saveCustom();
         }},
    };
    // A profile equal to the default one offers nothing to reset.
    EXPECT_FALSE(section.resetShown());
    for (const auto& [name, change] : differences) {
        SCOPED_TRACE(name);
        change();
        EXPECT_TRUE(section.resetShown());
        section.startNewCustom();
        section.setDraftName(QStringLiteral("Later"));
        section.setDraftInstruction(QStringLiteral("Later."));
        section.reset();
        EXPECT_FALSE(section.resetShown());
        EXPECT_EQ(stored(), Personalization{});
        EXPECT_EQ(view.nicknameDraft(), "");
        EXPECT_TRUE(section.editorOpen());
        // Saved after the reset, it goes into the emptied list, selected.
        section.saveCustom();
        ASSERT_EQ(stored().customPersonalities.size(), 1);
        EXPECT_TRUE(stored().personality.isCustom());
        // Back to the default profile, so that the next row's change is the only difference.
        section.reset();
    }
    // The default profile produces no instructions to preview.
    EXPECT_EQ(section.promptPreview(), "");
    EXPECT_FALSE(section.devMode());
    // Written straight to the store while the page is open: devMode() has to report the new value
    // without another appear().
    store.set(QStringLiteral("devMode"), JSONValue(true));
    EXPECT_TRUE(section.devMode());
}

// The function is static and needs no page, so this is a plain TEST. At 70 characters the text is
// left whole; at 71 it becomes the first 70 and an ellipsis. The emoji with its skin tone takes
// several code units but counts as one character: 69 letters and the emoji make 70, and only the
// "y" after them is cut.
TEST(PersonalizationPreview, InstructionsShowOnOneLineCutAtSeventy)
{
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("Short."), QStringLiteral("Short.")},
        {QStringLiteral("a\nb\tc"), QStringLiteral("a \u23CE b c")},
        {QString(70, QLatin1Char('x')), QString(70, QLatin1Char('x'))},
        {QString(71, QLatin1Char('x')), QString(70, QLatin1Char('x')) + QStringLiteral("\u2026")},
        // A cut never splits an emoji.
        {QString(69, QLatin1Char('x')) + QStringLiteral("\U0001F44D\U0001F3FDy"),
         QString(69, QLatin1Char('x')) + QStringLiteral("\U0001F44D\U0001F3FD\u2026")},
    };
    for (const auto& [instruction, shown] : cases)
        EXPECT_EQ(PersonalizationSection::instructionPreview(instruction), shown) << instruction.toStdString();
}

// A choice's value, title and detail are separate entries in its map. With no personality of the
// user's own the list has nine entries, the built-in ones; the user's own would follow after
// "listener".
TEST_F(PersonalizationSectionTest, ChoiceTextsSplitIntoTitleAndDetail)
{
    const QVariantMap shortChoice = section.lengthChoices().front().toMap();
    EXPECT_EQ(shortChoice.value(QStringLiteral("value")).toString(), "short");
    EXPECT_EQ(shortChoice.value(QStringLiteral("title")).toString(), "Short");
    EXPECT_EQ(shortChoice.value(QStringLiteral("detail")).toString(), "A sentence or two");
    EXPECT_EQ(section.addressChoices().size(), 3);
    const QVariantList personalities = section.personalityChoices();
    ASSERT_EQ(personalities.size(), 9);
    EXPECT_EQ(personalities.front().toMap().value(QStringLiteral("value")).toString(), "standard");
    EXPECT_EQ(personalities.back().toMap().value(QStringLiteral("value")).toString(), "listener");
}

} // namespace
