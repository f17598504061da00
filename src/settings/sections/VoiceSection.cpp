/*
 * Turns the working copy held by SettingsView into the texts, flags and lists of the voice page,
 * and carries the page's choices back. A voice or sound choice goes to the view first, then to the
 * settings store behind the view's services, and is then heard as a spoken sentence or a cue.
 * System, cloud and realtime voices share one option shape, and the picker works by index into
 * whichever list options() gives at that moment. Signals of the view and of the localization meet
 * in changed, and refreshLists answers it by announcing a kept chip or row list only when its
 * content differs. The view is held by a weak pointer, so methods that use it check it first and
 * do nothing or give a plain fallback once it is gone.
 */
#include "settings/sections/VoiceSection.h"

#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/Permissions.h"
#include "foundation/SettingsStore.h"
#include "foundation/SystemSounds.h"
#include "guides/SettingsCoach.h"
#include "platform/speech/SpeechVoice.h"
#include "settings/SettingsNumbers.h"
#include "settings/SettingsView.h"
#include "voice/CloudVoice.h"
#include "voice/CuePlayer.h"
#include "voice/Speaker.h"

#include <cmath>

namespace vorlex {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");
const QString kVoiceIdentifier = QStringLiteral("voiceIdentifier");

// Looks the key up at each call, so a list built after a language change carries the new
// language's words.
QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

QVariantMap optionEntry(const VoiceOption& option)
{
    return {{QStringLiteral("id"), option.id}, {QStringLiteral("name"), option.name}, {QStringLiteral("detail"), option.detail}};
}

// Anything but the two cloud names gives no provider, which selectVoiceSource reads as the local
// source. The names must match the "value" entries of sourceChoices.
std::optional<AIProvider> providerOf(const QString& value)
{
    if (value == QLatin1String("openai"))
        return AIProvider::openai;
    if (value == QLatin1String("gemini"))
        return AIProvider::gemini;
    return std::nullopt;
}

QString cloudDetail(const QString& providerName)
{
    return Localization::shared().format(QStringLiteral("settings.voice.cloud.detail"), {providerName});
}

} // namespace

// The opener starts out as the real action, opening the spoken content pane and then starting the
// coach for the voice; setSpokenContentOpener can replace it. Everything the page shows from the
// view or in the interface language is refreshed through the relays to changed, so a new source of
// page data needs its own relay here.
VoiceSection::VoiceSection(SettingsView& view, QObject* parent)
    : QObject(parent), m_view(&view), m_openSpokenContent([](std::optional<QString> voiceID) {
          Permissions::openSettingsPane(Permissions::SettingsPane::spokenContent);
          SettingsCoach::shared().start(voiceID);
      })
{
    connect(&view, &SettingsView::voiceChoiceChanged, this, &VoiceSection::changed);
    connect(&view, &SettingsView::voicesChanged, this, &VoiceSection::changed);
    connect(&view, &SettingsView::keysChanged, this, &VoiceSection::changed);
    connect(&view, &SettingsView::aiChoiceChanged, this, &VoiceSection::changed);
    connect(&Localization::shared(), &Localization::languageChanged, this, &VoiceSection::changed);
    connect(this, &VoiceSection::changed, this, &VoiceSection::refreshLists);
}

// Ends a cue that is still playing. Its coroutine holds the path, the level and the result flag by
// value and not the section, so it may finish unwinding after the section is gone.
VoiceSection::~VoiceSection() { m_soundJob.cancel(); }

void VoiceSection::setSpeakReplies(bool speak)
{
    // An unchanged value stops here, so the store is written only on a real change.
    if (!m_view || speak == m_view->speakReplies())
        return;
    m_view->setSpeakRepliesChoice(speak);
    m_view->services().settings->defaults().set(QStringLiteral("speakReplies"), JSONValue(speak));
}

void VoiceSection::selectVoiceSource(const QString& value)
{
    const std::optional<AIProvider> provider = providerOf(value);
    selectVoiceSource(provider ? SpeechSource::cloud(*provider) : SpeechSource::local());
}

