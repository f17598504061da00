#include "platform/quick/SymbolNames.h"

#include <algorithm>

namespace vorlex {

namespace {

const SymbolNames::Entry* entryOf(const QString& symbol)
{
    const auto& entries = SymbolNames::table();
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const SymbolNames::Entry& entry) { return entry.symbol == symbol; });
    return found == entries.end() ? nullptr : &*found;
}

} // namespace

QString SymbolNames::themeName() { return QStringLiteral("Adwaita"); }

const std::vector<SymbolNames::Entry>& SymbolNames::table()
{
    // Grouped by where the views use them. A theme icon stands in only where it means the
    // same thing and looks the part; an empty name is one of our own glyphs.
    static const std::vector<Entry> entries = {
        // island header and home menu
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("command"), {}},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system")},
        {QStringLiteral("stop.circle.fill"), {}},
        {QStringLiteral("pin"), {}},
        {QStringLiteral("pin.fill"), {}},
        {QStringLiteral("mic.fill"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("keyboard.fill"), QStringLiteral("input-keyboard")},
        {QStringLiteral("rectangle.inset.filled"), {}},
        {QStringLiteral("accessibility"), QStringLiteral("preferences-desktop-accessibility")},
        // notices and drop zone
        {QStringLiteral("arrow.down.circle"), {}},
        {QStringLiteral("arrow.down.circle.fill"), {}},
        {QStringLiteral("wifi.slash"), {}},
        {QStringLiteral("tray.and.arrow.down.fill"), {}},
        // status chips
        {QStringLiteral("checkmark.seal.fill"), {}},
        // approval card
        {QStringLiteral("hand.raised.fill"), {}},
        {QStringLiteral("checkmark"), QStringLiteral("object-select")},
        {QStringLiteral("xmark"), QStringLiteral("window-close")},
        // chat page
        {QStringLiteral("paperclip"), QStringLiteral("mail-attachment")},
        {QStringLiteral("arrow.up.circle.fill"), {}},
        {QStringLiteral("xmark.circle.fill"), {}},
        {QStringLiteral("square.and.pencil"), {}},
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        // attachment kinds
        {QStringLiteral("photo"), QStringLiteral("image-x-generic")},
        {QStringLiteral("doc.richtext"), QStringLiteral("x-office-document")},
        {QStringLiteral("doc.text"), {}},
        {QStringLiteral("doc"), QStringLiteral("text-x-generic")},
        // clipboard page
        {QStringLiteral("text.alignleft"), QStringLiteral("format-justify-left")},
        // getting-started quests and home tiles
        {QStringLiteral("waveform"), {}},
        {QStringLiteral("rectangle.dashed"), {}},
        {QStringLiteral("person.crop.circle"), {}},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("bell.fill"), QStringLiteral("preferences-system-notifications")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-default")},
        {QStringLiteral("app.connected.to.app.below.fill"), {}},
        {QStringLiteral("video.fill"), QStringLiteral("camera-video")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent")},
        {QStringLiteral("cpu"), {}},
        {QStringLiteral("sparkles"), {}},
        // tasks page and task detail
        {QStringLiteral("checkmark.circle"), {}},
        {QStringLiteral("checklist"), {}},
        {QStringLiteral("doc.text.magnifyingglass"), {}},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("stop.circle"), {}},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("emblem-important")},
        // first-run tour
        {QStringLiteral("lock.shield"), {}},
        {QStringLiteral("hourglass"), {}},
        {QStringLiteral("cursorarrow.click.2"), {}},
        {QStringLiteral("eye.fill"), QStringLiteral("view-reveal")},
        // features page
        {QStringLiteral("text.cursor"), QStringLiteral("insert-text")},
        {QStringLiteral("brain"), {}},
        {QStringLiteral("speedometer"), {}},
        {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("audio-volume-high")},
        {QStringLiteral("macwindow"), {}},
        {QStringLiteral("lock.fill"), QStringLiteral("system-lock-screen")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        // connections page
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down")},
        {QStringLiteral("key.fill"), {}},
        {QStringLiteral("checkmark.square.fill"), {}},
        {QStringLiteral("square"), {}},
        {QStringLiteral("book"), {}},
        // the catalogue of ready-made servers
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), {}},
        {QStringLiteral("bubble.left.and.bubble.right"), {}},
        {QStringLiteral("square.stack.3d.up"), {}},
        {QStringLiteral("list.bullet.clipboard"), {}},
        {QStringLiteral("exclamationmark.triangle"), {}},
        {QStringLiteral("creditcard"), {}},
        {QStringLiteral("person.2.wave.2"), {}},
        {QStringLiteral("paintbrush"), {}},
        {QStringLiteral("cloud"), {}},
        {QStringLiteral("dollarsign.circle"), {}},
        // reminders panel and alarm card
        {QStringLiteral("bell.badge"), {}},
        {QStringLiteral("bell.and.waves.left.and.right.fill"), {}},
        {QStringLiteral("zzz"), {}},
        {QStringLiteral("repeat"), QStringLiteral("media-playlist-repeat")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar")},
        {QStringLiteral("clock"), {}},
        // meeting prompt card
        {QStringLiteral("waveform.circle.fill"), {}},
        {QStringLiteral("record.circle"), {}},
        // settings sidebar
        {QStringLiteral("globe"), {}},
        {QStringLiteral("waveform.circle"), {}},
        {QStringLiteral("lifepreserver"), {}},
        {QStringLiteral("gearshape.2"), {}},
        // meetings page and meeting page
        {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("text.bubble"), {}},
        {QStringLiteral("text.quote"), {}},
        {QStringLiteral("square.and.arrow.up"), {}},
        {QStringLiteral("checkmark.seal"), {}},
        {QStringLiteral("questionmark.circle"), {}},
        // settings rows: the radio mark of a choice card
        {QStringLiteral("largecircle.fill.circle"), {}},
        {QStringLiteral("circle"), {}},
        // memory page of the settings
        {QStringLiteral("brain.head.profile"), {}},
        // personalization and voice pages of the settings
        {QStringLiteral("person.text.rectangle"), QStringLiteral("user-info")},
        {QStringLiteral("theatermasks"), {}},
        {QStringLiteral("speaker.slash"), QStringLiteral("audio-volume-muted")},
        // app page of the settings
        {QStringLiteral("power"), QStringLiteral("system-shutdown")},
        {QStringLiteral("shippingbox"), QStringLiteral("package-x-generic")},
        {QStringLiteral("chart.bar"), {}},
        {QStringLiteral("hammer.fill"), {}},
        // support page of the settings
        {QStringLiteral("info.circle"), QStringLiteral("help-about")},
        {QStringLiteral("stethoscope"), {}},
        {QStringLiteral("envelope"), QStringLiteral("mail-unread")},
        // dictation page of the settings: the engine's status while it is not ready
        {QStringLiteral("info.circle.fill"), QStringLiteral("dialog-information")},
    };
    return entries;
}

bool SymbolNames::known(const QString& symbol) { return entryOf(symbol) != nullptr; }

std::optional<QString> SymbolNames::iconName(const QString& symbol)
{
    const Entry* entry = entryOf(symbol);
    if (!entry || entry->themeIcon.isEmpty())
        return std::nullopt;
    return entry->themeIcon;
}

QString SymbolNames::ownFile(const QString& symbol) { return QStringLiteral(":/symbols/") + symbol + QStringLiteral(".svg"); }

} // namespace vorlex
