/*
 * Checks that symbol names turn into distinct, tinted glyphs and that the interface fonts are
 * really there at the sizes asked for. One table of names ties the symbol tests together: its
 * entries are rendered and compared pair by pair, and the names found in the QML sources are
 * looked up in it. The image provider is then asked directly with ids made of name, colour and
 * size, the form in which Symbols::source builds its URLs. Two pixel counters turn the rendered
 * images into numbers that can be compared with thresholds. The font tests compare resolved family
 * names and laid-out text widths instead of pixels.
 */
#include "platform/quick/SymbolImageProvider.h"
#include "platform/quick/SymbolNames.h"
#include "platform/quick/Symbols.h"
#include "platform/quick/Typography.h"
#include "support/ViewHarness.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtGui/QFontInfo>
#include <QtGui/QIcon>
#include <QtGui/QPainter>

using namespace vorlex;

namespace {

// Counts pixels with any alpha above 0, faint edge pixels included, so a result of 0 means the
// image is wholly blank.
int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

// The pixels that only one of the two glyphs covers.
int difference(const QImage& a, const QImage& b)
{
    // Both images are read at the coordinates of the first, so they must have the same size. A
    // pixel counts when its alpha is above 96 in exactly one of them: 200 against 10 counts, 90
    // against 10 does not, which keeps faint edges out of the result.
    int one = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            one += (qAlpha(a.pixel(x, y)) > 96) != (qAlpha(b.pixel(x, y)) > 96);
    return one;
}

} // namespace

// Every symbol the views name draws a glyph of its own: from the installed theme where it has
// one of the same meaning, else ours; no two of them look alike. The gallery is for review.
TEST(SymbolsTest, EverySymbolDrawsAGlyphOfItsOwn)
{
    SymbolImageProvider::useIconTheme();
    const auto& table = SymbolNames::table();
    std::vector<QImage> glyphs;
    for (const SymbolNames::Entry& entry : table) {
        SCOPED_TRACE(entry.symbol.toStdString());
        // An entry without a theme icon must have a file of its own; one with a theme icon must be
        // found in the theme under that name plus "-symbolic".
        if (entry.themeIcon.isEmpty())
            EXPECT_TRUE(QFile::exists(SymbolNames::ownFile(entry.symbol)));
        else
            EXPECT_TRUE(QIcon::hasThemeIcon(entry.themeIcon + QStringLiteral("-symbolic"))) << entry.themeIcon.toStdString();
        // Pushed once per entry in table order, so glyphs[i] belongs to table[i]; the pair check
        // and the gallery below rely on that.
        glyphs.push_back(SymbolImageProvider::render(entry.symbol, Qt::white, 32));
        EXPECT_GT(opaquePixels(glyphs.back()), 40);
    }
    for (size_t a = 0; a < table.size(); ++a)
        for (size_t b = a + 1; b < table.size(); ++b)
            // A glyph drawn twice differs in no pixel; the closest distinct pair here, in dozens.
            EXPECT_GT(difference(glyphs[a], glyphs[b]), 24)
                << table[a].symbol.toStdString() << " and " << table[b].symbol.toStdString() << " draw alike";

    constexpr int columns = 5;
    constexpr int cell = 150;
    // Rounds up so that a last, partly filled row gets its space: 11 symbols give (11 + 4) / 5 = 3
    // rows, 10 give 14 / 5 = 2.
    const int rows = int(table.size() + columns - 1) / columns;
    QImage gallery(columns * cell, rows * 70, QImage::Format_ARGB32);
    gallery.fill(Qt::black);
    QPainter painter(&gallery);
    QFont font(Typography::family());
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 180));
    for (size_t i = 0; i < table.size(); ++i) {
        // Fills row by row: symbol 7 goes to column 2 of row 1, at (300, 70).
        const QPoint at(int(i % columns) * cell, int(i / columns) * 70);
        painter.drawImage(at + QPoint(29, 12), SymbolImageProvider::render(table[i].symbol, Qt::white, 13));
        painter.drawImage(at + QPoint(55, 4), glyphs[i]);
        painter.drawText(QRect(at + QPoint(0, 44), QSize(cell, 22)), Qt::AlignHCenter, table[i].symbol);
    }
    // The painter is still in scope here, so painting is ended by hand before the image is saved.
    painter.end();
    test::ViewHarness::saveImage(gallery, QStringLiteral("symbols-gallery"));
}