void VoiceSection::selectVoiceSource(SpeechSource source)
{
    if (!m_view)
        return;
    // The source has to be set before the voice: setVoiceIdentifier reads voiceSource() back from
    // the view and would otherwise pair the new voice with the old source.
    m_view->setVoiceChoice(m_view->voiceIdentifier(), source);
    if (source.isLocal()) {
        // The empty id stands for automatic, so this also removes the stored voice key and speaks
        // the preview without a fixed voice.
        setVoiceIdentifier(QString());
        return;
    }
    const std::vector<CloudVoice::Entry> voices = CloudVoice::voices(*source.provider());
    // Without the key only the source shown by the view changes: no voice is stored and nothing is
    // spoken. Once the key is there, syncVoiceWithSource can complete the choice.
    if (!voices.empty() && hasKey(*source.provider()))
        setVoiceIdentifier(voices.front().id);
}

// The index counts in the list the page shows, so the same realtime test that options() makes has
// to come first. An index outside the list is ignored in both branches.
void VoiceSection::pick(int index)
{
    if (realtime()) {
        selectCloudVoice(index);
        return;
    }
    const std::vector<VoiceOption> list = options();
    if (index >= 0 && size_t(index) < list.size())
        setVoiceIdentifier(list[size_t(index)].id);
}

void VoiceSection::setVoiceIdentifier(const QString& id)
{
    if (!m_view)
        return;
    m_view->setVoiceChoice(id, m_view->voiceSource());
    SettingsStore& store = m_view->services().settings->defaults();
    // Automatic is kept as a missing key rather than an empty string.
    if (id.isEmpty())
        store.remove(kVoiceIdentifier);
    else
        store.set(kVoiceIdentifier, JSONValue(id));
    previewVoice(id);
}

void VoiceSection::selectCloudVoice(int index)
{
    const std::vector<VoiceOption> list = realtimeOptions();
    if (!m_view || index < 0 || size_t(index) >= list.size())
        return;
    // Option ids carry the provider prefix "openai:", which is 7 characters long, so mid(7) gives
    // back the bare name. The view and the store keep the bare name, while the preview needs the
    // full id; a change to the prefix in realtimeOptions has to be matched here and in
    // selectedIndex.
    const QString id = list[size_t(index)].id;
    const QString name = id.mid(7);
    m_view->setVoiceChatChoice(name);
    m_view->services().settings->defaults().set(QStringLiteral("voiceChatVoice"), JSONValue(name));
    previewVoice(id);
}

void VoiceSection::syncVoiceWithSource()
{
    // In realtime the picker shows the voice chat's voices, so the reply voice is left alone.
    if (!m_view || realtime())
        return;
    const std::optional<AIProvider> provider = m_view->voiceSource().provider();
    if (!provider || !hasKey(*provider))
        return;
    // A stored voice that belongs to the current provider stands, and with it nothing is stored or
    // spoken again.
    for (const CloudVoice::Entry& voice : CloudVoice::voices(*provider))
        if (voice.id == m_view->voiceIdentifier())
            return;
    // Choosing the current source once more takes the path that stores its first voice and
    // previews it. With an empty voice list that path stores nothing.
    selectVoiceSource(m_view->voiceSource());
}

void VoiceSection::showAIPage()
{
    if (m_view)
        m_view->setCategory(SettingsCategory::ai);
}

void VoiceSection::openSpokenContentSettings(const QString& voiceID)
{
    // The empty id, which is the default argument, becomes no voice, so the guide starts without
    // one.
    if (m_openSpokenContent)
        m_openSpokenContent(voiceID.isEmpty() ? std::nullopt : std::optional<QString>(voiceID));
}

void VoiceSection::setHoveredVoice(bool hovering, const QString& voiceID)
{
    if (!m_view)
        return;
    // When the pointer moves from row A to row B, B's entering may arrive before A's leaving. The
    // leaving then finds B named and must not clear it.
    if (hovering)
        m_view->setHoveredVoiceID(voiceID);
    else if (m_view->hoveredVoiceID() == voiceID)
        m_view->setHoveredVoiceID(std::nullopt);
}

