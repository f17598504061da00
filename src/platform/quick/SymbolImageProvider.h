#pragma once

#include <QtCore/QCache>
#include <QtCore/QMutex>
#include <QtQuick/QQuickImageProvider>

namespace vorlex {

// Serves "image://symbol/<symbol>/<rrggbb>/<side>": the symbol's glyph (a theme icon or one of
// our own, through SymbolNames), drawn as a square of side pixels and tinted with the colour,
// since symbolic glyphs are single-colour masks. An unknown symbol gives a transparent image.
// The glyphs drawn last are kept, up to a fixed number of pixels: a page of cards asks for the
// same few glyphs in every card, and drawing one from its SVG each time costs a frame's time.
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
    QMutex m_lock;
    // By symbol, tint and side; the cost is the image's pixels.
    QCache<QString, QImage> m_drawn;
};

} // namespace vorlex
