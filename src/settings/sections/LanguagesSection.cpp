#include "settings/sections/LanguagesSection.h"

#include "foundation/AppLanguage.h"
#include "foundation/AppSettings.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "settings/SettingsView.h"
#include "voice/CloudVoice.h"

namespace vorlex {

namespace {

QStringList labels(const QList<OptionItem>& options)
{
    QStringList titles;
    for (const OptionItem& option : options)
        titles.append(option.label);
    return titles;
}

int indexOf(const QList<OptionItem>& options, const QString& id)
{
    for (qsizetype i = 0; i < options.size(); ++i)
        if (options[i].id == id)
            return int(i);
    return -1;
}

} // namespace

LanguagesSection::LanguagesSection(SettingsView& view, QObject* parent) : QObject(parent), m_view(&view)
{
    connect(&Localization::shared(), &Localization::languageChanged, this, &LanguagesSection::changed);
}

QStringList LanguagesSection::languageTitles()
{
    QStringList titles;
    for (const AppLanguage& language : AppLanguage::allCases())
        titles.append(language.nativeName());
    return titles;
}

int LanguagesSection::languageIndex() const
{
    const auto& all = AppLanguage::allCases();
    const AppLanguage current = Localization::shared().current();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == current)
            return int(i);
    return -1;
}

QList<OptionItem> LanguagesSection::speechOptions() const
{
    QList<OptionItem> options = AppSettings::speechLocaleOptions();
    const QString locale = m_view ? m_view->m_locale : QString();
    if (indexOf(options, locale) < 0)
        options.prepend(OptionItem{locale, locale});
    return options;
}

QStringList LanguagesSection::speechTitles() const { return labels(speechOptions()); }

int LanguagesSection::speechIndex() const { return m_view ? indexOf(speechOptions(), m_view->m_locale) : -1; }

QList<OptionItem> LanguagesSection::meetingOptions() const
{
    QList<OptionItem> options{
        OptionItem{QString(), Localization::shared().string(QStringLiteral("settings.meetings.language.auto"))}};
    options.append(AppSettings::speechLocaleOptions());
    return options;
}

QStringList LanguagesSection::meetingTitles() const { return labels(meetingOptions()); }

int LanguagesSection::meetingIndex() const { return m_view ? indexOf(meetingOptions(), m_view->m_meetingLanguage) : -1; }

void LanguagesSection::setAppLanguage(int row)
{
    const auto& all = AppLanguage::allCases();
    if (!m_view || row < 0 || size_t(row) >= all.size())
        return;
    Localization::shared().setLanguage(all[size_t(row)]);
    if (!m_view)
        return;
    // Until the user picks one, the speech language follows the interface language; nothing is stored.
    const AppSettings& settings = *m_view->services().settings;
    if (!settings.defaults().hasStoredValue(QStringLiteral("speechLocale")))
        m_view->setLocale(settings.speechLocale());
    Q_EMIT changed();
}

void LanguagesSection::setSpeechLanguage(int row)
{
    const QList<OptionItem> options = speechOptions();
    if (row >= 0 && row < options.size())
        setSpeechLanguage(options[row].id);
}

void LanguagesSection::setSpeechLanguage(const QString& identifier)
{
    if (!m_view)
        return;
    m_view->setLocale(identifier);
    AppSettings& settings = *m_view->services().settings;
    if (identifier == settings.speechLocale()) {
        Q_EMIT changed();
        return;
    }
    settings.defaults().set(QStringLiteral("speechLocale"), JSONValue(identifier));
    if (!CloudVoice::provider(m_view->m_voiceIdentifier)) {
        m_view->m_voiceIdentifier.clear();
        settings.defaults().remove(QStringLiteral("voiceIdentifier"));
    }
    Q_EMIT changed();
}

void LanguagesSection::setMeetingLanguage(int row)
{
    const QList<OptionItem> options = meetingOptions();
    if (row >= 0 && row < options.size())
        setMeetingLanguage(options[row].id);
}

void LanguagesSection::setMeetingLanguage(const QString& value)
{
    if (!m_view)
        return;
    m_view->m_meetingLanguage = value;
    m_view->services().settings->defaults().set(QStringLiteral("meetingLanguage"), JSONValue(value));
    Q_EMIT changed();
}

} // namespace vorlex
