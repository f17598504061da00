#include "recall/clipboard/ClipboardThumbnail.h"

#include <QtCore/QCache>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace vorlex {

namespace {

// The history holds 20 entries; a few more pictures stay for entries just replaced.
QCache<QString, QImage>& cache()
{
    static QCache<QString, QImage> pictures(32);
    return pictures;
}

QImage decode(const QString& path)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        const qreal scale = qreal(ClipboardThumbnail::kSide) / qreal(std::min(size.width(), size.height()));
        if (scale < 1)
            reader.setScaledSize(
                QSize(std::max(1, qRound(size.width() * scale)), std::max(1, qRound(size.height() * scale))));
    }
    return reader.read();
}

} // namespace

ClipboardThumbnail::ClipboardThumbnail(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ClipboardThumbnail::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    Q_EMIT pathChanged();
    update();
}

QImage ClipboardThumbnail::picture(const QString& path)
{
    // The files are named by their entry's id and never rewritten: the path is the picture,
    // as long as the file is there.
    if (!QFileInfo(path).isFile()) {
        cache().remove(path);
        return {};
    }
    if (const QImage* cached = cache().object(path))
        return *cached;
    const QImage image = decode(path);
    if (!image.isNull())
        cache().insert(path, new QImage(image));
    return image;
}

bool ClipboardThumbnail::loads(const QString& path)
{
    return !picture(path).isNull();
}

void ClipboardThumbnail::paint(QPainter* painter)
{
    const QImage image = picture(m_path);
    if (image.isNull())
        return;
    const QRectF box = boundingRect();
    // Fill the square: the shorter side fits, the longer one is cut at both ends.
    const qreal scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF drawn(image.width() * scale, image.height() * scale);
    const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2,
        drawn.width(), drawn.height());
    QPainterPath clip;
    clip.addRoundedRect(box, m_cornerRadius, m_cornerRadius);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(clip);
    painter->drawImage(target, image);
}

} // namespace vorlex
