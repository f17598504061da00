// The screen capture of ActionExecutor: the display's choice, the crop, the marks, the scaling
// and the JPEG.
#include "agent/actions/ActionExecutor.h"

#include "agent/AgentTexts.h"
#include "agent/perception/AXPerception.h"
#include "foundation/AppError.h"
#include "foundation/Permissions.h"
#include "platform/screen/ScreenGrabber.h"
#include "platform/windows/DisplayList.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace vorlex {
namespace {

// The region's box relative to the top-left corner of its screen.
QRectF regionOnScreen(const ScreenRegion& region)
{
    return QRectF(region.screenRect.left() - region.screenFrame.left(),
                  region.screenFrame.bottom() - region.screenRect.bottom(), region.screenRect.width(),
                  region.screenRect.height());
}

} // namespace

std::optional<QImage> ActionExecutor::cropToRegion(const QImage& image, const ScreenRegion& region,
                                                   double displayWidth, double displayHeight)
{
    if (displayWidth <= 0 || displayHeight <= 0)
        return std::nullopt;
    const QRectF box = regionOnScreen(region);
    const double kx = image.width() / displayWidth;
    const double ky = image.height() / displayHeight;
    const QRect pixels = QRect(int(std::floor(kx * box.x())), int(std::floor(ky * box.y())),
                               int(std::lround(kx * box.width())), int(std::lround(ky * box.height())))
        & image.rect();
    if (pixels.width() < 1 || pixels.height() < 1)
        return std::nullopt;
    return image.copy(pixels);
}

std::optional<QImage> ActionExecutor::drawMarks(const QImage& cutOut, const ScreenRegion& region)
{
    const QRectF box = regionOnScreen(region);
    if (box.width() <= 0 || box.height() <= 0)
        return std::nullopt;
    QImage picture = cutOut.convertToFormat(QImage::Format_RGB32);
    if (picture.isNull())
        return std::nullopt;
    const double sx = cutOut.width() / box.width();
    const double sy = cutOut.height() / box.height();
    const double a = std::max(sx, 1.0);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const ScreenRegion::Stroke& stroke : region.localStrokes()) {
        if (stroke.size() < 2)
            continue;
        QPainterPath path;
        for (size_t i = 0; i < stroke.size(); ++i) {
            const QPointF at(sx * (stroke[i].x() - box.x()), sy * (stroke[i].y() - box.y()));
            if (i == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        painter.strokePath(path, QPen(QColor::fromRgbF(1.0f, 0.2f, 0.16f, 0.35f), 9 * a, Qt::SolidLine, Qt::RoundCap,
                                      Qt::RoundJoin));
        painter.strokePath(path, QPen(QColor::fromRgbF(0.92f, 0.1f, 0.08f, 0.95f), 3 * a, Qt::SolidLine,
                                      Qt::RoundCap, Qt::RoundJoin));
    }
    painter.end();
    return picture;
}

QImage ActionExecutor::downscale(const QImage& image, double maxSide)
{
    const int m = std::max(image.width(), image.height());
    if (m <= 0 || m <= maxSide)
        return image;
    const int width = std::max(1, int(std::lround(image.width() * maxSide / m)));
    const int height = std::max(1, int(std::lround(image.height() * maxSide / m)));
    const QImage scaled = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return scaled.isNull() ? image : scaled.convertToFormat(QImage::Format_RGB32);
}

QByteArray ActionExecutor::jpegData(const QImage& image, double quality)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    if (!writer.canWrite())
        throw AppError(QStringLiteral("The screenshot could not be encoded."));
    writer.setQuality(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (!writer.write(image))
        throw AppError(QStringLiteral("The screenshot could not be saved."));
    return data;
}

QCoro::Task<ActionExecutor::CapturedScreen> ActionExecutor::captureScreen(std::optional<ScreenRegion> region,
                                                                          std::optional<int> displayNumber,
                                                                          double maxSide, double quality)
{
    const bool readable = co_await Permissions::screenReadable();
    ScreenGrabber* grabber = ScreenGrabber::shared();
    if (!readable || !grabber)
        throw AppError(AgentTexts::screenNotReadable());
    const std::vector<DisplayInfo> displays = DisplayList::displays();
    if (displays.empty())
        throw AppError(QStringLiteral("No display was found."));
    std::optional<DisplayInfo> display;
    if (region)
        for (const DisplayInfo& candidate : displays)
            if (candidate.id == region->displayID)
                display = candidate;
    if (!display && displayNumber) {
        const int n = *displayNumber;
        if (n < 1 || n > int(displays.size()))
            throw AppError(QStringLiteral("Display %1 was not found; there are %2 display(s).")
                               .arg(n)
                               .arg(displays.size()));
        display = displays[size_t(n - 1)];
    }
    if (!display) {
        const uint32_t active = AXPerception::activeDisplayID(QCoreApplication::applicationPid());
        for (const DisplayInfo& candidate : displays)
            if (candidate.id == active)
                display = candidate;
    }
    if (!display)
        display = displays.front();

    const double width = display->frame.width();
    const double height = display->frame.height();
    const double s = region ? region->scaleFactor : std::min(1.0, maxSide / std::max(width, height));
    const QSize target(int(s * width), int(s * height));
    std::optional<QImage> image = co_await grabber->capture(display->frame);
    if (!image)
        throw AppError(QStringLiteral("The screenshot could not be taken."));
    if (image->size() != target && !target.isEmpty())
        *image = image->scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (region) {
        std::optional<QImage> cut = cropToRegion(*image, *region, width, height);
        if (!cut)
            throw AppError(QStringLiteral("The selected region fell outside the screen."));
        if (!region->strokes.empty())
            if (auto marked = drawMarks(*cut, *region))
                cut = std::move(marked);
        *image = std::move(*cut);
    }
    const QImage scaled = downscale(*image, maxSide);
    CapturedScreen captured;
    captured.data = jpegData(scaled, quality);
    captured.pixelSize = QSizeF(scaled.size());
    captured.pointRect = region ? region->topLeftRect() : QRectF(display->frame);
    co_return captured;
}

} // namespace vorlex
