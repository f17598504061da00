#include "platform/quick/SymbolImageProvider.h"
#include "platform/quick/SymbolNames.h"
#include "platform/quick/Symbols.h"
#include "platform/quick/Typography.h"
#include "support/ViewHarness.h"

#include <QtGui/QFontInfo>
#include <QtGui/QIcon>

using namespace vorlex;

namespace {

int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

} // namespace

// The table is only as good as the theme behind it: every symbol the views name must draw.
TEST(SymbolsTest, EverySymbolOfTheTableDrawsFromTheInstalledTheme)
{
    SymbolImageProvider::useIconTheme();
    for (const auto& [symbol, icon] : SymbolNames::table()) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_TRUE(QIcon::hasThemeIcon(icon + QStringLiteral("-symbolic"))) << icon.toStdString();
        const QImage image = SymbolImageProvider::render(symbol, Qt::white, 16);
        EXPECT_GT(opaquePixels(image), 10);
    }
}

TEST(SymbolsTest, ProviderTintsTheMaskAndLeavesUnknownSymbolsBlank)
{
    SymbolImageProvider::useIconTheme();
    SymbolImageProvider provider;
    QSize size;
    const QImage red = provider.requestImage(QStringLiteral("trash/ff0000/20"), &size, QSize());
    EXPECT_EQ(size, QSize(20, 20));
    bool sawRed = false;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x) {
            const QColor pixel = QColor::fromRgba(red.pixel(x, y));
            if (pixel.alpha() == 255)
                sawRed = sawRed || (pixel.red() == 255 && pixel.green() == 0 && pixel.blue() == 0);
        }
    EXPECT_TRUE(sawRed);
    EXPECT_EQ(opaquePixels(provider.requestImage(QStringLiteral("no.such.symbol/ffffff/20"), &size, QSize())), 0);
    EXPECT_EQ(Symbols::source(QStringLiteral("doc"), QColor(255, 128, 0), 10.5),
              QUrl(QStringLiteral("image://symbol/doc/ff8000/11")));
    EXPECT_TRUE(Symbols::source(QString(), Qt::white, 10).isEmpty());
}

TEST(SymbolsTest, InterfaceAndMonospacedFontsAreInstalled)
{
    EXPECT_EQ(QFontInfo(QFont(Typography::family())).family(), Typography::family());
    EXPECT_EQ(QFontInfo(QFont(Typography::monoFamily())).family(), Typography::monoFamily());
}
