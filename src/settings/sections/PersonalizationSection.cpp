/*
 * Edits the one personalization profile that the settings view holds and mirrors each accepted
 * change to the settings store. An action copies profile(), changes the copy and hands it to
 * apply(), which compares, sets the view's value and stores it. The text fields and the
 * personality editor work on drafts kept in the view, which reach the profile only through the
 * commit methods and saveCustom(). The getters compute their answer from the view at each call,
 * and a single changed() signal makes the page read them again. When the view is gone, the profile
 * reads as empty and the actions do nothing.
 */
#include "settings/sections/PersonalizationSection.h"

#include "foundation/Graphemes.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "recall/memory/MemoryCenter.h"
#include "settings/SettingsView.h"
#include "settings/sections/SettingsChoices.h"

#include <algorithm>

namespace vorlex {

namespace {

// personalityChoices() lists the presets in this order. A preset left out here would not be
// offered on the page.
constexpr PersonalityPreset kPresets[] = {
    PersonalityPreset::standard, PersonalityPreset::professional, PersonalityPreset::friendly,
    PersonalityPreset::candid,   PersonalityPreset::quirky,       PersonalityPreset::efficient,
    PersonalityPreset::cynical,  PersonalityPreset::nerd,         PersonalityPreset::listener};
// This array and the next serve twice: as the choices offered and, through fromRaw(), as the
// values the setters accept. A value added here is therefore both shown and settable.
constexpr ResponseLength kLengths[] = {ResponseLength::short_, ResponseLength::balanced, ResponseLength::detailed};
constexpr AddressForm kAddresses[] = {AddressForm::auto_, AddressForm::informal, AddressForm::formal};

QString text(const QString& key) { return Localization::shared().string(key); }

// One choice per value, its text looked up under prefix and the raw value.
template <typename Value, size_t N>
QVariantList vocabularyChoices(const Value (&values)[N], const char* prefix)
{
    // The raw value is both the choice's value and the end of its text key. makeSettingsChoice()
    // then splits a text holding " — " into title and detail, so a translation can carry both.
    QVariantList list;
    for (Value value : values) {
        const QString raw = rawValue(value);
        list.append(choiceVariant(makeSettingsChoice(OptionItem{raw, text(QString::fromLatin1(prefix) + raw)})));
    }
    return list;
}

// Finds the value whose raw form equals raw exactly. An unknown string gives nullopt, which
// setLength() and setAddress() take as "change nothing".
template <typename Value, size_t N>
std::optional<Value> fromRaw(const Value (&values)[N], const QString& raw)
{
    for (Value value : values)
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

// A throwaway profile holding just this traits text, so that the trait functions of
// Personalization can work on the unsaved draft without touching the real profile.
Personalization withTraits(const QString& traits)
{
    Personalization probe;
    probe.traits = traits;
    return probe;
}

} // namespace

PersonalizationSection::PersonalizationSection(SettingsView& view, QObject* parent) : QObject(parent), m_view(&view)
{
    // The properties of the page share one notify signal, so a change of a draft, of the profile
    // or of the language refreshes them all, including values derived from both draft and profile,
    // such as the dirty flags.
    connect(&view, &SettingsView::draftsChanged, this, &PersonalizationSection::changed);
    connect(&view, &SettingsView::personalizationChanged, this, &PersonalizationSection::changed);
    connect(&Localization::shared(), &Localization::languageChanged, this, &PersonalizationSection::changed);
}

PersonalizationSection::~PersonalizationSection() = default;

MemoryViewModel* PersonalizationSection::memory()
{
    // Made at most once and then kept, so later calls return the same model. The result is null if
    // the view had already gone before the first call.
    if (!m_memory && m_view)
        m_memory = std::make_unique<MemoryViewModel>(m_view->state(), MemoryCenter::shared());
    return m_memory.get();
}

const Personalization& PersonalizationSection::profile() const
{
    // The function returns a reference, so the fallback must outlive the call; hence a static
    // object. Callers that edit take a copy first, since the reference otherwise points at the
    // view's own profile.
    static const Personalization empty;
    return m_view ? m_view->personalization() : empty;
}

void PersonalizationSection::apply(const Personalization& profile)
{
    // An unchanged profile causes neither a store write nor a signal from here, so the setters can
    // call apply() without comparing anything themselves.
    if (!m_view || profile == m_view->personalization())
        return;
    m_view->setPersonalization(profile);
    m_view->services().settings->setPersonalization(profile);
}

void PersonalizationSection::setEnabled(bool enabled)
{
    Personalization next = profile();
    next.enabled = enabled;
    apply(next);
}

void PersonalizationSection::commitNickname()
{
    if (!m_view)
        return;
    // The other fields are taken from the current profile, not from their drafts: saving the
    // nickname leaves unsaved text in the occupation, traits and about fields unsaved.
    Personalization next = profile();
    next.nickname = m_view->nicknameDraft();
    apply(next);
}

void PersonalizationSection::commitOccupation()
{
    if (!m_view)
        return;
    Personalization next = profile();
    next.occupation = m_view->occupationDraft();
    apply(next);
}

void PersonalizationSection::commitTraits()
{
    if (!m_view)
        return;
    Personalization next = profile();
    next.traits = m_view->traitsDraft();
    apply(next);
}

void PersonalizationSection::commitAbout()
{
    if (!m_view)
        return;
    Personalization next = profile();
    next.about = m_view->aboutDraft();
    apply(next);
}

void PersonalizationSection::reset()
{
    if (!m_view)
        return;
    // apply() returns early if the profile is already empty, yet the drafts below still have to be
    // cleared: someone may have typed a nickname without saving it.
    apply(Personalization{});
    const Personalization& now = profile();
    m_view->setNicknameDraft(now.nickname);
    m_view->setOccupationDraft(now.occupation);
    m_view->setTraitsDraft(now.traits);
    m_view->setAboutDraft(now.about);
}

void PersonalizationSection::startNewCustom()
{
    // The fresh id matches no stored personality, which is how editorTitle() knows to show the
    // title for a new one. An editor already open has its draft replaced.
    if (m_view)
        m_view->setDraftPersonality(CustomPersonality{QUuid::createUuid(), {}, {}});
}

void PersonalizationSection::editSelected()
{
    if (!m_view)
        return;
    // The draft is a copy with the stored id, so typing changes nothing in the profile until
    // saveCustom(), and editorTitle() recognises it as an existing personality. Nothing opens when
    // no custom personality is selected.
    if (const std::optional<CustomPersonality> selected = profile().selectedCustom())
        m_view->setDraftPersonality(*selected);
}

void PersonalizationSection::deleteSelected()
{
    const std::optional<CustomPersonality> selected = profile().selectedCustom();
    if (!selected)
        return;
    // The removal is made on a copy because apply() compares its argument with the view's profile;
    // changing that profile in place would leave no difference to store.
    Personalization next = profile();
    next.removeCustom(selected->id);
    apply(next);
}

void PersonalizationSection::setDraftName(const QString& name)
{
    // Ignored when no editor is open. An equal name is ignored too, so that the field writing back
    // the text it was just given does not set off another round of change signals.
    if (!m_view || !m_view->draftPersonality() || m_view->draftPersonality()->name == name)
        return;
    // The draft is replaced as a whole through the view's setter, so the id and the instruction
    // are carried over in the copy.
    CustomPersonality draft = *m_view->draftPersonality();
    draft.name = name;
    m_view->setDraftPersonality(draft);
}

void PersonalizationSection::setDraftInstruction(const QString& instruction)
{
    if (!m_view || !m_view->draftPersonality() || m_view->draftPersonality()->instruction == instruction)
        return;
    CustomPersonality draft = *m_view->draftPersonality();
    draft.instruction = instruction;
    m_view->setDraftPersonality(draft);
}

void PersonalizationSection::saveCustom()
{
    if (!m_view || !draftSavable())
        return;
    CustomPersonality draft = *m_view->draftPersonality();
    // draftSavable() judged the trimmed texts, so the trimmed texts are what is stored: "  Coach "
    // is saved as "Coach".
    draft.name = draft.name.trimmed();
    draft.instruction = draft.instruction.trimmed();
    Personalization next = profile();
    next.updateCustom(draft);
    apply(next);
    // Clearing the draft closes the editor, since editorOpen() only asks whether a draft exists.
    // It comes last, after the draft's content has reached the profile.
    m_view->setDraftPersonality(std::nullopt);
}

void PersonalizationSection::cancelCustom()
{
    if (m_view)
        m_view->setDraftPersonality(std::nullopt);
}

void PersonalizationSection::toggleTrait(const QString& label)
{
    if (!m_view)
        return;
    // The toggle works on the draft, so text typed but not yet saved is kept. The result stays
    // unsaved, and traitsDirty() reports it, until commitTraits().
    Personalization probe = withTraits(m_view->traitsDraft());
    probe.toggleTrait(label);
    m_view->setTraitsDraft(probe.traits);
}

void PersonalizationSection::selectPersonality(const QString& value)
{
    Personalization next = profile();
    next.personality = PersonalitySelection::fromStorageValue(value);
    apply(next);
}

void PersonalizationSection::setLength(const QString& value)
{
    if (const std::optional<ResponseLength> length = fromRaw(kLengths, value)) {
        Personalization next = profile();
        next.responseLength = *length;
        apply(next);
    }
}

void PersonalizationSection::setAddress(const QString& value)
{
    if (const std::optional<AddressForm> form = fromRaw(kAddresses, value)) {
        Personalization next = profile();
        next.addressForm = *form;
        apply(next);
    }
}

bool PersonalizationSection::enabled() const { return profile().enabled; }

bool PersonalizationSection::resetShown() const { return !profile().isEmpty(); }

// An exact comparison, with no trimming: "Ada " against a saved "Ada" counts as dirty. The commit
// copies the draft as it stands, so the flag clears after saving even with the space kept.
bool PersonalizationSection::nicknameDirty() const { return m_view && m_view->nicknameDraft() != profile().nickname; }

bool PersonalizationSection::occupationDirty() const
{
    return m_view && m_view->occupationDraft() != profile().occupation;
}

bool PersonalizationSection::traitsDirty() const { return m_view && m_view->traitsDraft() != profile().traits; }

bool PersonalizationSection::aboutDirty() const { return m_view && m_view->aboutDraft() != profile().about; }

// The value of an entry is the storage form of its selection, the same form that personality()
// returns and selectPersonality() takes, so the page can mark the current entry by comparing
// strings.
QVariantList PersonalizationSection::personalityChoices() const
{
    QVariantList list;
    for (PersonalityPreset preset : kPresets) {
        const QString raw = rawValue(preset);
        QVariantMap entry{{QStringLiteral("value"), PersonalitySelection::preset(preset).storageValue()},
                          {QStringLiteral("title"), text(QStringLiteral("personality.") + raw + QStringLiteral(".name"))},
                          {QStringLiteral("detail"), text(QStringLiteral("personality.") + raw + QStringLiteral(".tagline"))}};
        list.append(entry);
    }
    // The user's own personalities show their name as typed, and their detail is the shortened
    // instruction set into a translated text; only the presets look up both texts by key.
    for (const CustomPersonality& own : profile().customPersonalities) {
        const QString detail = Localization::shared().format(QStringLiteral("settings.personalization.custom.detail"),
                                                             {instructionPreview(own.instruction)});
        list.append(QVariantMap{{QStringLiteral("value"), PersonalitySelection::custom(own.id).storageValue()},
                                {QStringLiteral("title"), own.name},
                                {QStringLiteral("detail"), detail}});
    }
    return list;
}

QString PersonalizationSection::personality() const { return profile().personality.storageValue(); }

QVariantList PersonalizationSection::lengthChoices() const { return vocabularyChoices(kLengths, "length."); }

QVariantList PersonalizationSection::addressChoices() const { return vocabularyChoices(kAddresses, "address."); }

QString PersonalizationSection::length() const { return rawValue(profile().responseLength); }

QString PersonalizationSection::address() const { return rawValue(profile().addressForm); }

QVariantList PersonalizationSection::traitChips() const
{
    // The chips follow the draft, not the saved profile, so a chip lights up as soon as its trait
    // stands in the text field. Without a view the draft counts as empty.
    const Personalization probe = withTraits(m_view ? m_view->traitsDraft() : QString());
    QVariantList chips;
    for (const QString& label : Personalization::traitOptions()) {
        const bool selected = probe.hasTrait(label);
        chips.append(QVariantMap{{QStringLiteral("label"), label},
                                 {QStringLiteral("selected"), selected},
                                 {QStringLiteral("symbol"), selected ? QStringLiteral("checkmark") : QStringLiteral("plus")}});
    }
    return chips;
}

bool PersonalizationSection::createShown() const
{
    // With the editor closed, exactly one of createShown() and fullShown() is true: with 9 own
    // personalities the create button shows, with 10 the caption about the limit. With the editor
    // open, both are hidden.
    return !editorOpen() && profile().customPersonalities.size() < customLimit;
}

bool PersonalizationSection::editShown() const { return !editorOpen() && profile().selectedCustom().has_value(); }

bool PersonalizationSection::fullShown() const
{
    return !editorOpen() && profile().customPersonalities.size() >= customLimit;
}

QString PersonalizationSection::fullCaption() const
{
    return Localization::shared().format(QStringLiteral("settings.personalization.custom.full"), {customLimit});
}

bool PersonalizationSection::editorOpen() const { return m_view && m_view->draftPersonality().has_value(); }

QString PersonalizationSection::editorTitle() const
{
    if (!editorOpen())
        return {};
    const QUuid id = m_view->draftPersonality()->id;
    const QList<CustomPersonality>& own = profile().customPersonalities;
    // New or existing is decided by id, not by name, so renaming a stored personality in the
    // editor keeps the title for editing.
    const bool stored = std::any_of(own.begin(), own.end(), [&id](const CustomPersonality& p) { return p.id == id; });
    return text(stored ? QStringLiteral("settings.personalization.custom.edit")
                       : QStringLiteral("settings.personalization.custom.new"));
}

// editorOpen() is false without a view or a draft, so both dereferences after it have something to
// point at. draftInstruction() and draftSavable() rely on the same check.
QString PersonalizationSection::draftName() const { return editorOpen() ? m_view->draftPersonality()->name : QString(); }

QString PersonalizationSection::draftInstruction() const
{
    return editorOpen() ? m_view->draftPersonality()->instruction : QString();
}

bool PersonalizationSection::draftSavable() const
{
    // Both texts must hold something besides white space; a name of three spaces keeps the draft
    // from being saved.
    return editorOpen() && !m_view->draftPersonality()->name.trimmed().isEmpty()
        && !m_view->draftPersonality()->instruction.trimmed().isEmpty();
}

bool PersonalizationSection::devMode() const
{
    return m_view && m_view->services().settings->defaults().boolean(QStringLiteral("devMode"));
}

QString PersonalizationSection::promptPreview() const { return Personalization::promptSection(profile()).trimmed(); }

QString PersonalizationSection::instructionPreview(const QString& instruction)
{
    QString line = instruction;
    line.replace(QLatin1Char('\n'), QStringLiteral(" \u23CE "));
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // The length is counted after the replacements, where a line feed has become three characters:
    // "a\nb" counts as 5. A line of 70 is shown whole, while one of 71 is cut to 70 and gets the
    // ellipsis. Counting graphemes keeps the cut from splitting an emoji or an accented letter.
    if (Graphemes::count(line) > previewLimit)
        return Graphemes::prefix(line, previewLimit) + QStringLiteral("\u2026");
    return line;
}

} // namespace vorlex
