#include "settings/SettingsCategory.h"

#include "foundation/TextKey.h"

namespace vorlex {

namespace {

// The two keys of each category spelt out, so the build's key check finds them.
struct Row {
    const char* raw;
    const char* symbol;
    const char* title;
    const char* summary;
};

constexpr std::array<Row, SettingsCategory::count> kRows{{
    {"ai", "cpu", textKey("settings.category.ai"), textKey("settings.category.ai.summary")},
    {"personalization", "person.crop.circle", textKey("settings.category.personalization"), textKey("settings.category.personalization.summary")},
    {"languages", "globe", textKey("settings.category.languages"), textKey("settings.category.languages.summary")},
    {"voice", "waveform", textKey("settings.category.voice"), textKey("settings.category.voice.summary")},
    {"dictation", "text.cursor", textKey("settings.category.dictation"), textKey("settings.category.dictation.summary")},
    {"meetings", "waveform.circle", textKey("settings.category.meetings"), textKey("settings.category.meetings.summary")},
    {"activity", "clock.arrow.circlepath", textKey("settings.category.activity"), textKey("settings.category.activity.summary")},
    {"permissions", "lock.shield", textKey("settings.category.permissions"), textKey("settings.category.permissions.summary")},
    {"support", "lifepreserver", textKey("settings.category.support"), textKey("settings.category.support.summary")},
    {"app", "gearshape.2", textKey("settings.category.app"), textKey("settings.category.app.summary")},
}};

} // namespace

const std::array<SettingsCategory, SettingsCategory::count>& SettingsCategory::allCases()
{
    static const std::array<SettingsCategory, count> cases{ai,          personalization, languages, voice,   dictation,
                                                           meetings,    activity,        permissions, support, app};
    return cases;
}

std::optional<SettingsCategory> SettingsCategory::fromRawValue(const QString& text)
{
    for (SettingsCategory category : allCases())
        if (text == QLatin1String(kRows[category].raw))
            return category;
    return std::nullopt;
}

QString SettingsCategory::rawValue() const { return QString::fromLatin1(kRows[m_value].raw); }

QString SettingsCategory::symbol() const { return QString::fromLatin1(kRows[m_value].symbol); }

QString SettingsCategory::titleKey() const { return QString::fromLatin1(kRows[m_value].title); }

QString SettingsCategory::summaryKey() const { return QString::fromLatin1(kRows[m_value].summary); }

} // namespace vorlex
