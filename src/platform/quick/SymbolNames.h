#pragma once

#include <QtCore/QString>

#include <optional>
#include <utility>
#include <vector>

namespace vorlex {

// The views name their glyphs by the symbol names of the original design ("chevron.left",
// "paperclip"); this table gives each one the freedesktop icon of the installed theme
// (adwaita-icon-theme, symbolic variants) that stands in for it. No icon file is copied into
// the program: a symbol missing here draws nothing.
class SymbolNames {
public:
    // The theme the table was made for and the icons are looked up in.
    static QString themeName();
    // The freedesktop icon name, without the "-symbolic" suffix the lookup adds.
    static std::optional<QString> iconName(const QString& symbol);
    // Every entry, in table order.
    static const std::vector<std::pair<QString, QString>>& table();
};

} // namespace vorlex
