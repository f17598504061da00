#include "platform/quick/SymbolNames.h"

#include <algorithm>

namespace vorlex {

QString SymbolNames::themeName() { return QStringLiteral("Adwaita"); }

const std::vector<std::pair<QString, QString>>& SymbolNames::table()
{
    // Grouped by where the views use them; the freedesktop names are the closest glyph the
    // theme has, not a translation of the symbol's name.
    static const std::vector<std::pair<QString, QString>> entries = {
        // island header and home menu
        {QStringLiteral("chevron.left"), QStringLiteral("pan-start")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("command"), QStringLiteral("input-keyboard")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("pin"), QStringLiteral("view-pin")},
        {QStringLiteral("pin.fill"), QStringLiteral("view-pin")},
        {QStringLiteral("mic.fill"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("keyboard.fill"), QStringLiteral("input-keyboard")},
        {QStringLiteral("rectangle.inset.filled"), QStringLiteral("focus-windows")},
        {QStringLiteral("accessibility"), QStringLiteral("preferences-desktop-accessibility")},
        // status chips
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral("emblem-ok")},
        // approval card
        {QStringLiteral("hand.raised.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select")},
        {QStringLiteral("xmark"), QStringLiteral("window-close")},
        // chat page
        {QStringLiteral("paperclip"), QStringLiteral("mail-attachment")},
        {QStringLiteral("arrow.up.circle.fill"), QStringLiteral("go-up")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("window-close")},
        {QStringLiteral("square.and.pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        // attachment kinds
        {QStringLiteral("photo"), QStringLiteral("image-x-generic")},
        {QStringLiteral("doc.richtext"), QStringLiteral("x-office-document")},
        {QStringLiteral("doc.text"), QStringLiteral("text-x-generic")},
        {QStringLiteral("doc"), QStringLiteral("text-x-generic")},
        // getting-started quests and home tiles
        {QStringLiteral("waveform"), QStringLiteral("audio-volume-high")},
        {QStringLiteral("rectangle.dashed"), QStringLiteral("view-fullscreen")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("avatar-default")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("bell.fill"), QStringLiteral("alarm")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-default")},
        {QStringLiteral("app.connected.to.app.below.fill"), QStringLiteral("network-server")},
        {QStringLiteral("video.fill"), QStringLiteral("camera-video")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent")},
        {QStringLiteral("cpu"), QStringLiteral("computer")},
        {QStringLiteral("sparkles"), QStringLiteral("starred")},
    };
    return entries;
}

std::optional<QString> SymbolNames::iconName(const QString& symbol)
{
    const auto& entries = table();
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const auto& entry) { return entry.first == symbol; });
    if (found == entries.end())
        return std::nullopt;
    return found->second;
}

} // namespace vorlex