void VoiceSection::selectSound(bool reminder, const QString& id)
{
    if (!m_view)
        return;
    m_view->setSoundChoice(reminder, id);
    m_view->services().settings->defaults().set(reminder ? QStringLiteral("reminderSound") : QStringLiteral("listeningSound"),
                                                JSONValue(id));
    // The choice is already stored at this point. Off, or a sound the theme has no file for, ends
    // the method below, leaving a running cue and the record of the last sound as they are.
    const std::optional<QString> file = id.isEmpty() ? std::nullopt : SystemSounds::file(id);
    if (!file)
        return;
    // The two cues have their own loudness: 0.9 for the reminder is about -0.9 dB, 0.5 for
    // listening about -6 dB.
    const double level = decibels(reminder ? reminderVolume : listeningVolume);
    m_lastSound = std::make_pair(*file, level);
    // The earlier cue is cancelled before the next starts, so quick clicks through the chips don't
    // sound over each other.
    m_soundJob.cancel();
    // Each sound gets a flag of its own. A cancelled job that ends late writes to its old flag and
    // can't alter the result of the newer sound.
    auto played = std::make_shared<bool>(false);
    m_soundPlayed = played;
    const QString path = *file;
    m_soundJob = Job::start([path, level, played](CancelToken token) -> QCoro::Task<void> {
        const bool ended = co_await CuePlayer::play(path, level, token);
        *played = ended;
    });
}

QCoro::Task<bool> VoiceSection::soundFinished() const
{
    // Job and flag are copied before the wait, so they stay a pair when another sound starts
    // meanwhile, and the section's members aren't touched after the wait. Before the first sound
    // the flag is the initial false.
    const Job job = m_soundJob;
    const std::shared_ptr<bool> played = m_soundPlayed;
    if (job.isValid())
        co_await job.finished();
    co_return *played;
}

