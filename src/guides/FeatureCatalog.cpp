#include "guides/FeatureCatalog.h"

namespace vorlex {

namespace {

FeatureItem item(const char* id, std::vector<KeyRole> keys = {})
{
    return FeatureItem{QString::fromLatin1(id), std::move(keys)};
}

FeatureSection section(const char* id, const char* icon, std::vector<FeatureItem> items)
{
    return FeatureSection{QString::fromLatin1(id), QString::fromLatin1(icon), std::move(items)};
}

} // namespace

const std::vector<FeatureSection>& FeatureSection::core()
{
    using enum KeyRole;
    static const std::vector<FeatureSection> sections = {
        section("talk", "mic.fill",
                {item("talk.hold", {control, option}), item("talk.handsFree", {control, option, once}),
                 item("talk.laser"), item("talk.screen"), item("talk.act"), item("talk.web"),
                 item("talk.stop", {escape})}),
        section("dictate", "text.cursor",
                {item("dictate.hold", {control, fn}), item("dictate.handsFree", {control, fn, once}),
                 item("dictate.free"), item("dictate.engines")}),
        section("clipboard", "doc.on.clipboard",
                {item("clipboard.open", {command, twice, v}), item("clipboard.kinds"), item("clipboard.agent"),
                 item("clipboard.privacy")}),
        section("tasks", "checkmark.circle.fill",
                {item("tasks.start"), item("tasks.tools"), item("tasks.approval"), item("tasks.output"),
                 item("tasks.notify")}),
        section("meetings", "video.fill",
                {item("meetings.detect"), item("meetings.transcribe"), item("meetings.speakers"),
                 item("meetings.summary"), item("meetings.retention")}),
        section("reminders", "bell.fill",
                {item("reminders.voice"), item("reminders.task"), item("reminders.repeat"), item("reminders.alarm")}),
        section("connections", "app.connected.to.app.below.fill",
                {item("connections.catalog"), item("connections.tools"), item("connections.manual"),
                 item("connections.keys")}),
        section("activity", "clock.arrow.circlepath",
                {item("activity.basic"), item("activity.detailed"), item("activity.privacy")}),
        section("offline", "cpu",
                {item("offline.models"), item("offline.privacy"), item("offline.limits"), item("offline.providers")}),
    };
    return sections;
}

const std::vector<FeatureSection>& FeatureSection::extra()
{
    using enum KeyRole;
    static const std::vector<FeatureSection> sections = {
        section("write", "keyboard.fill",
                {item("write.open", {control, twice}), item("write.mixed"), item("write.history")}),
        section("documents", "tray.and.arrow.down.fill",
                {item("documents.drop"), item("documents.read"), item("documents.kinds"), item("documents.attach"),
                 item("documents.reference")}),
        section("memory", "brain", {item("memory.learn"), item("memory.cheap"), item("memory.control")}),
        section("personalization", "person.crop.circle",
                {item("personalization.about"), item("personalization.personality"),
                 item("personalization.format")}),
        section("voice", "speaker.wave.2.fill", {item("voice.speak"), item("voice.sounds"), item("voice.languages")}),
        section("island", "macwindow",
                {item("island.notch"), item("island.resize"), item("island.pin"), item("island.indicator"),
                 item("island.permissions")}),
        section("privacy", "lock.fill",
                {item("privacy.key"), item("privacy.local"), item("privacy.screen"), item("privacy.send"),
                 item("privacy.update")}),
    };
    return sections;
}

} // namespace vorlex
