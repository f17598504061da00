#include "platform/quick/SymbolImageProvider.h"

#include "platform/quick/SymbolNames.h"

#include <QtCore/QStandardPaths>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <algorithm>

namespace vorlex {

void SymbolImageProvider::useIconTheme()
{
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory))
        if (!paths.contains(folder))
            paths.append(folder);
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(SymbolNames::themeName());
}

// A megabyte of glyphs: at 32 pixels a side, 256 of them.
SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image), m_drawn(256 * 1024) {}

QImage SymbolImageProvider::render(const QString& symbol, const QColor& tint, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!SymbolNames::known(symbol))
        return image;
    QPainter painter(&image);
    if (const std::optional<QString> name = SymbolNames::iconName(symbol)) {
        QIcon::fromTheme(*name + QStringLiteral("-symbolic")).paint(&painter, QRect(0, 0, side, side));
    } else {
        QSvgRenderer own(SymbolNames::ownFile(symbol));
        own.render(&painter, QRectF(0, 0, side, side));
    }
    // Symbolic icons are a dark mask; keep their coverage and paint it in the tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    return image;
}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QStringList parts = id.split(QLatin1Char('/'));
    const QColor asked = parts.size() > 1 ? QColor(QLatin1Char('#') + parts[1]) : QColor(Qt::white);
    const QColor tint = asked.isValid() ? asked : QColor(Qt::white);
    int side = parts.size() > 2 ? parts[2].toInt() : 0;
    if (requestedSize.isValid())
        side = std::max(requestedSize.width(), requestedSize.height());
    side = std::clamp(side, 1, 512);
    const QString key = parts[0] + QLatin1Char('/') + (parts.size() > 1 ? parts[1] : QString()) + QLatin1Char('/') +
        QString::number(side);
    // Asynchronous images ask from the engine's loader thread.
    const QMutexLocker guard(&m_lock);
    if (const QImage* kept = m_drawn.object(key)) {
        if (size)
            *size = kept->size();
        return *kept;
    }
    const QImage image = render(parts[0], tint.isValid() ? tint : QColor(Qt::white), side);
    m_drawn.insert(key, new QImage(image), side * side);
    if (size)
        *size = image.size();
    return image;
}

} // namespace vorlex