// A symbol named in a view's source has its glyph, whether or not a test draws that state.
TEST(SymbolsTest, EverySymbolTheViewsNameIsInTheTable)
{
    // Takes the rest of the line after "symbol:", from which the second pattern picks each quoted
    // string. A choice such as symbol: open ? "a" : "b" therefore yields both names; strings on
    // later lines are not looked at.
    const QRegularExpression assignment(QStringLiteral(R"re(\bsymbol\s*:([^\n]*))re"));
    const QRegularExpression name(QStringLiteral(R"re("([^"]+)")re"));
    QStringList named;
    QDirIterator files(QStringLiteral(VORLEX_QML_SOURCES), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString source = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch& line : assignment.globalMatch(source))
            for (const QRegularExpressionMatch& literal : name.globalMatch(line.captured(1))) {
                named.append(literal.captured(1));
                EXPECT_TRUE(SymbolNames::known(literal.captured(1)))
                    << file.fileName().toStdString() << " names \"" << literal.captured(1).toStdString()
                    << "\", which has no glyph";
            }
    }
    // With no files found the loop would check nothing and pass, so one name known to be in use
    // has to turn up.
    EXPECT_TRUE(named.contains(QStringLiteral("arrow.up.circle.fill"))) << "the views' sources were not read";
}

TEST(SymbolsTest, ProviderTintsTheMaskAndLeavesUnknownSymbolsBlank)
{
    SymbolImageProvider::useIconTheme();
    SymbolImageProvider provider;
    QSize size;
    for (const char* symbol : {"trash/ff0000/20", "arrow.up.circle.fill/ff0000/20"}) {
        SCOPED_TRACE(symbol);
        const QImage red = provider.requestImage(QString::fromLatin1(symbol), &size, QSize());
        EXPECT_EQ(size, QSize(20, 20));
        bool sawRed = false;
        for (int y = 0; y < red.height(); ++y)
            for (int x = 0; x < red.width(); ++x) {
                // Only fully opaque pixels are judged, as blended edges need not hold the exact
                // tint; one pure red pixel is enough.
                const QColor pixel = QColor::fromRgba(red.pixel(x, y));
                if (pixel.alpha() == 255)
                    sawRed = sawRed || (pixel.red() == 255 && pixel.green() == 0 && pixel.blue() == 0);
            }
        EXPECT_TRUE(sawRed);
    }
    EXPECT_EQ(opaquePixels(provider.requestImage(QStringLiteral("no.such.symbol/ffffff/20"), &size, QSize())), 0);
    // The colour becomes six hex digits, 128 being 80, and the size 10.5 arrives as 11. An empty
    // name gives an empty URL instead of a request to the provider.
    EXPECT_EQ(Symbols::source(QStringLiteral("doc"), QColor(255, 128, 0), 10.5),
              QUrl(QStringLiteral("image://symbol/doc/ff8000/11")));
    EXPECT_TRUE(Symbols::source(QString(), Qt::white, 10).isEmpty());
}

TEST(SymbolsTest, InterfaceAndMonospacedFontsAreInstalled)
{
    // QFontInfo tells which font was actually matched, so a substitute for a missing family shows
    // up as a different name.
    EXPECT_EQ(QFontInfo(QFont(Typography::family())).family(), Typography::family());
    EXPECT_EQ(QFontInfo(QFont(Typography::monoFamily())).family(), Typography::monoFamily());
}

// 12.5 is drawn at 12.5, not rounded to 12 or 13: its text runs between the two.
TEST(SymbolsTest, HalfSizesAreDrawnAtTheirSize)
{
    test::ViewHarness views;
    views.loadSource(QStringLiteral(R"(
import QtQuick
import Vorlex.Platform.Quick
Column {
    UiText { objectName: "twelve"; size: 12; text: "The island keeps the conversation in view" }
    UiText { objectName: "half"; size: 12.5; text: "The island keeps the conversation in view" }
    UiText { objectName: "thirteen"; size: 13; text: "The island keeps the conversation in view" }
}
)"));
    const qreal twelve = views.find(QStringLiteral("twelve"))->implicitWidth();
    const qreal half = views.find(QStringLiteral("half"))->implicitWidth();
    const qreal thirteen = views.find(QStringLiteral("thirteen"))->implicitWidth();
    // Rounding to a whole size would make the width equal to one of its neighbours, which the
    // margin of 2 on either side rules out. If 12 gave 240 and 13 gave 260, the half size would
    // have to lie within 1.5 of 250.
    EXPECT_GT(half, twelve + 2);
    EXPECT_LT(half, thirteen - 2);
    EXPECT_NEAR(half, (twelve + thirteen) / 2, 1.5);
}
