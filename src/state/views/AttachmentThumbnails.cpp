/*
 * Turns an attached image file into a small picture and remembers it by attachment and size. A
 * load asks the cache first, then checks the kind and the path, and only then starts a worker to
 * decode. The continuation runs on the application object's thread, where it stores the result and
 * calls back. The hash has no lock, so the worker touches only its own path and side and leaves
 * the cache to that thread.
 */
#include "state/views/AttachmentThumbnails.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QImageReader>

#include <cmath>

namespace vorlex {

namespace {

QHash<QString, QImage>& cache()
{
    static QHash<QString, QImage> images;
    return images;
}

} // namespace

// Sides of 22 and 22.9 both end in "-22", so they share whichever picture was decoded first.
QString AttachmentThumbnails::cacheKey(const ChatAttachment& attachment, double side)
{
    return attachment.id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-') +
           QString::number(qint64(std::trunc(side)));
}

std::optional<QString> AttachmentThumbnails::resolveFile(const ChatAttachment& attachment)
{
    if (attachment.path.isEmpty() || !QFileInfo(attachment.path).isFile())
        return std::nullopt;
    return attachment.path;
}

QString AttachmentThumbnails::kindSymbol(ChatAttachment::Kind kind)
{
    switch (kind) {
    case ChatAttachment::Kind::image:
        return QStringLiteral("photo");
    case ChatAttachment::Kind::pdf:
        return QStringLiteral("doc.richtext");
    case ChatAttachment::Kind::text:
        return QStringLiteral("doc.text");
    case ChatAttachment::Kind::other:
        break;
    }
    return QStringLiteral("doc");
}

std::optional<QImage> AttachmentThumbnails::cached(const QString& key)
{
    const auto found = cache().constFind(key);
    if (found == cache().constEnd())
        return std::nullopt;
    return *found;
}

void AttachmentThumbnails::load(const ChatAttachment& attachment, double side, QObject* context,
                                std::function<void(std::optional<QImage>)> done)
{
    const QString key = cacheKey(attachment, side);
    // A hit calls done before load returns, so a caller must have its own state ready by then.
    if (std::optional<QImage> hit = cached(key))
        return done(std::move(hit));
    const std::optional<QString> file =
        attachment.kind() == ChatAttachment::Kind::image ? resolveFile(attachment) : std::nullopt;
    if (!file)
        return done(std::nullopt);
    // The decode runs to its end even when context goes away meanwhile, and fills the cache.
    QtConcurrent::run([path = *file, side] { return makeThumbnail(path, side); })
        .then(QCoreApplication::instance(), [key, context = QPointer<QObject>(context),
                                             done = std::move(done)](std::optional<QImage> image) {
            // Two loads of one key that overlap both decode; the later insert replaces the earlier
            // picture.
            if (image)
                cache().insert(key, *image);
            if (context)
                done(std::move(image));
        });
}

std::optional<QImage> AttachmentThumbnails::makeThumbnail(const QString& file, double side)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // The reader also gives an invalid size for a file it cannot open or recognise, so those end
    // here, before any decoding.
    if (!full.isValid())
        return std::nullopt;
    // The size before the orientation is applied; a quarter turn swaps the edges but not the
    // longer one's length.
    const int longest = std::max(1, int(std::round(2 * side)));
    QSize target = full;
    // For a side of 22 the limit is 44: a 4000 × 3000 picture is read at 44 × 33, while one of 30
    // × 20 keeps its size, since nothing is enlarged.
    if (std::max(full.width(), full.height()) > longest)
        target = full.scaled(longest, longest, Qt::KeepAspectRatio);
    reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    image.setDevicePixelRatio(2);
    return image;
}

} // namespace vorlex
