#include "settings/sections/MeetingsSection.h"

#include "foundation/AppSettings.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/Permissions.h"
#include "foundation/SettingsStore.h"
#include "foundation/WhisperModels.h"
#include "settings/SettingsView.h"
#include "settings/sections/SettingsChoices.h"
#include "state/AppState.h"

namespace vorlex {

MeetingsSection::MeetingsSection(SettingsView& view, QObject* parent) : QObject(parent), m_view(&view)
{
    connect(&Localization::shared(), &Localization::languageChanged, this, &MeetingsSection::changed);
    connect(&view.state(), &AppState::permissionsChanged, this, &MeetingsSection::changed);
}

QString MeetingsSection::detection() const
{
    return m_view && m_view->m_meetingDetection == MeetingDetectionMode::ask ? QStringLiteral("ask") : QStringLiteral("off");
}

QString MeetingsSection::model() const { return m_view ? m_view->m_meetingModel : QString(); }

int MeetingsSection::retention() const { return m_view ? m_view->m_meetingRetention : 0; }

bool MeetingsSection::autoSummarize() const { return m_view && m_view->m_meetingAutoSummarize; }

bool MeetingsSection::separateSpeakers() const { return m_view && m_view->m_meetingSeparateSpeakers; }

bool MeetingsSection::screenNoticeShown() const { return m_view && !m_view->state().permissions().screenRecording; }

QVariantList MeetingsSection::detectionChoices() const
{
    return {choiceEntry(QStringLiteral("off"), "settings.meetings.detection.off.title", "settings.meetings.detection.off.detail"),
            choiceEntry(QStringLiteral("ask"), "settings.meetings.detection.ask.title", "settings.meetings.detection.ask.detail")};
}

QVariantList MeetingsSection::modelChoices() const
{
    QList<OptionItem> options;
    for (const WhisperModels::Entry& entry : WhisperModels::all())
        options.append(OptionItem{QString::fromLatin1(entry.id), Localization::shared().string(QString::fromLatin1(entry.labelKey))});
    return choiceVariants(options);
}

QVariantList MeetingsSection::retentionChoices() const
{
    return {choiceEntry(0, "settings.meetings.retention.now.title", "settings.meetings.retention.now.detail"),
            choiceEntry(7, "common.week1"), choiceEntry(30, "common.month1"), choiceEntry(3650, "common.forever")};
}

void MeetingsSection::setDetection(const QString& mode)
{
    if (!m_view || mode == detection() || (mode != QLatin1String("off") && mode != QLatin1String("ask")))
        return;
    m_view->m_meetingDetection = mode == QLatin1String("ask") ? MeetingDetectionMode::ask : MeetingDetectionMode::off;
    m_view->services().settings->defaults().set(QStringLiteral("meetingDetection"), JSONValue(mode));
    Q_EMIT changed();
    if (m_view->actions().refreshMeetingDetection)
        m_view->actions().refreshMeetingDetection();
}

void MeetingsSection::setModel(const QString& id)
{
    if (!m_view || id == m_view->m_meetingModel)
        return;
    m_view->m_meetingModel = id;
    m_view->services().settings->defaults().set(QStringLiteral("meetingWhisperModel"), JSONValue(id));
    Q_EMIT changed();
}

void MeetingsSection::setRetention(int days)
{
    if (!m_view || days == m_view->m_meetingRetention)
        return;
    m_view->m_meetingRetention = days;
    m_view->services().settings->defaults().set(QStringLiteral("meetingAudioRetentionDays"), JSONValue(days));
    Q_EMIT changed();
}

void MeetingsSection::setAutoSummarize(bool on)
{
    if (!m_view)
        return;
    m_view->m_meetingAutoSummarize = on;
    m_view->services().settings->defaults().set(QStringLiteral("meetingAutoSummarize"), JSONValue(on));
    Q_EMIT changed();
}

void MeetingsSection::setSeparateSpeakers(bool on)
{
    if (!m_view)
        return;
    m_view->m_meetingSeparateSpeakers = on;
    m_view->services().settings->defaults().set(QStringLiteral("meetingSeparateSpeakers"), JSONValue(on));
    Q_EMIT changed();
}

void MeetingsSection::openScreenRecordingSettings() { Permissions::openSettingsPane(Permissions::SettingsPane::screenRecording); }

} // namespace vorlex