void VoiceSection::previewVoice(const QString& id)
{
    if (!m_view || !m_view->speaker())
        return;
    // One locale picks both the sentence and the language it is spoken in, so the text and the
    // speech can't disagree.
    const QString locale = m_view->locale();
    m_view->speaker()->speak(voicePreviewSentence(locale), locale,
                             id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

bool VoiceSection::speakReplies() const { return m_view && m_view->speakReplies(); }

bool VoiceSection::realtime() const
{
    // The model's name alone isn't enough: with the local provider a realtime model name doesn't
    // count.
    return m_view && m_view->provider() != AIProvider::local && AppSettings::isRealtimeModel(m_view->model());
}

QVariantList VoiceSection::sourceChoices() const
{
    // The values are what selectVoiceSource takes back from a chip, and "local" is also what
    // sourceValue gives when there is no provider. Only the title of the local entry is translated
    // here; the others are the providers' display names.
    return {QVariantMap{{QStringLiteral("value"), QStringLiteral("local")},
                        {QStringLiteral("title"), text("settings.speech.source.local")}},
            QVariantMap{{QStringLiteral("value"), QStringLiteral("openai")},
                        {QStringLiteral("title"), AIProvider(AIProvider::openai).displayName()}},
            QVariantMap{{QStringLiteral("value"), QStringLiteral("gemini")},
                        {QStringLiteral("title"), AIProvider(AIProvider::gemini).displayName()}}};
}

QString VoiceSection::sourceValue() const
{
    const std::optional<AIProvider> provider = m_view ? m_view->voiceSource().provider() : std::nullopt;
    return provider ? provider->rawValue() : QStringLiteral("local");
}

// Reads the view's snapshot of the keys. A provider other than OpenAI and Gemini counts as having
// none.
bool VoiceSection::hasKey(AIProvider provider) const
{
    if (!m_view)
        return false;
    if (provider == AIProvider::openai)
        return m_view->keys().hasOpenAIKey;
    if (provider == AIProvider::gemini)
        return m_view->keys().hasGeminiKey;
    return false;
}

bool VoiceSection::needsKey() const
{
    if (!m_view)
        return false;
    // Realtime asks for the API key saved for the chosen AI, not for the voice source's key, since
    // the voice source plays no part there. Otherwise the local source never needs a key.
    if (realtime())
        return m_view->savedApiKey().isEmpty();
    const std::optional<AIProvider> provider = m_view->voiceSource().provider();
    return provider && !hasKey(*provider);
}

QString VoiceSection::needsKeyText() const
{
    // Realtime voices are OpenAI's, so that name is used whatever the voice source is. For the
    // local source the name is left empty.
    const std::optional<AIProvider> provider = realtime() ? std::optional<AIProvider>(AIProvider::openai)
        : m_view                                          ? m_view->voiceSource().provider()
                                                          : std::nullopt;
    return Localization::shared().format(QStringLiteral("settings.cloud.needsKey"),
                                         {provider ? provider->displayName() : QString()});
}

QString VoiceSection::needsKeyAction() const
{
    return Localization::shared().format(QStringLiteral("settings.cloud.needsKey.action"),
                                         {text("settings.category.ai")});
}

// The list behind both the picker and pick(), built anew at each call. Realtime wins over the
// voice source; then a cloud provider's voices, and the system voices for the local source.
std::vector<VoiceOption> VoiceSection::options() const
{
    if (!m_view)
        return {};
    if (realtime())
        return realtimeOptions();
    const std::optional<AIProvider> provider = m_view->voiceSource().provider();
    return provider ? cloudOptions(*provider) : systemOptions(m_view->systemVoices());
}

QVariantList VoiceSection::optionList() const
{
    QVariantList list;
    for (const VoiceOption& option : options())
        list.append(optionEntry(option));
    return list;
}

int VoiceSection::selectedIndex() const
{
    if (!m_view)
        return 0;
    // The view keeps the realtime voice as a bare name, so the prefix is added to match the option
    // ids.
    const QString id = realtime() ? QStringLiteral("openai:") + m_view->voiceChatVoice() : m_view->voiceIdentifier();
    // An id that isn't in the list selects entry 0, which is automatic for system voices and the
    // first voice for a cloud source. This affects the display only; the stored id stays.
    return indexOf(options(), id);
}

bool VoiceSection::downloadsShown() const { return m_view && !realtime() && m_view->voiceSource().isLocal(); }

bool VoiceSection::hasDownloads() const { return m_view && !m_view->downloadableVoices().empty(); }

QString VoiceSection::downloadTitle() const
{
    // Counts all downloadable voices, not just the rows shown: with 15 of them the title gets 15,
    // while downloadRows gives 12 and moreText gets 3.
    return Localization::shared().format(QStringLiteral("settings.voice.download.field"),
                                         {qlonglong(m_view ? m_view->downloadableVoices().size() : 0)});
}

QString VoiceSection::downloadCaption() const
{
    return Localization::shared().format(QStringLiteral("settings.voice.download.caption"),
                                         {m_view ? m_view->speechLanguageName() : QString()});
}

QVariantList VoiceSection::downloadRows() const
{
    QVariantList rows;
    if (!m_view)
        return rows;
    // The language code goes to voiceMetaText, where it decides how the download size is written.
    const QString code = Localization::shared().languageCode();
    const std::vector<VoiceCatalog::Entry>& entries = m_view->downloadableVoices();
    for (size_t i = 0; i < entries.size() && i < size_t(downloadRowLimit); ++i)
        rows.append(QVariantMap{
            {QStringLiteral("id"), entries[i].id},
            {QStringLiteral("name"), entries[i].name},
            {QStringLiteral("meta"), voiceMetaText(entries[i], code)},
            {QStringLiteral("help"), Localization::shared().format(QStringLiteral("settings.voice.download.rowHelp"),
                                                                   {entries[i].name})}});
    return rows;
}

QString VoiceSection::moreText() const
{
    const qsizetype count = m_view ? qsizetype(m_view->downloadableVoices().size()) : 0;
    // Exactly 12 voices fit in the rows, so the text is empty up to and including 12.
    if (count <= downloadRowLimit)
        return {};
    return Localization::shared().format(QStringLiteral("settings.voice.download.more"),
                                         {qlonglong(count - downloadRowLimit)});
}

QString VoiceSection::hoveredVoice() const
{
    return m_view ? m_view->hoveredVoiceID().value_or(QString()) : QString();
}

QVariantList VoiceSection::list(List which) const
{
    // Has a case for each value of List. A new list needs a case here, a higher listCount and a
    // signal at the same position in refreshLists.
    switch (which) {
    case List::sourceChoices:
        return sourceChoices();
    case List::downloadRows:
        return downloadRows();
    case List::listeningChips:
        return listeningChips();
    case List::reminderChips:
        return reminderChips();
    }
    return {};
}

// A const getter that fills the mutable m_shown on first read. An empty optional means the page
// hasn't read the list since it was last dropped, which is different from a list that was read and
// is empty.
QVariantList VoiceSection::shown(List which) const
{
    // QML reads the property again at every index and length of the list it holds, so a
    // Repeater's slice of forty chips would build the list forty times: what the page last
    // read stands until refreshLists finds it changed.
    std::optional<QVariantList>& shown = m_shown[size_t(which)];
    if (!shown)
        shown = list(which);
    return *shown;
}

// Runs on each changed. It builds every list the page has read once more and compares it with the
// kept one, so an unrelated change, such as a new reply voice, doesn't make a Repeater remake its
// chips.
void VoiceSection::refreshLists()
{
    // The signals are found by position, so their order has to be that of the List enum, which
    // also gives the index into m_shown.
    static constexpr std::array<void (VoiceSection::*)(), listCount> notify{
        &VoiceSection::sourceChoicesChanged, &VoiceSection::downloadRowsChanged, &VoiceSection::listeningChipsChanged,
        &VoiceSection::reminderChipsChanged};
    for (size_t i = 0; i < m_shown.size(); ++i) {
        // A list the page never read has no items to keep.
        if (!m_shown[i] || list(List(i)) == *m_shown[i])
            continue;
        // The kept list is dropped before the signal, because the page reads the property again in
        // answer to it and would otherwise get the old list. Until that read the slot stays empty,
        // and further changes skip it.
        m_shown[i].reset();
        Q_EMIT(this->*notify[i])();
    }
}

QVariantList VoiceSection::soundChips(bool reminder) const
{
    QVariantList chips;
    if (!m_view)
        return chips;
    // The empty id means off. It is passed on as it is, without a theme lookup, so that it matches
    // the option with the empty id.
    const QString chosen = reminder ? m_view->reminderSound() : m_view->listeningSound();
    // A name from another system (the defaults among them) lights the theme sound it plays.
    const QString playing = chosen.isEmpty() ? chosen : SystemSounds::themeName(chosen);
    for (const OptionItem& option : AppSettings::soundOptions()) {
        const bool off = option.id.isEmpty();
        // Both names are compared because the stored one may be an option itself or only map to
        // one through the theme.
        const bool selected = option.id == chosen || option.id == playing;
        // The off chip keeps its speaker symbol even when it is selected; the check mark is for
        // the sounds alone.
        chips.append(QVariantMap{
            {QStringLiteral("id"), option.id},
            {QStringLiteral("label"), off ? text("common.off") : option.label},
            {QStringLiteral("symbol"), off ? QStringLiteral("speaker.slash") : selected ? QStringLiteral("checkmark") : QString()},
            {QStringLiteral("selected"), selected},
            {QStringLiteral("help"), off ? text("settings.sound.mute")
                                         : Localization::shared().format(QStringLiteral("settings.sound.help"), {option.label})}});
    }
    return chips;
}

// Needs no view, as the names come from a static list. The "openai:" prefix gives these ids the
// form that the preview and selectedIndex use.
std::vector<VoiceOption> VoiceSection::realtimeOptions()
{
    std::vector<VoiceOption> list;
    const QString detail = cloudDetail(AIProvider(AIProvider::openai).displayName());
    for (const QString& name : SettingsView::voiceChatVoices()) {
        QString title = name;
        // Only the first letter is raised, for display; the id above all keeps the name's own
        // case. Indexing the first character requires a name that isn't empty.
        title[0] = title[0].toUpper();
        list.push_back({QStringLiteral("openai:") + name, title, detail});
    }
    return list;
}

std::vector<VoiceOption> VoiceSection::systemOptions(const QList<SpeechVoice>& voices)
{
    // The automatic entry has the empty id, the same value setVoiceIdentifier takes for automatic,
    // and it comes first so that indexOf's fallback of 0 lands on it.
    std::vector<VoiceOption> list{{QString(), text("settings.voice.automatic"), text("settings.voice.automatic.detail")}};
    for (const SpeechVoice& voice : voices) {
        // A voice that is neither male nor female is labelled neutral, and one that is neither
        // enhanced nor premium is labelled compact.
        const char* gender = voice.gender == SpeechVoice::Gender::male ? "settings.voice.male"
            : voice.gender == SpeechVoice::Gender::female              ? "settings.voice.female"
                                                                       : "settings.voice.neutral";
        const char* quality = voice.quality == SpeechVoice::Quality::enhanced ? "settings.voice.quality.enhanced"
            : voice.quality == SpeechVoice::Quality::premium                  ? "settings.voice.quality.premium"
                                                                              : "settings.voice.quality.compact";
        list.push_back({voice.identifier, voice.name, text(gender) + kDot + text(quality)});
    }
    return list;
}

std::vector<VoiceOption> VoiceSection::cloudOptions(AIProvider provider)
{
    std::vector<VoiceOption> list;
    const QString detail = cloudDetail(provider.displayName());
    for (const CloudVoice::Entry& voice : CloudVoice::voices(provider))
        list.push_back({voice.id, voice.name, detail});
    return list;
}

int VoiceSection::indexOf(const std::vector<VoiceOption>& options, const QString& id)
{
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].id == id)
            return int(i);
    return 0;
}

