#pragma once

#include "foundation/AIProvider.h"
#include "foundation/Job.h"
#include "settings/controls/VoiceOption.h"
#include "voice/SpeechSource.h"
#include "voice/VoiceCatalog.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace vorlex {

class SettingsView;
struct SpeechVoice;

// The voice page over the page's working copy: speak replies, the reply voice (automatic, a
// system voice or a cloud voice of OpenAI or Gemini), the realtime voice chat's voice while a
// realtime model is chosen, the system voices still to download, and the two cue sounds. Every
// choice is stored at once; a stored voice is then spoken as a short sentence in the speech
// language. Cloud voices are offered only while the page's keyring snapshot has the provider's
// key; without it a card leads to the AI page and the stored voice stays as it is.
class VoiceSection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for the settings page.")
    Q_PROPERTY(bool speakReplies READ speakReplies NOTIFY changed)
    Q_PROPERTY(bool realtime READ realtime NOTIFY changed)
    Q_PROPERTY(QVariantList sourceChoices READ shownSourceChoices NOTIFY sourceChoicesChanged)
    Q_PROPERTY(QString source READ sourceValue NOTIFY changed)
    Q_PROPERTY(bool needsKey READ needsKey NOTIFY changed)
    Q_PROPERTY(QString needsKeyText READ needsKeyText NOTIFY changed)
    Q_PROPERTY(QString needsKeyAction READ needsKeyAction NOTIFY changed)
    Q_PROPERTY(QVariantList options READ optionList NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(bool downloadsShown READ downloadsShown NOTIFY changed)
    Q_PROPERTY(bool hasDownloads READ hasDownloads NOTIFY changed)
    Q_PROPERTY(QString downloadTitle READ downloadTitle NOTIFY changed)
    Q_PROPERTY(QString downloadCaption READ downloadCaption NOTIFY changed)
    Q_PROPERTY(QVariantList downloadRows READ shownDownloadRows NOTIFY downloadRowsChanged)
    Q_PROPERTY(QString moreText READ moreText NOTIFY changed)
    Q_PROPERTY(QString hoveredVoice READ hoveredVoice NOTIFY changed)
    Q_PROPERTY(QVariantList listeningChips READ shownListeningChips NOTIFY listeningChipsChanged)
    Q_PROPERTY(QVariantList reminderChips READ shownReminderChips NOTIFY reminderChipsChanged)

public:
    static constexpr double listeningVolume = 0.5;
    static constexpr double reminderVolume = 0.9;
    static constexpr int downloadRowLimit = 12;

    // Opens the desktop's speech settings and starts the guide there, for a voice or none.
    using SpokenContentOpener = std::function<void(std::optional<QString> voiceID)>;

    explicit VoiceSection(SettingsView& view, QObject* parent = nullptr);
    ~VoiceSection() override;

    Q_INVOKABLE void setSpeakReplies(bool speak);
    // A source chip ("local", "openai" or "gemini"; the chips skip the current one): local
    // picks automatic; a cloud source its first voice when its key is there, else nothing.
    Q_INVOKABLE void selectVoiceSource(const QString& value);
    void selectVoiceSource(SpeechSource source);
    // The picker's choice by index: the reply voice, or the realtime voice while a realtime
    // model is chosen.
    Q_INVOKABLE void pick(int index);
    // Stores the voice (automatic removes the key) and previews it.
    void setVoiceIdentifier(const QString& id);
    // An index of the realtime voices; one outside the list does nothing.
    void selectCloudVoice(int index);
    // While a cloud source with its key is shown, a stored voice of another provider gives way
    // to the source's first voice.
    Q_INVOKABLE void syncVoiceWithSource();
    // The needs-key card's button: the AI page.
    Q_INVOKABLE void showAIPage();
    Q_INVOKABLE void openSpokenContentSettings(const QString& voiceID = {});
    // Entering names the row; leaving clears only the row it still names.
    Q_INVOKABLE void setHoveredVoice(bool hovering, const QString& voiceID);
    // A sound chip: stored at once (the empty id too), then played when the theme has it.
    Q_INVOKABLE void selectSound(bool reminder, const QString& id);
    // Speaks the preview sentence with the voice; automatic for the empty id.
    void previewVoice(const QString& id);

    void setSpokenContentOpener(SpokenContentOpener opener) { m_openSpokenContent = std::move(opener); }
    // Completes once the last started sound has ended; true when it played.
    QCoro::Task<bool> soundFinished() const;
    // The file of the last sound started and its level, for the page's own record.
    const std::optional<std::pair<QString, double>>& lastSound() const { return m_lastSound; }

    bool speakReplies() const;
    bool realtime() const;
    QVariantList sourceChoices() const;
    QString sourceValue() const;
    bool needsKey() const;
    QString needsKeyText() const;
    QString needsKeyAction() const;
    std::vector<VoiceOption> options() const;
    QVariantList optionList() const;
    int selectedIndex() const;
    bool downloadsShown() const;
    bool hasDownloads() const;
    QString downloadTitle() const;
    QString downloadCaption() const;
    QVariantList downloadRows() const;
    QString moreText() const;
    QString hoveredVoice() const;
    QVariantList listeningChips() const { return soundChips(false); }
    QVariantList reminderChips() const { return soundChips(true); }

    // The realtime voice chat's ten voices.
    static std::vector<VoiceOption> realtimeOptions();
    // The automatic entry, then the installed voices with gender and quality.
    static std::vector<VoiceOption> systemOptions(const QList<SpeechVoice>& voices);
    static std::vector<VoiceOption> cloudOptions(AIProvider provider);
    // The first option whose id is id; 0 when none is.
    static int indexOf(const std::vector<VoiceOption>& options, const QString& id);
    // Gender (male or female only), quality and size, joined by middle dots.
    static QString voiceMetaText(const VoiceCatalog::Entry& entry, const QString& localeCode);
    // A fixed sentence in the speech locale's language (the code before the first "-", exact
    // case); English for any other.
    static QString voicePreviewSentence(const QString& locale);
    // A volume from 0 to 1 as the level the sound player takes: 20·log10(volume) dB.
    static double decibels(double volume);

Q_SIGNALS:
    void changed();
    // The lists of chips and rows, each only when it differs from what the page last read: a
    // Repeater remakes all its items whenever its model is set, even to an equal list. The
    // voices keep `changed`, which the picker's selection comes with.
    void sourceChoicesChanged();
    void downloadRowsChanged();
    void listeningChipsChanged();
    void reminderChipsChanged();

private:
    enum class List { sourceChoices, downloadRows, listeningChips, reminderChips };
    static constexpr int listCount = 4;

    QVariantList list(List which) const;
    // The list as the page last read it, kept until refreshLists finds it changed.
    QVariantList shown(List which) const;
    QVariantList shownSourceChoices() const { return shown(List::sourceChoices); }
    QVariantList shownDownloadRows() const { return shown(List::downloadRows); }
    QVariantList shownListeningChips() const { return shown(List::listeningChips); }
    QVariantList shownReminderChips() const { return shown(List::reminderChips); }
    void refreshLists();
    bool hasKey(AIProvider provider) const;
    QVariantList soundChips(bool reminder) const;

    QPointer<SettingsView> m_view;
    SpokenContentOpener m_openSpokenContent;
    Job m_soundJob;
    std::shared_ptr<bool> m_soundPlayed = std::make_shared<bool>(false);
    std::optional<std::pair<QString, double>> m_lastSound;
    mutable std::array<std::optional<QVariantList>, listCount> m_shown;
};

} // namespace vorlex
