/*
 * Paints the preview of one attachment and keeps the item's implicit size in step with it. The
 * setters of the attachment's fields and of the side emit attachmentChanged, which leads to
 * reload; this clears the old image and asks AttachmentThumbnails for a new one. A change of fill
 * only works out the size again, as the same image serves both ways of drawing.
 */
#include "state/views/AttachmentThumbnail.h"

#include "state/views/AttachmentThumbnails.h"

#include <QtGui/QDesktopServices>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace vorlex {

AttachmentThumbnail::AttachmentThumbnail(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &AttachmentThumbnail::attachmentChanged, this, &AttachmentThumbnail::reload);
    connect(this, &AttachmentThumbnail::fillChanged, this, &AttachmentThumbnail::updateImplicitSize);
}

QString AttachmentThumbnail::attachmentID() const { return m_attachment.id.toString(QUuid::WithoutBraces).toUpper(); }

void AttachmentThumbnail::setAttachmentID(const QString& id)
{
    const QUuid uuid(id);
    // Text that is not a UUID gives a null id, so going from one such text to another counts as no
    // change.
    if (uuid == m_attachment.id)
        return;
    m_attachment.id = uuid;
    Q_EMIT attachmentChanged();
}

void AttachmentThumbnail::setFileName(const QString& name)
{
    if (name == m_attachment.fileName)
        return;
    m_attachment.fileName = name;
    Q_EMIT attachmentChanged();
}

void AttachmentThumbnail::setPath(const QString& path)
{
    if (path == m_attachment.path)
        return;
    m_attachment.path = path;
    Q_EMIT attachmentChanged();
}

void AttachmentThumbnail::setSide(qreal side)
{
    if (qFuzzyCompare(side, m_side))
        return;
    m_side = side;
    Q_EMIT attachmentChanged();
}

void AttachmentThumbnail::setFill(bool fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    Q_EMIT fillChanged();
}

QString AttachmentThumbnail::kindSymbol() const { return AttachmentThumbnails::kindSymbol(m_attachment.kind()); }

void AttachmentThumbnail::open() const
{
    if (const std::optional<QString> file = AttachmentThumbnails::resolveFile(m_attachment))
        QDesktopServices::openUrl(QUrl::fromLocalFile(*file));
}

QSizeF AttachmentThumbnail::previewSize() const
{
    if (hasImage())
        return {implicitWidth(), implicitHeight()};
    return {showsFileRow() ? m_fileRowWidth : 60, 20};
}

void AttachmentThumbnail::setFileRowWidth(qreal width)
{
    // qFuzzyCompare measures the difference against the smaller value, which fails when one of
    // them is 0. Adding 1 to both lets widths of 0 and 0.0000000000001 count as equal.
    if (qFuzzyCompare(width + 1, m_fileRowWidth + 1))
        return;
    m_fileRowWidth = width;
    Q_EMIT loaded();
}

void AttachmentThumbnail::componentComplete()
{
    // The base class has to go first, because isComponentComplete() turns true there and reload
    // does nothing before that.
    QQuickPaintedItem::componentComplete();
    reload();
}

void AttachmentThumbnail::reload()
{
    // QML sets the properties one by one while it builds the item; those changes are passed over
    // here and end in the single load from componentComplete.
    if (!isComponentComplete())
        return;
    // If the path changes twice, loads 1 and 2 are started; the answer to load 1 finds
    // m_generation at 2 and is dropped, so a late result cannot replace the newer one.
    const quint64 generation = ++m_generation;
    m_image = {};
    m_loadFinished = false;
    updateImplicitSize();
    Q_EMIT loaded();
    AttachmentThumbnails::load(m_attachment, m_side, this, [this, generation](std::optional<QImage> image) {
        if (generation != m_generation)
            return;
        // An answer without an image still finishes the load, which sets it apart from one under
        // way.
        m_image = image.value_or(QImage());
        m_loadFinished = true;
        updateImplicitSize();
        update();
        Q_EMIT loaded();
    });
}

void AttachmentThumbnail::updateImplicitSize()
{
    if (m_fill) {
        setImplicitSize(m_side, m_side);
        return;
    }
    if (m_image.isNull()) {
        setImplicitSize(0, 0);
        return;
    }
    // Fits the whole image into the largest allowed box and keeps its proportions: 400 by 200 in a
    // box of 200 by 200 gives 200 by 100. Smaller images are enlarged to the box as well.
    const QSizeF points = m_image.deviceIndependentSize();
    setImplicitSize(points.scaled(QSizeF(m_maxWidth, m_maxHeight), Qt::KeepAspectRatio).width(),
                    points.scaled(QSizeF(m_maxWidth, m_maxHeight), Qt::KeepAspectRatio).height());
}

void AttachmentThumbnail::paint(QPainter* painter)
{
    if (m_image.isNull())
        return;
    const QRectF bounds(0, 0, width(), height());
    QPainterPath clip;
    clip.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(clip);
    const QSizeF points = m_image.deviceIndependentSize();
    // When filling, the image covers the bounds and the clip cuts off the rest: 200 by 100 in an
    // item of 50 by 50 is drawn as 100 by 50, starting at x = -25, and loses 25 on either side.
    const QSizeF drawn = points.scaled(bounds.size(), m_fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    painter->drawImage(QRectF(bounds.center().x() - drawn.width() / 2, bounds.center().y() - drawn.height() / 2,
                              drawn.width(), drawn.height()),
                       m_image);
}

} // namespace vorlex
