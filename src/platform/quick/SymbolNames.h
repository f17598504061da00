#pragma once

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace vorlex {

// The views name their glyphs by the symbol names of the original design ("chevron.left",
// "paperclip"); this table gives each one its glyph: the symbolic icon of the installed theme
// (adwaita-icon-theme) where the theme has one of the same meaning, else a symbolic SVG of our
// own drawn in the theme's manner (16-unit grid, one colour, 1.5-unit strokes). Every symbol
// draws a glyph of its own; a symbol missing here draws nothing.
class SymbolNames {
public:
    struct Entry {
        QString symbol;
        // The freedesktop icon name without the "-symbolic" suffix; empty for our own glyph.
        QString themeIcon;
    };

    // The theme the table was made for and the icons are looked up in.
    static QString themeName();
    static bool known(const QString& symbol);
    // The theme icon of a symbol; none for our own glyphs and unknown symbols.
    static std::optional<QString> iconName(const QString& symbol);
    // Where our own glyph of a symbol lies (a resource); meaningful only when iconName is none.
    static QString ownFile(const QString& symbol);
    // Every entry, in table order.
    static const std::vector<Entry>& table();
};

} // namespace vorlex
