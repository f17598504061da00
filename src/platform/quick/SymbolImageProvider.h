#pragma once

#include <QtCore/QCache>
#include <QtQuick/QQuickImageProvider>

#include <mutex>

namespace vorlex {

// Serves "image://symbol/<symbol>/<rrggbb>/<side>": the symbol's glyph (a theme icon or one of
// our own, through SymbolNames), drawn as a square of side pixels and tinted with the colour,
// since symbolic glyphs are single-colour masks. An unknown symbol gives a transparent image.
// The last few hundred glyphs drawn are kept (each a few hundred bytes): a page that opens
// again, or a list of rows with the same marks, does not read and draw the SVGs anew.
class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // Makes the table's theme the one icons are looked up in, searched where the desktop keeps
    // icon themes (the offscreen and minimal platforms name no folders of their own).
    static void useIconTheme();
    // The same drawing, for callers outside QML.
    static QImage render(const QString& symbol, const QColor& tint, int side);

private:
    std::mutex m_lock;
    QCache<QString, QImage> m_drawn{256};
};

} // namespace vorlex
