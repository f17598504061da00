#include "guides/ChecklistQuest.h"

namespace vorlex {

namespace {

template <typename... Args, typename... Given>
void call(const std::function<void(Args...)>& callback, Given&&... arguments)
{
    if (callback)
        callback(std::forward<Given>(arguments)...);
}

} // namespace

const std::vector<ChecklistQuest>& ChecklistQuest::all()
{
    using P = const ChecklistProbe&;
    using A = const ChecklistActions&;
    static const std::vector<ChecklistQuest> quests = {
        {QStringLiteral("voice"), QStringLiteral("waveform"), [](P p) { return p.enhancedVoice; },
         [](A a) { call(a.openVoiceDownload); }},
        {QStringLiteral("screen"), QStringLiteral("rectangle.dashed"), [](P p) { return p.screenRecording; },
         [](A a) { call(a.requestScreenRecording); }},
        {QStringLiteral("personalization"), QStringLiteral("person.crop.circle"), [](P p) { return p.personalized; },
         [](A a) { call(a.openSettings, QStringLiteral("personalization")); }},
        {QStringLiteral("clipboard"), QStringLiteral("doc.on.clipboard"), [](P p) { return p.clipboardSeen; },
         [](A a) { call(a.openClipboard); }},
        {QStringLiteral("reminder"), QStringLiteral("bell.fill"), [](P p) { return p.reminders > 0; },
         [](A a) { call(a.openReminders); }},
        {QStringLiteral("task"), QStringLiteral("checkmark.circle.fill"), [](P p) { return p.backgroundTasks > 0; },
         [](A a) { call(a.openTasks); }},
        {QStringLiteral("connection"), QStringLiteral("app.connected.to.app.below.fill"),
         [](P p) { return p.connections > 0; }, [](A a) { call(a.openConnections); }},
        {QStringLiteral("meeting"), QStringLiteral("video.fill"), [](P p) { return p.meetings > 0; },
         [](A a) { call(a.openMeetings); }},
        {QStringLiteral("activity"), QStringLiteral("clock.arrow.circlepath"), [](P p) { return p.activityLogging; },
         [](A a) { call(a.openSettings, QStringLiteral("activity")); }},
        {QStringLiteral("offline"), QStringLiteral("cpu"), [](P p) { return p.offlineModel; },
         [](A a) { call(a.openSettings, QStringLiteral("ai")); }},
        {QStringLiteral("features"), QStringLiteral("sparkles"), [](P p) { return p.featuresSeen; },
         [](A a) { call(a.openFeatures); }},
    };
    return quests;
}

const QSet<QString>& ChecklistQuest::allIDs()
{
    static const QSet<QString> ids = [] {
        QSet<QString> set;
        for (const ChecklistQuest& quest : all())
            set.insert(quest.id);
        return set;
    }();
    return ids;
}

} // namespace vorlex
