/*
 * Turns an image into planar RGB floats (a whole channel after another, row by row) and resamples
 * it in two one-dimensional passes. Both resizing entry points supply a small reader for one
 * source row; the first pass changes the width of each row as it is read, and the second mixes the
 * finished rows into output rows. Both passes take their weights from the same table builder.
 * Resampling clamps to 0 to 255, so normalising, which can give negative values, has to come after
 * any resize.
 */
#include "runtime/ImagePixels.h"

#include "runtime/RuntimeError.h"

#include <algorithm>
#include <cmath>

namespace vorlex::runtime {
namespace {

// Weight of an input at distance x from the output's centre: 1 at 0, 0.5625 at 0.5, 0 at 1,
// −0.0625 at 1.5 and 0 from 2 on. The two pieces meet at 0 when x is 1, so the curve has no step.
double cubic(double x)
{
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x < 1.0)
        return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0)
        return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

// For each output index, the first input index and the normalised weights of the inputs it
// reads.
struct Taps {
    std::vector<int> first;
    std::vector<std::vector<float>> weights;
};

// Pixel centres sit at half steps, hence the + 0.5 on both sides. Shrinking 8 to 4 gives scale 2
// and support 4: output 1 has its centre at 3 and reads inputs 0 to 6. When enlarging, widen stays
// 1 and the window keeps its reach of two inputs each way.
Taps taps(int from, int to)
{
    const double scale = double(from) / double(to);
    const double widen = std::max(1.0, scale);
    const double support = 2.0 * widen;
    Taps t;
    t.first.resize(size_t(to));
    t.weights.resize(size_t(to));
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * scale;
        const int begin = std::max(0, int(std::floor(centre - support)));
        const int end = std::min(from, int(std::ceil(centre + support)));
        std::vector<double> w;
        double total = 0.0;
        for (int j = begin; j < end; ++j) {
            w.push_back(cubic((j + 0.5 - centre) / widen));
            total += w.back();
        }
        // Dividing by the total makes the weights sum to 1, so an even area keeps its value even
        // where the window is cut off at the image's edge.
        t.first[size_t(i)] = begin;
        for (double v : w)
            t.weights[size_t(i)].push_back(float(total != 0.0 ? v / total : 0.0));
    }
    return t;
}

// The first pass of a resize: each row of a sourceHeight × sourceWidth image (its channel c
// values read by row(c, y) into a row of sourceWidth floats) resampled to width columns.
template <class Row>
std::vector<float> resizeRows(int sourceHeight, int sourceWidth, int width, Row&& row)
{
    const Taps across = taps(sourceWidth, width);
    std::vector<float> wide(3 * size_t(sourceHeight) * size_t(width));
    // One row buffer serves the whole pass; only the narrowed rows are kept, sourceHeight × width
    // per channel.
    std::vector<float> in(static_cast<size_t>(sourceWidth));
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < sourceHeight; ++y) {
            row(c, y, in.data());
            float* out = wide.data() + (size_t(c) * size_t(sourceHeight) + size_t(y)) * size_t(width);
            for (int x = 0; x < width; ++x) {
                const auto& w = across.weights[size_t(x)];
                const float* from = in.data() + across.first[size_t(x)];
                float sum = 0.0f;
                for (size_t k = 0; k < w.size(); ++k)
                    sum += w[k] * from[k];
                out[x] = sum;
            }
        }
    }
    return wide;
}

// The second pass: the columns of the first pass's rows resampled to height rows.
ImageTensor resizeColumns(const std::vector<float>& wide, int sourceHeight, int height, int width)
{
    const Taps down = taps(sourceHeight, height);
    ImageTensor t;
    t.height = height;
    t.width = width;
    t.pixels.assign(3 * size_t(height) * size_t(width), 0.0f);
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < height; ++y) {
            const auto& w = down.weights[size_t(y)];
            float* out = t.pixels.data() + (size_t(c) * size_t(height) + size_t(y)) * size_t(width);
            // Adds whole input rows into the output row, which walks memory in order; it relies on
            // the zeros the pixels were filled with above.
            for (size_t k = 0; k < w.size(); ++k) {
                const float* in = wide.data() + (size_t(c) * size_t(sourceHeight) + size_t(down.first[size_t(y)]) + k) * size_t(width);
                for (int x = 0; x < width; ++x)
                    out[x] += w[k] * in[x];
            }
            // The filter's negative lobes overshoot at sharp edges: clamp to the pixel range.
            for (int x = 0; x < width; ++x)
                out[x] = std::clamp(out[x], 0.0f, 255.0f);
        }
    }
    return t;
}


} // namespace

ImageTensor ImagePixels::fromImage(const QImage& image, QSize size)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        throw RuntimeError("The image is empty");
    // Both accepted formats store a row as 32-bit QRgb values, which the reader below casts to;
    // other formats are converted first.
    const QImage rgb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    const auto row = [&](int c, int y, float* out) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            out[x] = float(c == 0 ? qRed(line[x]) : c == 1 ? qGreen(line[x]) : qBlue(line[x]));
    };
    // A default QSize is invalid, so leaving size out, or giving one with an empty side, keeps the
    // image's own size.
    if (size.isValid() && !size.isEmpty() && size != rgb.size())
        return resizeColumns(resizeRows(rgb.height(), rgb.width(), size.width(), row), rgb.height(), size.height(),
                             size.width());
    ImageTensor t;
    t.height = rgb.height();
    t.width = rgb.width();
    t.pixels.resize(3 * size_t(t.height) * size_t(t.width));
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < t.height; ++y)
            row(c, y, t.pixels.data() + (size_t(c) * size_t(t.height) + size_t(y)) * size_t(t.width));
    return t;
}

ImageTensor ImagePixels::resize(const ImageTensor& image, int height, int width)
{
    if (height <= 0 || width <= 0)
        throw RuntimeError("An image cannot be resized to nothing");
    if (height == image.height && width == image.width)
        return image;
    const auto row = [&](int c, int y, float* out) {
        const float* in = image.pixels.data() + (size_t(c) * size_t(image.height) + size_t(y)) * size_t(image.width);
        std::copy(in, in + image.width, out);
    };
    return resizeColumns(resizeRows(image.height, image.width, width, row), image.height, height, width);
}

void ImagePixels::normalise(ImageTensor& image, double rescale, const std::array<double, 3>& mean,
                            const std::array<double, 3>& std)
{
    const size_t plane = size_t(image.height) * size_t(image.width);
    for (size_t c = 0; c < 3; ++c) {
        // Folds both steps into one multiply and one subtract. With rescale 1/255 and mean and std
        // 0.5, scale is 2/255 and shift 1, so 0 becomes −1 and 255 becomes 1. No entry of std may
        // be 0.
        const float scale = float(rescale / std[c]);
        const float shift = float(mean[c] / std[c]);
        float* p = image.pixels.data() + c * plane;
        for (size_t i = 0; i < plane; ++i)
            p[i] = p[i] * scale - shift;
    }
}

} // namespace vorlex::runtime
