/*
 * Makes repeatable test images and compares the runtime's numbers with those of a reference
 * script. An image's pixels go out to the script through writeImage, and the arrays in its answer
 * come back through flat into relativeError. Nothing here is random: the same size and seed give
 * the same pixels.
 */
#include "ImageFixture.h"

#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace vorlex::test {

// Smooth and edged parts in each channel, values in [0, 255].
runtime::ImageTensor testImage(int height, int width, int seed)
{
    runtime::ImageTensor image{height, width, std::vector<float>(3 * size_t(height) * size_t(width))};
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Channel 0 is a ramp that jumps where it wraps at 256, channel 1 has steps that
                // grow with x, and channel 2 is a smooth wave between 68 and 188.
                const double v = c == 0 ? (y * 7 + x * 3 + seed) % 256 : c == 1 ? (x * x + seed) % 256
                                                                                 : 128 + 60 * std::sin(x / 3.0 + y / 5.0 + seed);
                // The channels are stored as whole planes, one after the other, each row by row.
                image.pixels[(size_t(c) * size_t(height) + size_t(y)) * size_t(width) + size_t(x)] = float(v);
            }
    return image;
}

QString writeImage(const runtime::ImageTensor& image, const char* name)
{
    QJsonArray pixels;
    for (float v : image.pixels)
        pixels.append(double(v));
    const QString path = QDir(test::TemporaryHome::path()).filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"height", image.height}, {"width", image.width}, {"pixels", pixels}}).toJson());
    return path;
}

std::vector<double> flat(const QJsonArray& rows)
{
    std::vector<double> values;
    for (const QJsonValue& row : rows) {
        if (row.isArray()) {
            for (const QJsonValue& v : row.toArray())
                values.push_back(v.toDouble());
        } else {
            values.push_back(row.toDouble());
        }
    }
    return values;
}

double relativeError(std::span<const float> got, const std::vector<double>& expected)
{
    // A wrong count fails any tolerance, and the loop below never reads past got.
    if (got.size() != expected.size())
        return INFINITY;
    // Starting at 1 keeps tiny expected values from inflating the result: 0.4 for 0.5 gives 0.1,
    // while 198 for 200 gives 2 / 200 = 0.01.
    double scale = 1.0, error = 0.0;
    for (size_t i = 0; i < expected.size(); ++i) {
        scale = std::max(scale, std::fabs(expected[i]));
        error = std::max(error, std::fabs(double(got[i]) - expected[i]));
    }
    return error / scale;
}

} // namespace vorlex::test