QString VoiceSection::voiceMetaText(const VoiceCatalog::Entry& entry, const QString& localeCode)
{
    QStringList parts;
    // A missing gender becomes the empty string and adds no part, so such a row has quality and
    // size only. The comparison ignores case, so "Male" counts as male.
    const QString gender = entry.gender.value_or(QString()).toLower();
    if (gender == QLatin1String("male"))
        parts.append(text("settings.voice.male.short"));
    else if (gender == QLatin1String("female"))
        parts.append(text("settings.voice.female.short"));
    parts.append(VoiceCatalog::label(entry.quality));
    parts.append(SettingsNumbers::byteCount(entry.bytes, localeCode));
    return parts.join(kDot);
}

QString VoiceSection::voicePreviewSentence(const QString& locale)
{
    struct Sentence {
        std::initializer_list<const char*> codes;
        const char16_t* text;
    };
    // The table is static, so it is built once and the code lists behind the initializer lists
    // live as long as the table does.
    static const Sentence sentences[] = {
        {{"tr"}, u"Merhaba, benim sesim bu şekilde."},
        {{"de"}, u"Hallo, so klingt meine Stimme."},
        {{"fr"}, u"Bonjour, voici à quoi ressemble ma voix."},
        {{"es"}, u"Hola, así suena mi voz."},
        {{"it"}, u"Ciao, questa è la mia voce."},
        {{"pt"}, u"Olá, esta é a minha voz."},
        {{"nl"}, u"Hallo, zo klinkt mijn stem."},
        {{"ru"}, u"Привет, вот так звучит мой голос."},
        {{"uk"}, u"Привіт, ось так звучить мій голос."},
        {{"bg"}, u"Здравей, така звучи гласът ми."},
        {{"pl"}, u"Cześć, tak brzmi mój głos."},
        {{"ja"}, u"こんにちは、私の声はこんな感じです。"},
        {{"ko"}, u"안녕하세요, 제 목소리는 이렇습니다."},
        {{"zh", "yue", "wuu"}, u"你好，我的声音听起来是这样的。"},
        {{"ar"}, u"مرحبًا، هكذا يبدو صوتي."},
        {{"he"}, u"שלום, כך נשמע הקול שלי."},
        {{"hi"}, u"नमस्ते, मेरी आवाज़ ऐसी है।"},
        {{"el"}, u"Γεια σου, έτσι ακούγεται η φωνή μου."},
        {{"sv"}, u"Hej, så här låter min röst."},
        {{"nb", "da"}, u"Hei, sånn høres stemmen min ut."},
        {{"fi"}, u"Hei, tältä ääneni kuulostaa."},
        {{"cs"}, u"Ahoj, takhle zní můj hlas."},
        {{"sk"}, u"Ahoj, takto znie môj hlas."},
        {{"hu"}, u"Szia, így hangzik a hangom."},
        {{"ro"}, u"Bună, așa sună vocea mea."},
        {{"hr"}, u"Bok, ovako zvuči moj glas."},
        {{"ca"}, u"Hola, així sona la meva veu."},
        {{"id", "ms"}, u"Halo, beginilah suara saya."},
        {{"vi"}, u"Xin chào, giọng của tôi nghe như thế này."},
        {{"th"}, u"สวัสดี เสียงของฉันเป็นแบบนี้"},
    };
    // "pt-BR" splits into "pt" and "BR", so the Portuguese sentence is used. An empty locale has
    // no pieces and falls through to English, as does "pt_BR", which has no hyphen and stays
    // whole.
    const QStringList pieces = locale.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    const QString code = pieces.isEmpty() ? locale : pieces.front();
    for (const Sentence& sentence : sentences)
        for (const char* listed : sentence.codes)
            if (code == QLatin1String(listed))
                return QString::fromUtf16(sentence.text);
    return QStringLiteral("Hi, this is what my voice sounds like.");
}

// A volume of 1 gives 0 dB and 0.1 gives -20 dB. The volume must be above 0, since the logarithm
// of 0 is negative infinity.
double VoiceSection::decibels(double volume) { return 20 * std::log10(volume); }

} // namespace vorlex
